#include "ui/ReadinessModel.h"

#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/HotKeys.h"
#include "core/MeetingLanguage.h"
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
          &SessionController::stateChanged, &SessionController::soundServerChanged})
        connect(&session, signal, this, &ReadinessModel::changed);
    for (auto signal : {&AppSettings::captureMeetingChanged, &AppSettings::captureMicChanged,
                        &AppSettings::sourceLanguageChanged, &AppSettings::targetLanguageChanged})
        connect(&settings, signal, this, &ReadinessModel::changed);
    if (hotKeys)
        connect(hotKeys, &HotKeys::grabsChanged, this, &ReadinessModel::changed);
}

QVariantList ReadinessModel::items() const
{
    QVariantList rows;
    const bool packCanInstall = m_session.translationPackStatus() == TranslationPackStatus::supported;
    for (const ReadinessItem &item : m_session.readinessItems()) {
        const bool isPack = item.id == QLatin1String("pack");
        const bool isAccount = item.id == QLatin1String("account");
        rows.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("title"), item.title},
            {QStringLiteral("detail"), item.detail},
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
