#include "ui/GeneralSettingsModel.h"

#include "core/AppSettings.h"
#include "core/HotKeys.h"
#include "core/MeetingLanguage.h"
#include "session/SessionController.h"
#include "ui/SettingsChoices.h"
#include "ui/Shortcuts.h"

#include <QTimer>

namespace daloro {

GeneralSettingsModel::GeneralSettingsModel(AppSettings &settings, SessionController &session,
                                           HotKeys *hotKeys, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_session(session)
    , m_hotKeys(hotKeys)
{
    const QLocale locale = uiLocale();
    for (MeetingLanguage language : allMeetingLanguages())
        m_languageChoices.append(
            SettingsChoices::item(capitalizedFirst(displayName(language), locale), toString(language)));

    //: The item of "Stop listening after" that never stops listening by itself
    m_autoStopChoices.append(SettingsChoices::item(tr("Never"), 0));
    for (int minutes : {2, 5, 10, 15, 30})
        //: An item of "Stop listening after": minutes without speech
        m_autoStopChoices.append(SettingsChoices::item(tr("%1 min without speech").arg(minutes), minutes));
    for (int minutes : {1, 3, 5, 10})
        //: An item of the catch-up length: minutes
        m_catchUpChoices.append(SettingsChoices::item(tr("%1 min").arg(minutes), minutes));
    //: The item of "Keep them for" that keeps saved meetings forever
    m_keepDaysChoices.append(SettingsChoices::item(tr("Forever"), 0));
    for (int days : {7, 30, 90, 365})
        //: An item of "Keep them for": days
        m_keepDaysChoices.append(SettingsChoices::item(tr("%1 days").arg(days), days));

    connect(&settings, &AppSettings::sourceLanguageChanged, this, [this] {
        Q_EMIT languagesChanged();
        refreshPackSoon();
    });
    connect(&settings, &AppSettings::targetLanguageChanged, this, [this] {
        Q_EMIT languagesChanged();
        refreshPackSoon();
    });
    connect(&session, &SessionController::stateChanged, this, &GeneralSettingsModel::lockedChanged);
    connect(&session, &SessionController::isBusyChanged, this, &GeneralSettingsModel::lockedChanged);
    connect(&session, &SessionController::translationPackStatusChanged, this,
            &GeneralSettingsModel::packChanged);
    connect(&session, &SessionController::draftTranslatorChanged, this, &GeneralSettingsModel::packChanged);
    if (hotKeys)
        connect(hotKeys, &HotKeys::grabsChanged, this, &GeneralSettingsModel::hotKeysChanged);
}

GeneralSettingsModel::~GeneralSettingsModel() = default;

QString GeneralSettingsModel::sourceLanguage() const
{
    return toString(m_settings.sourceLanguage());
}

QString GeneralSettingsModel::targetLanguage() const
{
    return toString(m_settings.targetLanguage());
}

void GeneralSettingsModel::chooseSource(const QString &code)
{
    if (const auto language = fromString<MeetingLanguage>(code))
        m_settings.setSourceLanguage(*language);
}

void GeneralSettingsModel::chooseTarget(const QString &code)
{
    if (const auto language = fromString<MeetingLanguage>(code))
        m_settings.setTargetLanguage(*language);
}

void GeneralSettingsModel::swapLanguages()
{
    // The settings swap the pair when one side takes the other's language.
    m_settings.setSourceLanguage(m_settings.targetLanguage());
}

void GeneralSettingsModel::refreshPackSoon()
{
    // On the next turn, once both sides of a swap are stored; each change starts its own check, and
    // the checks end in any order: the session stores the answer for the pair it asked about.
    QTimer::singleShot(0, this, [this] { m_refreshes.add(m_session.refreshTranslationPack()); });
}

bool GeneralSettingsModel::locked() const
{
    return !m_session.state().is(SessionState::Kind::idle) || m_session.isBusy();
}

QString GeneralSettingsModel::languagesFooter() const
{
    if (locked())
        //: Footnote of the Languages card while a meeting is being listened to
        return tr("Stop listening to change languages.");
    //: Footnote of the Languages card
    return tr("The pack powers the instant on-device translation. The glossary is shared by every "
              "language pair.");
}

QString GeneralSettingsModel::packTitle() const
{
    //: Title of the translation pack row; the argument is a language pair such as “Japanese → English”
    return tr("%1 translation pack").arg(m_session.languagePairLabel());
}

GeneralSettingsModel::PackState GeneralSettingsModel::packState() const
{
    const auto &status = m_session.translationPackStatus();
    if (!status)
        return PackState::Checking;
    switch (*status) {
    case TranslationPackStatus::installed:
        return PackState::Installed;
    case TranslationPackStatus::supported:
        return PackState::NotDownloaded;
    case TranslationPackStatus::unsupported:
        return PackState::Unsupported;
    }
    return PackState::Unsupported;
}

QString GeneralSettingsModel::packStatusText() const
{
    switch (packState()) {
    case PackState::Checking:
        //: Translation pack status
        return tr("Checking…");
    case PackState::Installed:
        //: Translation pack status
        return tr("Installed");
    case PackState::NotDownloaded:
        //: Translation pack status
        return tr("Not downloaded");
    case PackState::Unsupported:
        //: Translation pack status
        return tr("Unsupported");
    }
    return {};
}

void GeneralSettingsModel::download()
{
    if (locked() || !canDownload())
        return;
    Q_EMIT windowRequested(QStringLiteral("transcript"));
    m_session.prepareTranslationDownload();
}

QString GeneralSettingsModel::nuanceCaption() const
{
    if (m_settings.sourceLanguage() == MeetingLanguage::japanese)
        //: Caption of "Add nuance notes" for a Japanese meeting; the example stays in Japanese
        return tr("A short note when the literal translation would mislead, e.g. 「前向きに検討します」 → "
                  "\"usually a polite no\".");
    //: Caption of "Add nuance notes"
    return tr("A short note when the literal translation would mislead, such as an indirect refusal or a "
              "shift in politeness.");
}

QString GeneralSettingsModel::catchUpCaption() const
{
    const QString key = m_hotKeys ? m_hotKeys->catchUpKey() : QString();
    if (key.isEmpty())
        //: Caption of "Tovi? covers the last"
        return tr("Tovi? on the subtitles shows who said what in the last few minutes. You can pick another "
                  "length on the card.");
    //: Caption of "Tovi? covers the last"; the argument is the catch-up hot key (Ctrl+Alt+C)
    return tr("Tovi? on the subtitles (or %1) shows who said what in the last few minutes. You can pick "
              "another length on the card.")
        .arg(key);
}

QString GeneralSettingsModel::historyFooter()
{
    //: Footnote of the Meeting History card; the argument is the shortcut that opens Meeting History
    return tr("Saved as you listen, so quitting or a crash doesn't lose a meeting. They stay on this "
              "computer; %1 opens them.")
        .arg(Shortcuts::text(Shortcuts::meetingHistory()));
}

} // namespace daloro
