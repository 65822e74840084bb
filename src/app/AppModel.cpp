#include "app/AppModel.h"

#include "audio/DebugClip.h"
#include "core/SafeFile.h"

#include "app/AccountFolders.h"
#include "app/SubtitlesControl.h"
#include "auth/AuthStore.h"
#include "auth/SupabaseAuth.h"
#include "backend/AccountModel.h"
#include "backend/ProfileSync.h"
#include "core/AppSettings.h"
#include "core/Connectivity.h"
#include "core/GlossaryWriteDelay.h"
#include "core/HotKeys.h"
#include "core/Log.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/ComposerModel.h"
#include "session/SessionController.h"
#include "session/SummaryModel.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"
#include "voice/VoicePrintEmbedder.h"
#include "voice/VoicePrintUpgrade.h"
#include "voice/VoiceProfileStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

#include <utility>

namespace daloro {

namespace {

using Kind = SessionState::Kind;

// Counts an account action for as long as it runs; nothing when the model went meanwhile.
class ActionGuard
{
public:
    explicit ActionGuard(QPointer<AppModel> model, int &counter)
        : m_model(std::move(model))
        , m_counter(counter)
    {
        ++m_counter;
    }
    ~ActionGuard()
    {
        if (m_model)
            --m_counter;
    }
    ActionGuard(const ActionGuard &) = delete;
    ActionGuard &operator=(const ActionGuard &) = delete;

private:
    QPointer<AppModel> m_model;
    int &m_counter;
};

} // namespace

AppModel::AppModel(AppConfig config, AppServices services, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.settingsStore && m_services.secrets && m_services.clock);
    m_dataRoot = m_services.dataRoot.isEmpty() ? AccountFolders::defaultDataRoot() : m_services.dataRoot;
    m_removeFolder = m_services.removeFolder ? m_services.removeFolder : AccountFolders::removeAccountFolder;
    QSettings &store = *m_services.settingsStore;

    // The settings come first: obsolete keys go before anything reads a setting. The older
    // versions' keyring items are read by nothing: their deletion, a wait on the secret service per
    // item, is left until the first window has drawn where the program allows it.
    if (m_services.afterFirstFrame) {
        m_settings = std::make_unique<AppSettings>(store);
        m_services.afterFirstFrame([self = QPointer<AppModel>(this)] {
            if (self)
                AppSettings::removeLegacySecrets(*self->m_services.secrets);
        });
    } else {
        m_settings = std::make_unique<AppSettings>(store, m_services.secrets);
    }
    // A keystroke in the glossary editor stores the whole list: the file gets it once typing pauses.
    GlossaryWriteDelay::install(*m_settings, store, m_services.clock);
    // Settings the file could not take (a full disk) reach it once there is room, unasked.
    m_settings->retryUnsaved(m_services.clock);

    m_authClient = std::make_unique<SupabaseAuth>(m_config, m_services.clock);
    if (!m_services.trustedCertificates.isEmpty())
        m_authClient->addTrustedCertificates(m_services.trustedCertificates);
    m_authClient->addTrustedCertificates(m_services.pendingCertificates);
    // Restores the saved session: from here the sign-in state is known.
    m_authStore = std::make_unique<AuthStore>(*m_authClient, *m_services.secrets, store, true);
    if (m_services.openUrl)
        m_authStore->setUrlOpener(m_services.openUrl);

    m_account = std::make_unique<AccountModel>(
        *m_authStore, AccountModel::defaultClient(m_config, *m_authStore, store), m_services.openUrl);
    m_profileSync = std::make_unique<ProfileSync>(*m_settings, *m_account, store, m_services.clock);

    m_store = std::make_unique<TranscriptStore>(m_services.clock);
    // No folder yet: useAccount below points it at the shown account's.
    m_archive = std::make_unique<MeetingArchive>();
    // Debug clips are written while listening only: copies an interrupted save left are stale now.
    (void)SafeFile::removeLeftovers(debugClipFolder());
    // The embedder loads its model on first use; the saved voices record its family.
    m_embedder = std::make_shared<VoicePrintEmbedder>();
    m_voices = std::make_unique<VoiceProfileStore>(m_embedder->family(), m_services.clock);
    m_connectivity = std::make_unique<Connectivity>(m_services.reachability, m_services.clock);

    SessionServices session;
    session.store = m_store.get();
    session.settings = m_settings.get();
    session.account = m_account.get();
    session.auth = m_authStore.get();
    session.archive = m_archive.get();
    session.connectivity = m_connectivity.get();
    session.clock = m_services.clock;
    session.translation = m_services.translation;
    session.captures = m_services.captures;
    session.permissions = m_services.permissions;
    session.playAlert = m_services.playAlert;
    session.engineFactory = m_services.engineFactory;
    // The voice side: labellers, saved-voice matching and learning over the shown account's voices.
    session.embedder = m_embedder;
    session.voiceProfiles = m_voices.get();
    // The session builds the assistant's models over the same services, and connects its own
    // hooks to them: the summary offer after a stop, replies for a line that asked the user, the
    // cards' reset with a new meeting.
    m_session = std::make_unique<SessionController>(std::move(session));
    m_readAloud = std::make_unique<ReadAloud>(m_services.speechPlayers);

    m_subtitles = m_services.makeSubtitles
                      ? m_services.makeSubtitles(*m_store, *m_settings, *m_session, *m_account)
                      : std::make_unique<SubtitlesState>();

    // Ctrl+Alt+T, S and C, each holding the model weakly.
    if (m_services.hotKeys) {
        QPointer<AppModel> self(this);
        const auto command = [self](void (AppModel::*run)()) {
            return [self, run] {
                if (self)
                    (self.data()->*run)();
            };
        };
        m_services.hotKeys->bind(HotKeys::standardBindings(command(&AppModel::toggleListening),
                                                           command(&AppModel::toggleSubtitles),
                                                           command(&AppModel::toggleCatchUp)));
        connect(m_services.hotKeys, &HotKeys::grabsChanged, this, &AppModel::showHotKeys);
    }
    showHotKeys();

    wire();

    // A deleted account's folder that could not be removed last time goes now.
    const std::optional<QString> restored = m_authStore->userId();
    retryPendingDeletions(restored);
    // The restored account is shown directly, not through the account-change path.
    useAccount(restored);
    connect(m_account.get(), &AccountModel::accountChanged, this, &AppModel::accountChanged);

    // The first load of the account (or, signed out, the clearing of its snapshot).
    m_tasks.add(m_account->load());

    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

AppModel::~AppModel()
{
    // The keys belong to the program and outlive the model: none stays bound to it.
    if (m_services.hotKeys) {
        // Releasing them tells no view any more: the panel goes with the model.
        disconnect(m_services.hotKeys, nullptr, this, nullptr);
        m_services.hotKeys->bind({});
    }
}

void AppModel::showHotKeys()
{
    // A key another program holds does nothing here, so the panel does not name it.
    const HotKeys *keys = m_services.hotKeys;
    m_subtitles->setHotKeys(keys ? keys->held() : HeldHotKeys{});
}

void AppModel::wire()
{
    connect(m_subtitles.get(), &SubtitlesControl::openTranscriptRequested, this,
            &AppModel::requestTranscript);

    // The values the controls show follow these.
    for (auto signal : {&SessionController::stateChanged, &SessionController::isBusyChanged})
        connect(m_session.get(), signal, this, &AppModel::commandsChanged);
    connect(m_store.get(), &TranscriptStore::segmentsChanged, this, &AppModel::commandsChanged);
    connect(m_store.get(), &TranscriptStore::meetingIdChanged, this, &AppModel::commandsChanged);
    connect(m_settings.get(), &AppSettings::onDeviceOnlyChanged, this, &AppModel::commandsChanged);
    connect(m_authStore.get(), &AuthStore::stateChanged, this, &AppModel::commandsChanged);
    connect(m_subtitles.get(), &SubtitlesControl::isVisibleChanged, this, &AppModel::commandsChanged);
    connect(&summaries(), &SummaryModel::summariesChanged, this, &AppModel::commandsChanged);

    // The reply being read is the card's: a new reply, a failure or a closed card ends the reading.
    connect(&composer(), &ComposerModel::stateChanged, m_readAloud.get(), &ReadAloud::stop);

    // Queued: the store says so from within its write, which a switch's reload must not run inside;
    // by the time it runs, a sign-out's or switch's own write has let its hold go already.
    connect(m_voices.get(), &VoiceProfileStore::unsavedChanged, this, &AppModel::voicesUnsavedChanged,
            Qt::QueuedConnection);
    // The switch at the end of this model's deletion lets the saved voices go with the account's
    // folder; any other switch meanwhile (the session expired) asks about them as usual.
    connect(m_account.get(), &AccountModel::accountDeleted, this, [this] {
        if (m_deletingAccount)
            m_dropVoicesAtSwitch = true;
    });
}

CatchUpModel &AppModel::catchUp() const
{
    return *m_session->catchUp();
}

AskedYouModel &AppModel::askedYou() const
{
    return *m_session->askedYou();
}

ComposerModel &AppModel::composer() const
{
    return *m_session->composer();
}

SummaryModel &AppModel::summaries() const
{
    return *m_session->summaries();
}

// ---- window requests -----------------------------------------------------------------------------

void AppModel::requestSignIn()
{
    ++m_signInRequests;
    Q_EMIT signInRequestsChanged();
}

void AppModel::requestTranscript()
{
    ++m_transcriptRequests;
    Q_EMIT transcriptRequestsChanged();
}

// ---- the shown account ---------------------------------------------------------------------------

void AppModel::setAccountId(const std::optional<QString> &id)
{
    if (id == m_accountId)
        return;
    m_accountId = id;
    Q_EMIT accountIdChanged();
}

void AppModel::setSelectedMeeting(const std::optional<QUuid> &id)
{
    if (id == m_selectedMeeting)
        return;
    m_selectedMeeting = id;
    Q_EMIT selectedMeetingChanged();
}

void AppModel::useAccount(const std::optional<QString> &id)
{
    setAccountId(id);
    std::optional<QString> folder;
    if (id) {
        folder = AccountFolders::accountFolder(m_dataRoot, *id);
        if (folder)
            AccountFolders::migrateLegacyFiles(*folder, m_dataRoot);
        else
            qCCritical(Log::account) << "the account id cannot name a folder; its data stays in memory";
    }
    m_settings->useAccount(id);
    m_archive->setAccountFolder(folder);
    m_archive->clear();
    m_archive->load();
    m_voices->use(
        folder ? std::optional<QString>(QDir(*folder).filePath(QLatin1String(VoiceProfileStore::kFileName)))
               : std::nullopt);
    // Saved voices of an older model are re-made from their clips in the background; a task still
    // running for the account before is left to notice the switch and stop.
    m_voiceUpgrade = remakeOlderPrints(m_voices.get(), m_embedder);
    m_archive->purge(m_settings->keepTranscriptsDays(), m_services.clock->wallTime());
    qCInfo(Log::account).noquote() << QStringLiteral("showing %1's data")
                                          .arg(id ? QStringLiteral("the signed-in account")
                                                  : QStringLiteral("no account"));
}

bool AppModel::sessionRests() const
{
    return !m_session->isBusy() && m_session->state().is(Kind::idle);
}

void AppModel::switchTo(const std::optional<QString> &id)
{
    // The shown account's people go from memory with the switch: those the disk could not take get
    // one more try, and while that fails the switch waits for the person's answer.
    const bool dropVoices = std::exchange(m_dropVoicesAtSwitch, false);
    if (!dropVoices && m_voices->unsaved() && !m_voices->save()) {
        qCWarning(Log::account) << "the account switch waits: saved voices could not be written";
        holdForVoices(true);
        return;
    }
    // A sign-out held for the account shown is moot once another is shown.
    releaseHeldSignOut();
    // The reset closes the assistant's cards and cancels their requests with the live meeting.
    m_session->resetTranscript(true);
    // Summaries of the old account's meetings (the one just saved included) are cancelled too:
    // their replies must not land in the next account's data or show under it.
    summaries().forgetAll();
    setSelectedMeeting(std::nullopt);
    useAccount(id);
}

void AppModel::accountChanged(const std::optional<QString> &id)
{
    m_requestedAccount = id;
    // A waiting switch shows whichever account was asked for last once the session is still.
    if (m_switchPending)
        return;
    if (m_switchHeld) {
        // Back to the account shown (signed in again): nothing needs to go.
        if (id == m_accountId)
            releaseHeldSignOut();
        return;
    }
    if (id == m_accountId)
        return;
    if (sessionRests()) {
        switchTo(id);
        return;
    }
    m_switchPending = true;
    Q_EMIT commandsChanged();
    m_tasks.add(switchWhenStill());
}

QCoro::Task<void> AppModel::switchWhenStill()
{
    QPointer<AppModel> self(this);
    auto settling = settleSession();
    const bool alive = co_await std::move(settling);
    if (!alive || !self)
        co_return;
    m_switchPending = false;
    m_subtitles->hide();
    if (m_requestedAccount != m_accountId)
        switchTo(m_requestedAccount);
    else
        m_dropVoicesAtSwitch = false;
    Q_EMIT commandsChanged();
}

QCoro::Task<bool> AppModel::settleSession()
{
    QPointer<AppModel> self(this);
    while (self) {
        SessionController *session = m_session.get();
        if (session->isBusy()) {
            auto waiting = waitForSignal(*m_services.clock, Clock::kNever, session,
                                         &SessionController::transitionFinished);
            co_await std::move(waiting);
            continue;
        }
        if (session->state().is(Kind::listening) || session->state().is(Kind::paused)) {
            auto stopping = session->stop();
            co_await std::move(stopping);
            continue;
        }
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> AppModel::deleteAccount()
{
    QPointer<AppModel> self(this);
    ActionGuard guard(self, m_accountActions);
    auto settling = settleSession();
    if (!co_await std::move(settling))
        co_return false;
    const std::optional<QString> id = m_accountId;
    // On success the account model signs out locally, which switches the data to no account
    // before this returns; the saved voices go with the account's folder (see wire()).
    m_deletingAccount = true;
    auto deleting = m_account->deleteAccount();
    const bool deleted = co_await std::move(deleting);
    if (!self)
        co_return deleted;
    m_deletingAccount = false;
    m_dropVoicesAtSwitch = false;
    if (!deleted)
        co_return deleted;
    m_subtitles->hide();
    if (id) {
        removeDeletedAccountFolder(*id);
        m_settings->forgetAccount(*id);
    }
    co_return true;
}

bool AppModel::holdSignOutForVoices()
{
    if (!m_voices->unsaved() || m_voices->save()) {
        releaseHeldSignOut();
        return false;
    }
    qCWarning(Log::account) << "not signing out yet: saved voices could not be written";
    holdForVoices(false);
    return true;
}

void AppModel::holdForVoices(bool switchHeld)
{
    const bool commands = switchHeld != m_switchHeld;
    m_heldSignOut = m_voices->unsavedReason();
    m_switchHeld = switchHeld;
    // Also when it held for the same already: asked again, the question comes to the front.
    Q_EMIT heldSignOutChanged();
    if (commands)
        Q_EMIT commandsChanged();
}

void AppModel::releaseHeldSignOut()
{
    if (!m_heldSignOut)
        return;
    const bool commands = m_switchHeld;
    m_heldSignOut.reset();
    m_switchHeld = false;
    Q_EMIT heldSignOutChanged();
    if (commands)
        Q_EMIT commandsChanged();
}

void AppModel::voicesUnsavedChanged()
{
    // Written meanwhile (the store's own retry, a change on the Voices page) while a sign-out or
    // switch waits for them: it goes on as "Try Again" would.
    if (!m_heldSignOut || m_voices->unsaved())
        return;
    qCInfo(Log::account) << "the saved voices are written: the sign-out that waited for them goes on";
    m_tasks.add(signOut());
}

void AppModel::keepSignedIn()
{
    if (!m_switchHeld)
        releaseHeldSignOut();
}

void AppModel::resumeHeldSwitch(bool dropUnsavedVoices)
{
    m_dropVoicesAtSwitch = dropUnsavedVoices;
    if (sessionRests()) {
        switchTo(m_requestedAccount);
        return;
    }
    releaseHeldSignOut();
    m_switchPending = true;
    Q_EMIT commandsChanged();
    m_tasks.add(switchWhenStill());
}

QCoro::Task<void> AppModel::signOut(bool dropUnsavedVoices)
{
    QPointer<AppModel> self(this);
    // Signed out already: the answer to the switch that waits.
    if (m_switchHeld) {
        resumeHeldSwitch(dropUnsavedVoices);
        co_return;
    }
    // Asked before anything changes: listening goes on while the person decides.
    if (!dropUnsavedVoices && holdSignOutForVoices())
        co_return;
    releaseHeldSignOut();
    ActionGuard guard(self, m_accountActions);
    auto settling = settleSession();
    if (!co_await std::move(settling))
        co_return;
    // Stopping may have remembered voices the disk did not take either.
    if (!dropUnsavedVoices && holdSignOutForVoices())
        co_return;
    m_subtitles->hide();
    // The local sign-out at its end switches the data to no account.
    m_dropVoicesAtSwitch = dropUnsavedVoices;
    auto signingOut = m_authStore->signOut();
    co_await std::move(signingOut);
    if (self)
        m_dropVoicesAtSwitch = false;
}

QStringList AppModel::pendingDeletions() const
{
    return m_services.settingsStore->value(QLatin1String(kPendingDeletionsKey)).toStringList();
}

void AppModel::setPendingDeletions(const QStringList &ids)
{
    QSettings &store = *m_services.settingsStore;
    if (ids.isEmpty())
        store.remove(QLatin1String(kPendingDeletionsKey));
    else
        store.setValue(QLatin1String(kPendingDeletionsKey), ids);
    store.sync();
}

void AppModel::removeDeletedAccountFolder(const QString &id)
{
    const auto removed = m_removeFolder(m_dataRoot, id);
    if (removed.ok())
        return;
    qCCritical(Log::account).noquote()
        << QStringLiteral("couldn't delete the deleted account's data: %1; trying again at the next start")
               .arg(removed.error());
    QStringList pending = pendingDeletions();
    if (!pending.contains(id)) {
        pending.append(id);
        setPendingDeletions(pending);
    }
}

void AppModel::retryPendingDeletions(const std::optional<QString> &shownId)
{
    const QStringList pending = pendingDeletions();
    if (pending.isEmpty())
        return;
    QStringList left;
    for (const QString &id : pending) {
        // An account that is signed in again was not deleted after all: its data stays.
        if (id == shownId)
            continue;
        if (const auto removed = m_removeFolder(m_dataRoot, id); removed.ok()) {
            qCInfo(Log::account) << "deleted the data of a deleted account";
        } else {
            qCCritical(Log::account).noquote()
                << QStringLiteral("couldn't delete the deleted account's data: %1").arg(removed.error());
            left.append(id);
        }
    }
    setPendingDeletions(left);
}

void AppModel::applicationBecameActive()
{
    if (!m_session->state().is(Kind::idle))
        return;
    m_tasks.add(refreshAccount());
}

QCoro::Task<void> AppModel::refreshAccount()
{
    QPointer<AppModel> self(this);
    auto checking = m_authStore->refreshPendingEmailChange();
    co_await std::move(checking);
    if (!self)
        co_return;
    auto loading = m_account->load();
    co_await std::move(loading);
}

// ---- listening commands --------------------------------------------------------------------------

bool AppModel::isSignedIn() const
{
    return m_authStore->state().isSignedIn();
}

bool AppModel::hasLiveLines() const
{
    return !m_store->segments().isEmpty();
}

void AppModel::toggleListening()
{
    if (!isSignedIn()) {
        requestSignIn();
        return;
    }
    // The data under the session is about to change: nothing starts now.
    if (isSwitchingAccount() || m_accountActions > 0 || m_session->isBusy())
        return;
    switch (m_session->state().kind) {
    case Kind::paused:
        setSelectedMeeting(std::nullopt);
        m_subtitles->show();
        m_tasks.add(m_session->resume());
        break;
    case Kind::listening:
        m_tasks.add(m_session->pause());
        break;
    case Kind::idle:
        if (hasLiveLines() && m_settings->saveTranscripts())
            m_session->resetTranscript(true);
        startListening();
        break;
    case Kind::preparing:
    case Kind::stopping:
        break;
    }
}

void AppModel::startListening()
{
    if (!isSignedIn()) {
        requestSignIn();
        return;
    }
    if (isSwitchingAccount() || m_accountActions > 0)
        return;
    setSelectedMeeting(std::nullopt);
    m_subtitles->show();
    m_tasks.add(m_session->start());
}

void AppModel::stopListening()
{
    m_tasks.add(m_session->stop());
}

void AppModel::toggleSubtitles()
{
    if (m_subtitles->isVisible())
        m_subtitles->hide();
    else
        m_subtitles->show();
}

void AppModel::toggleCatchUp()
{
    if (m_settings->onDeviceOnly())
        return;
    if (!catchUp().state()) {
        // While a switch waits, the lines shown are the old account's and the backend already
        // serves the new one: nothing is sent (a shown card can still be closed).
        if (isSwitchingAccount())
            return;
        // The card is drawn on the subtitles.
        if (!m_subtitles->isVisible())
            m_subtitles->show();
    }
    catchUp().toggle();
}

void AppModel::summarize()
{
    if (canSummarize())
        summaries().summarizeCurrentMeeting();
}

bool AppModel::quitNeedsConfirmation() const
{
    const auto &state = m_session->state();
    return state.is(Kind::listening) || state.is(Kind::paused);
}

QCoro::Task<void> AppModel::prepareToQuit()
{
    QPointer<AppModel> self(this);
    auto settling = settleSession();
    if (!co_await std::move(settling) || !self)
        co_return;
    // A session that stopped above saved itself; a resting one saves the live meeting here (an
    // unchanged meeting costs a comparison). That save is written on the archive's writer: the
    // quit is decided on its outcome, so it is waited for.
    m_session->saveToArchive();
    auto writing = m_session->archiveWritten();
    co_await std::move(writing);
    if (!self)
        co_return;
    // What could not be written before gets one more try: the settings (written again whatever
    // happened) and the saved voices.
    m_settings->syncFile();
    if (m_voices->unsaved())
        m_voices->save();
}

QString AppModel::listeningButtonTitle() const
{
    switch (m_session->state().kind) {
    case Kind::paused:
        //: Toolbar button: resume listening
        return tr("Resume");
    case Kind::listening:
        //: Toolbar button: pause listening
        return tr("Pause");
    default:
        //: Toolbar button: start listening
        return tr("Start");
    }
}

QString AppModel::listeningMenuTitle() const
{
    switch (m_session->state().kind) {
    case Kind::paused:
        return tr("Resume Listening");
    case Kind::listening:
        return tr("Pause Listening");
    default:
        return tr("Start Listening");
    }
}

QString AppModel::listeningButtonHelp() const
{
    switch (m_session->state().kind) {
    case Kind::paused:
        return tr("Resume listening (Ctrl+Alt+T)");
    case Kind::listening:
        return tr("Pause: stops listening (and using meeting time); speakers keep their names (Ctrl+Alt+T)");
    default:
        return tr("Start listening; lines are added to the transcript (Ctrl+Alt+T)");
    }
}

bool AppModel::canToggleListening() const
{
    if (isSwitchingAccount() || m_accountActions > 0 || m_session->isBusy())
        return false;
    const auto kind = m_session->state().kind;
    return kind == Kind::idle || kind == Kind::listening || kind == Kind::paused;
}

bool AppModel::canStopListening() const
{
    const auto kind = m_session->state().kind;
    return !m_session->isBusy() && (kind == Kind::listening || kind == Kind::paused);
}

bool AppModel::canCatchUp() const
{
    return !m_settings->onDeviceOnly() && hasLiveLines() && !isSwitchingAccount();
}

bool AppModel::canSummarize() const
{
    if (!canCatchUp())
        return false;
    const auto live = summaries().entry(m_store->meetingId());
    return !(live && live->kind == SummaryState::Kind::loading);
}

// ---- meetings ------------------------------------------------------------------------------------

void AppModel::selectMeeting(const std::optional<QUuid> &id)
{
    setSelectedMeeting(id == m_store->meetingId() ? std::nullopt : id);
}

std::optional<SavedMeeting> AppModel::selectedSavedMeeting() const
{
    if (!m_selectedMeeting || *m_selectedMeeting == m_store->meetingId())
        return std::nullopt;
    return m_archive->loadMeeting(*m_selectedMeeting);
}

void AppModel::renameMeeting(const QUuid &id, const QString &title)
{
    const QString trimmed = title.trimmed();
    const std::optional<QString> newTitle =
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    if (id == m_store->meetingId()) {
        m_store->setMeetingTitle(newTitle);
        m_session->saveToArchive();
        return;
    }
    m_archive->update(id, [&newTitle](SavedMeeting &meeting) { meeting.title = newTitle; });
}

void AppModel::deleteMeeting(const QUuid &id)
{
    deleteMeetings({id});
}

bool AppModel::canDeleteMeeting(const QUuid &id) const
{
    // Only a resting session's meeting can go: one being recorded (or between two states) would be
    // written again at once.
    return id != m_store->meetingId() || sessionRests();
}

bool AppModel::deleteMeetings(const QList<QUuid> &ids)
{
    QList<QUuid> going;
    going.reserve(ids.size());
    bool spared = false;
    for (const QUuid &id : ids) {
        if (canDeleteMeeting(id))
            going.append(id);
        else
            spared = true;
    }
    if (going.isEmpty())
        return spared;
    if (going.contains(m_store->meetingId()))
        m_session->resetTranscript(false);
    for (const QUuid &id : std::as_const(going))
        m_session->forgetSummary(id);
    m_archive->remove(going);
    if (m_selectedMeeting && going.contains(*m_selectedMeeting))
        setSelectedMeeting(std::nullopt);
    return spared;
}

void AppModel::updateSavedMeeting(const QUuid &id, qsizetype index)
{
    m_archive->update(id, [index](SavedMeeting &meeting) {
        if (index < 0 || index >= meeting.lines.size())
            return;
        auto &flag = meeting.lines[index].bookmarked;
        flag = flag.value_or(false) ? std::nullopt : std::optional<bool>(true);
    });
}

MeetingCommands AppModel::meetingCommands()
{
    MeetingCommands commands;
    QPointer<AppModel> self(this);
    commands.select = [self](const std::optional<QUuid> &id) {
        if (self)
            self->selectMeeting(id);
    };
    commands.rename = [self](const QUuid &id, const QString &title) {
        if (self)
            self->renameMeeting(id, title);
    };
    commands.canDelete = [self](const QUuid &id) { return self && self->canDeleteMeeting(id); };
    commands.remove = [self](const QList<QUuid> &ids) { return self && self->deleteMeetings(ids); };
    commands.toggleBookmark = [self](const QUuid &id, qsizetype index) {
        if (self)
            self->updateSavedMeeting(id, index);
    };
    return commands;
}

void AppModel::handleUrl(const QUrl &url)
{
    m_tasks.add(m_authStore->handleUrl(url));
}

} // namespace daloro
