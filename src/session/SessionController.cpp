#include "session/SessionController.h"

#include "auth/AuthError.h"
#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "core/Permissions.h"
#include "core/SoundServerStatus.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/ComposerModel.h"
#include "session/LineRoad.h"
#include "session/LiveMeeting.h"
#include "session/SessionEngines.h"
#include "session/SessionWatches.h"
#include "session/SummaryModel.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace daloro {

SessionController::SessionController(SessionServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.store && m_services.settings && m_services.account && m_services.auth &&
             m_services.clock);
    m_packs = std::make_unique<TranslationPacks>(*m_services.settings, m_services.translation);
    connect(m_packs.get(), &TranslationPacks::statusChanged, this,
            &SessionController::translationPackStatusChanged);
    connect(m_packs.get(), &TranslationPacks::downloadOfferChanged, this,
            &SessionController::translationDownloadOfferChanged);
    connect(m_packs.get(), &TranslationPacks::downloadingChanged, this,
            &SessionController::translationPackDownloadingChanged);
    connect(m_packs.get(), &TranslationPacks::translatorChanged, this,
            &SessionController::draftTranslatorChanged);
    connect(m_packs.get(), &TranslationPacks::downloadFailed, this,
            [this](const QString &message) { setLastError(message); });
    if (SoundServerStatus *sound = soundServer())
        connect(sound, &SoundServerStatus::problemChanged, this, &SessionController::soundServerChanged);

    AssistantServices assistant;
    assistant.store = m_services.store;
    assistant.settings = m_services.settings;
    assistant.account = m_services.account;
    assistant.archive = m_services.archive;
    assistant.clock = m_services.clock;
    assistant.languages = [this] { return m_packs->pair(); };
    assistant.liveMeeting = [this] { return makeSavedMeeting(); };
    assistant.saveLiveMeeting = [this] { saveToArchive(); };
    assistant.lineHeardIn = [this](const QUuid &line, AssistantServices::LanguagePair pair) {
        m_meeting->lineHeardIn(line, pair);
    };
    m_catchUp = new CatchUpModel(assistant, this);
    m_askedYou = new AskedYouModel(assistant, this);
    m_composer = new ComposerModel(assistant, this);
    m_summaries = new SummaryModel(assistant, this);

    LiveMeeting::Services meeting;
    meeting.store = m_services.store;
    meeting.settings = m_services.settings;
    meeting.archive = m_services.archive;
    meeting.summaries = m_summaries;
    meeting.languages = [this] { return m_packs->pair(); };
    m_meeting = std::make_unique<LiveMeeting>(std::move(meeting));
    connect(m_meeting.get(), &LiveMeeting::summaryOffersChanged, this,
            &SessionController::summaryOffersChanged);

    LineRoad::Services road;
    road.store = m_services.store;
    road.settings = m_services.settings;
    road.account = m_services.account;
    road.clock = m_services.clock;
    road.translator = [this] { return m_packs->translator(); };
    road.askedYou = m_askedYou;
    road.playAlert = m_services.playAlert;
    road.timings = m_services.timings;
    m_road = std::make_unique<LineRoad>(std::move(road));
    connect(m_road.get(), &LineRoad::lastRefineErrorChanged, this,
            &SessionController::lastRefineErrorChanged);
    connect(m_road.get(), &LineRoad::lineVoicePrintsChanged, this,
            &SessionController::lineVoicePrintsChanged);

    SessionWatches::Services watches;
    watches.clock = m_services.clock;
    watches.settings = m_services.settings;
    watches.timings = m_services.timings;
    watches.listening = [this] { return m_state.is(SessionState::Kind::listening); };
    watches.running = [this] { return m_state.isRunning(); };
    watches.save = [this] { saveToArchive(); };
    watches.reloadUsage = [account = m_services.account] { return account->load(); };
    m_watches = std::make_unique<SessionWatches>(std::move(watches));
    connect(m_road.get(), &LineRoad::speechHeard, m_watches.get(), &SessionWatches::speechHeard);
    connect(m_watches.get(), &SessionWatches::silenceReached, this, &SessionController::stopAfterSilence);

    if (m_services.embedder && m_services.voiceProfiles) {
        SessionVoices::Services voices;
        voices.store = m_services.store;
        voices.settings = m_services.settings;
        voices.profiles = m_services.voiceProfiles;
        voices.embedder = m_services.embedder;
        voices.linePrints = &m_road->lineVoicePrints();
        voices.meetingRunning = [this] { return m_state.isRunning(); };
        m_voices = std::make_unique<SessionVoices>(std::move(voices));
        m_road->setVoices(m_voices.get());
    }

    SessionEngines::Services engines;
    engines.settings = m_services.settings;
    engines.account = m_services.account;
    engines.clock = m_services.clock;
    engines.connectivity = m_services.connectivity;
    engines.captures = m_services.captures;
    engines.labelers = m_services.labelers;
    engines.engineFactory = m_services.engineFactory;
    engines.voices = m_voices.get();
    m_engines = std::make_unique<SessionEngines>(std::move(engines));
    connect(m_engines.get(), &SessionEngines::liveTextChanged, m_road.get(), &LineRoad::handleLive);
    connect(m_engines.get(), &SessionEngines::lineFinished, m_road.get(), &LineRoad::handleFinal);
    connect(m_engines.get(), &SessionEngines::failed, this, &SessionController::engineFailed);
    connect(m_engines.get(), &SessionEngines::reconnectingChanged, this,
            &SessionController::reconnectingChanged);
    connect(m_engines.get(), &SessionEngines::silentSourcesChanged, this,
            &SessionController::silentSourcesChanged);
    if (m_services.archive)
        connect(m_services.archive, &MeetingArchive::unsavedChanged, this,
                &SessionController::unsavedChanged);
}

SessionController::~SessionController()
{
    // The engines go first, while everything their last reports reach is still there.
    m_engines.reset();
}

// ---- observable fields ---------------------------------------------------------------------------

void SessionController::setState(SessionState state)
{
    const bool changed = !(state == m_state);
    m_state = state;
    // The log and the listened-time bookkeeping run on every assignment.
    qCInfo(Log::session).noquote() << "state:" << m_state.text();
    if (m_state.is(SessionState::Kind::listening)) {
        if (!m_listeningSince)
            m_listeningSince = m_services.clock->wallTime();
    } else if (m_listeningSince) {
        m_listenedBefore += double(m_listeningSince->msecsTo(m_services.clock->wallTime())) / 1000.0;
        m_listeningSince.reset();
    }
    if (changed)
        Q_EMIT stateChanged();
}

void SessionController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT isBusyChanged();
}

void SessionController::setLastError(const std::optional<QString> &error)
{
    const bool changed = error != m_lastError;
    m_lastError = error;
    if (m_lastError)
        qCCritical(Log::session).noquote() << *m_lastError;
    if (changed)
        Q_EMIT lastErrorChanged();
}

void SessionController::setNotice(const std::optional<SessionNotice> &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

double SessionController::listenedDuration(const QDateTime &now) const
{
    double seconds = m_listenedBefore;
    if (m_listeningSince)
        seconds += double(m_listeningSince->msecsTo(now)) / 1000.0;
    return seconds;
}

std::optional<BannerContent> SessionController::banner() const
{
    BannerContent::Inputs inputs;
    inputs.state = m_state;
    inputs.reconnecting = m_engines->reconnecting();
    inputs.notice = m_notice;
    inputs.silentSources = m_engines->silentSources();
    inputs.lowTimeWarning = lowTimeWarning();
    inputs.hasPaidPlan = m_services.account && m_services.account->hasPaidPlan();
    inputs.unsavedReason = unsavedReason();
    if (const SoundServerStatus *sound = soundServer())
        inputs.soundServerDown = sound->problem().has_value();
    return BannerContent::rule(inputs);
}

std::optional<QString> SessionController::unsavedReason() const
{
    const MeetingArchive *archive = m_services.archive;
    if (!archive || !archive->unsaved())
        return std::nullopt;
    return archive->unsavedReason();
}

bool SessionController::saveUnsaved()
{
    return !m_services.archive || m_services.archive->saveUnsaved();
}

std::optional<QString> SessionController::lowTimeWarning() const
{
    if (!m_state.isRunning())
        return std::nullopt;
    const auto &me = m_services.account->me();
    if (!me)
        return std::nullopt;
    const qint64 remaining = me->usage.speechSecondsRemaining;
    if (remaining > 600)
        return std::nullopt;
    //: Low-time warning; the argument is a duration such as “8 min”
    return QCoreApplication::translate("SessionController", "%1 of meeting time left")
        .arg(formatMinutes(remaining));
}

// ---- lifecycle -----------------------------------------------------------------------------------

void SessionController::finishTransition()
{
    setBusy(false);
    Q_EMIT transitionFinished();
    // A failure held back while the transition ran is handled now that the session stands still.
    if (m_heldFailure)
        m_tasks.add(handleHeldFailure());
}

QCoro::Task<void> SessionController::handleHeldFailure()
{
    if (!m_heldFailure)
        co_return;
    const HeldFailure held = *m_heldFailure;
    m_heldFailure.reset();
    auto handling = handleEngineError(held.source, held.error);
    co_await std::move(handling);
}

QCoro::Task<void> SessionController::start()
{
    if (m_busy || !m_state.is(SessionState::Kind::idle))
        co_return;
    QPointer<SessionController> self(this);
    // From here a second start (the hot key and the button together) finds the controller busy,
    // also while the state is still idle during the pack check.
    setBusy(true);

    setLastError(std::nullopt);
    m_road->clearRefineError();
    setNotice(std::nullopt);

    QList<AudioSource> sources;
    if (m_services.settings->captureMeeting())
        sources.append(AudioSource::meeting);
    if (m_services.settings->captureMic())
        sources.append(AudioSource::me);
    if (sources.isEmpty()) {
        setLastError(QCoreApplication::translate(
            "SessionController", "Turn on at least one audio source (Meeting audio or Microphone)."));
        finishTransition();
        co_return;
    }
    if (!m_services.auth->state().isSignedIn()) {
        setLastError(AuthError::signedOut().message());
        finishTransition();
        co_return;
    }
    // Every capture goes through the sound server. While its watch knows that none answers, the
    // start fails here, with the watch's sentence (the one a capture that cannot reach the server
    // gives), before the account is read or a speech stream leased for nothing. Nothing began, so
    // there is nothing to shut down; the notice makes the banner say it, as a failed start would.
    if (const SoundServerStatus *sound = soundServer()) {
        if (const std::optional<QString> problem = sound->problem()) {
            const SpeechEngineError error(SpeechEngineError::Origin::capture, *problem);
            setLastError(error.message());
            setNotice(SessionNotice::fromError(error));
            finishTransition();
            co_return;
        }
    }

    // The account is read afresh from here, so that the meeting time the session shows and warns
    // about is the backend's of now, not a figure from before an earlier failure. The read runs
    // beside the pack check and is awaited once the session shows that it is connecting.
    auto loading = m_services.account->load();
    auto refreshing = refreshTranslationPack();
    co_await std::move(refreshing);
    if (!self) {
        co_await std::move(loading);
        co_return;
    }

    const MeetingLanguage language = m_services.settings->sourceLanguage();
    m_listenedBefore = 0;
    setState(SessionState::preparing(SessionState::Step::connecting));
    if (m_packs->status() == TranslationPackStatus::supported)
        prepareTranslationDownload();
    co_await std::move(loading);
    if (!self)
        co_return;
    // Signed out while the account was read (the backend found it deleted, or the user signed out
    // meanwhile): nothing more is started.
    if (!m_services.auth->state().isSignedIn()) {
        setLastError(AuthError::signedOut().message());
        setState(SessionState::idle());
        finishTransition();
        co_return;
    }

    if (sources.contains(AudioSource::me)) {
        setState(SessionState::preparing(SessionState::Step::requestingMicrophone));
        bool granted = true;
        if (m_services.permissions != nullptr) {
            auto asking = m_services.permissions->requestMicrophone();
            granted = co_await std::move(asking);
            if (!self)
                co_return;
        }
        if (!granted) {
            setLastError(message(SessionError::microphoneDenied));
            setNotice(SessionNotice::fromError(SessionError::microphoneDenied));
            auto failing = failStart(std::nullopt);
            co_await std::move(failing);
            co_return;
        }
    }

    QStringList sourceNames;
    for (AudioSource source : sources)
        sourceNames.append(logTag(source));
    qCInfo(Log::session).noquote() << QStringLiteral("languages: %1 → %2; sources: %3; glossary: %4 entries")
                                          .arg(englishName(m_packs->pair().source),
                                               englishName(m_packs->pair().target), sourceNames.join(u", "))
                                          .arg(m_services.settings->activeGlossary().size());

    setState(SessionState::preparing(SessionState::Step::startingRecognition));
    if (m_voices)
        m_voices->warmUpEmbedder();
    m_services.store->beginRun();
    // The translator stays in this pair until the run ends: the run's lines were heard in it.
    m_meeting->runBegan(m_services.store->run(), m_packs->pair());
    if (m_voices)
        m_voices->runBegan(m_services.store->run());

    auto starting = m_engines->start(sources, language);
    const std::optional<SpeechEngineError> failure = co_await std::move(starting);
    if (!self)
        co_return;
    if (failure) {
        setLastError(failure->message());
        setNotice(SessionNotice::fromError(*failure));
        auto failing = failStart(failure);
        co_await std::move(failing);
        co_return;
    }

    listeningBegan();
}

QCoro::Task<void> SessionController::failStart(std::optional<SpeechEngineError> error)
{
    QPointer<SessionController> self(this);
    auto shutting = shutdownEngines();
    co_await std::move(shutting);
    if (!self)
        co_return;
    // Nothing was listened to: the meeting keeps the start and end it had (a new meeting stays
    // "not started"), while the run number stays taken.
    m_services.store->abandonRun();
    setState(SessionState::idle());
    finishTransition();
    if (error)
        accountDeleted(*error);
    // A refusal by the services may have been about the meeting time: what the views show of it is
    // the backend's figure after the failure. A microphone refused here (no error) says nothing of it.
    if (error && self && m_services.auth->state().isSignedIn()) {
        auto loading = m_services.account->load();
        co_await std::move(loading);
    }
}

QCoro::Task<void> SessionController::stop()
{
    if (m_busy)
        co_return;
    if (!m_state.isRunning())
        co_return;
    setBusy(true);
    auto stopping = stopAndFinish();
    co_await std::move(stopping);
}

QCoro::Task<void> SessionController::stopAndFinish()
{
    QPointer<SessionController> self(this);
    auto stopping = stopEngines();
    co_await std::move(stopping);
    if (!self)
        co_return;
    // The stop is over once the meeting it saved is on disk (or its write failed): whoever waits
    // for it (a quit, an account switch) may then let the program go or the folder change.
    auto writing = archiveWritten();
    co_await std::move(writing);
    if (!self)
        co_return;
    finishTransition();
    auto loading = m_services.account->load();
    co_await std::move(loading);
}

QCoro::Task<void> SessionController::stopEngines()
{
    QPointer<SessionController> self(this);
    setState(SessionState::stopping());
    auto shutting = shutdownEngines();
    co_await std::move(shutting);
    if (!self)
        co_return;
    m_services.store->endRun();
    setState(SessionState::idle());
    saveToArchive();
    offerSummary();
}

QCoro::Task<void> SessionController::archiveWritten()
{
    // The archive outlives the controller (both belong to the application model).
    MeetingArchive *archive = m_services.archive;
    QPointer<SessionController> self(this);
    while (archive && self && archive->writing()) {
        auto waiting =
            waitForSignal(*m_services.clock, Clock::kNever, archive, &MeetingArchive::writesSettled);
        co_await std::move(waiting);
    }
}

QCoro::Task<void> SessionController::pause()
{
    if (m_busy || !m_state.is(SessionState::Kind::listening))
        co_return;
    setBusy(true);
    QPointer<SessionController> self(this);
    setState(SessionState::preparing(SessionState::Step::pausing));
    // The autosave keeps running: a paused meeting is still saved.
    m_watches->pauseListeningWatches();
    auto pausing = m_engines->pause();
    co_await std::move(pausing);
    if (!self)
        co_return;
    setState(SessionState::paused());
    finishTransition();
    auto loading = m_services.account->load();
    co_await std::move(loading);
}

QCoro::Task<void> SessionController::resume()
{
    if (m_busy || !m_state.is(SessionState::Kind::paused))
        co_return;
    setBusy(true);
    QPointer<SessionController> self(this);
    setState(SessionState::preparing(SessionState::Step::reconnecting));
    auto resuming = m_engines->resume();
    const std::optional<SpeechEngineError> failure = co_await std::move(resuming);
    if (!self)
        co_return;
    if (!failure) {
        listeningBegan();
        co_return;
    }
    setLastError(
        QCoreApplication::translate("SessionController", "Couldn't resume: %1").arg(failure->message()));
    setNotice(SessionNotice::fromError(*failure));
    setState(SessionState::paused());
    // Every engine stops, the ones resumed before included; whatever else failed meanwhile is moot.
    m_heldFailure.reset();
    auto stopping = stopAndFinish();
    co_await std::move(stopping);
}

void SessionController::listeningBegan()
{
    setState(SessionState::listening());
    m_watches->start();
    finishTransition();
}

void SessionController::stopAfterSilence(int minutes)
{
    //: Shown when listening stopped by itself after a silence
    setNotice(SessionNotice{
        QCoreApplication::translate("SessionController", "Stopped after %1 min without speech").arg(minutes),
        SessionNotice::Kind::info});
    m_tasks.add(stop());
}

bool SessionController::holdFailure(AudioSource source, const SpeechEngineError &error)
{
    if (!m_busy)
        return false;
    // A start, pause or resume is under way: the first failure waits for its end. During a stop the
    // engines are going anyway.
    if (m_state.is(SessionState::Kind::preparing) && !m_heldFailure)
        m_heldFailure = HeldFailure{source, error};
    return true;
}

void SessionController::engineFailed(AudioSource source, const SpeechEngineError &error)
{
    if (holdFailure(source, error))
        return;
    // Handled on the next turn, outside the engine's own call.
    QPointer<SessionController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, source, error] {
            if (self)
                self->m_tasks.add(self->handleEngineError(source, error));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> SessionController::handleEngineError(AudioSource source, SpeechEngineError error)
{
    if (holdFailure(source, error))
        co_return;
    if (!m_state.isRunning())
        co_return;
    QPointer<SessionController> self(this);
    qCCritical(Log::session).noquote()
        << QStringLiteral("[%1] stopped: %2").arg(logTag(source), error.message());
    setLastError(error.message());
    setNotice(SessionNotice::fromError(error));
    auto stopping = stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    accountDeleted(error);
}

void SessionController::accountDeleted(const SpeechEngineError &error)
{
    if (error.origin() != SpeechEngineError::Origin::backend)
        return;
    m_services.account->handleAccountDeleted(BackendError(0, error.backendCode(), error.message()));
}

QCoro::Task<void> SessionController::shutdownEngines()
{
    m_road->stopLive();
    m_watches->cancel();
    m_heldFailure.reset();

    auto shutting = m_engines->shutdown();
    co_await std::move(shutting);
}

void SessionController::resetTranscript(bool saveFirst)
{
    if (saveFirst)
        saveToArchive();
    m_catchUp->close();
    m_askedYou->clear();
    m_composer->close();
    if (!saveFirst)
        forgetSummary(m_services.store->meetingId());
    m_services.store->reset();
    m_road->clearLineVoicePrints();
    if (m_voices)
        m_voices->transcriptReset();
    qCInfo(Log::session) << "transcript reset";
}

// ---- readiness -----------------------------------------------------------------------------------

QList<ReadinessItem> SessionController::readinessItems() const
{
    Readiness::Inputs inputs;
    const auto &auth = m_services.auth->state();
    inputs.signedIn = auth.isSignedIn();
    inputs.email = auth.email();
    if (const auto &me = m_services.account->me()) {
        inputs.planName = m_services.account->planName();
        inputs.secondsRemaining = me->usage.speechSecondsRemaining;
    }
    inputs.pairLabel = m_packs->pairLabel();
    inputs.pack = m_packs->status();
    inputs.captureMeeting = m_services.settings->captureMeeting();
    inputs.captureMic = m_services.settings->captureMic();
    if (const SoundServerStatus *sound = soundServer())
        inputs.soundServerProblem = sound->problem();
    return Readiness::items(inputs);
}

} // namespace daloro
