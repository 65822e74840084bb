#include "ui/ReadinessModel.h"

#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/HotKeys.h"
#include "core/MeetingLanguage.h"
#include "session/Readiness.h"
#include "session/SessionController.h"

#include <algorithm>

namespace daloro {

namespace {

ReadinessModel::Status statusOf(ReadinessItem::Status status)
{
    switch (status) {
    case ReadinessItem::Status::ready:
        return ReadinessModel::Status::Ready;
    case ReadinessItem::Status::optional:
        return ReadinessModel::Status::Optional;
    case ReadinessItem::Status::missing:
        return ReadinessModel::Status::Missing;
    case ReadinessItem::Status::checking:
        break;
    }
    return ReadinessModel::Status::Checking;
}

} // namespace

ReadinessModel::ReadinessModel(SessionController &session, AppSettings &settings, AuthStore &auth,
                               AccountModel &account, HotKeys *hotKeys, Actions actions, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_settings(settings)
    , m_hotKeys(hotKeys)
    , m_actions(std::move(actions))
{
    connect(&auth, &AuthStore::stateChanged, this, &ReadinessModel::changed);
    connect(&account, &AccountModel::meChanged, this, &ReadinessModel::changed);
    // The pack row names the translator's pair, which changes after the languages do.
    for (auto signal :
         {&SessionController::translationPackStatusChanged, &SessionController::draftTranslatorChanged,
          &SessionController::stateChanged, &SessionController::soundServerChanged,
          &SessionController::noticeChanged, &SessionController::lastErrorChanged})
        connect(&session, signal, this, &ReadinessModel::changed);
    for (auto signal : {&AppSettings::captureMeetingChanged, &AppSettings::captureMicChanged,
                        &AppSettings::sourceLanguageChanged, &AppSettings::targetLanguageChanged})
        connect(&settings, signal, this, &ReadinessModel::changed);
    if (hotKeys)
        connect(hotKeys, &HotKeys::grabsChanged, this, &ReadinessModel::changed);
}

bool ReadinessModel::saidElsewhere(const QString &text) const
{
    // The banner shows the notice while the session rests; the status bar the last error.
    const auto &notice = m_session.notice();
    const bool inBanner = notice && notice->text == text && m_session.state().is(SessionState::Kind::idle);
    return inBanner || m_session.lastError() == text;
}

QVariantList ReadinessModel::items() const
{
    QVariantList rows;
    const bool packCanInstall = m_session.translationPackStatus() == TranslationPackStatus::supported;
    for (const ReadinessItem &item : m_session.readinessItems()) {
        const bool isPack = item.id == QLatin1String("pack");
        const bool isAccount = item.id == QLatin1String("account");
        QString detail = item.detail;
        // A sentence the window says already (a start that failed for want of a sound server says
        // it in the banner and the status bar) is not said here a third time: the audio row names
        // its sources, and its mark says that they cannot be listened to.
        if (item.id == QLatin1String("audio") && item.status == ReadinessItem::Status::missing &&
            saidElsewhere(detail)) {
            const QString sources =
                Readiness::sourcesText(m_settings.captureMeeting(), m_settings.captureMic());
            if (!sources.isEmpty())
                detail = sources;
        }
        rows.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("title"), item.title},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("status"), int(statusOf(item.status))},
            {QStringLiteral("canDownload"), isPack && packCanInstall},
            {QStringLiteral("canSignIn"), isAccount && item.status == ReadinessItem::Status::missing},
        });
    }
    return rows;
}

bool ReadinessModel::needsAction() const
{
    const QList<ReadinessItem> all = m_session.readinessItems();
    return std::any_of(all.cbegin(), all.cend(), [](const ReadinessItem &item) {
        return item.status == ReadinessItem::Status::missing;
    });
}

QString ReadinessModel::heading() const
{
    //: Heading of the checklist shown before listening, while something needs the user
    return needsAction() ? tr("Before you start")
                         //: Heading of the checklist shown before listening, when all is set
                         : tr("Ready to listen");
}

QString ReadinessModel::sentence() const
{
    //: Arguments: the meeting language, then the language it's translated into
    return tr("%1 speech appears here with %2 translations.")
        .arg(displayName(m_settings.sourceLanguage()), displayName(m_settings.targetLanguage()));
}

bool ReadinessModel::canStart() const
{
    return !needsAction() && m_session.state().is(SessionState::Kind::idle);
}

QString ReadinessModel::hint() const
{
    const QString key = m_hotKeys ? m_hotKeys->listeningKey() : QString();
    if (key.isEmpty())
        return {};
    //: Under the checklist; the argument is the listening hot key, such as "Ctrl+Alt+T"
    return tr("%1 starts and pauses from any app.").arg(key);
}

void ReadinessModel::download()
{
    if (m_session.translationPackStatus() == TranslationPackStatus::supported)
        m_session.prepareTranslationDownload();
}

void ReadinessModel::signIn()
{
    if (m_actions.openSignIn)
        m_actions.openSignIn();
}

void ReadinessModel::openSettings()
{
    if (m_actions.openSettings)
        m_actions.openSettings();
}

void ReadinessModel::start()
{
    if (canStart() && m_actions.start)
        m_actions.start();
}

} // namespace daloro
