#include "session/SessionController.h"

#include "assistant/BackendTranslator.h"
#include "assistant/Refiner.h"
#include "auth/AuthError.h"
#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "core/NameMatching.h"
#include "core/Permissions.h"
#include "core/SentenceSplitter.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/ComposerModel.h"
#include "session/SummaryModel.h"
#include "speech/SonioxTranscriber.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace daloro {

namespace {

qint64 millisecondsSince(const Clock &clock, Clock::Duration since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - since).count();
}

} // namespace

SessionController::SessionController(SessionServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.store && m_services.settings && m_services.account && m_services.auth &&
             m_services.clock);
    m_translator = DraftTranslator::create(m_services.settings->sourceLanguage(),
                                           m_services.settings->targetLanguage(), m_services.translation);
    m_lastSpeechAt = m_services.clock->now();
    if (m_services.embedder && m_services.voiceProfiles) {
        SessionVoices::Services voices;
        voices.store = m_services.store;
        voices.settings = m_services.settings;
        voices.profiles = m_services.voiceProfiles;
        voices.embedder = m_services.embedder;
        voices.linePrints = &m_lineVoicePrints;
        voices.meetingRunning = [this] { return m_state.isRunning(); };
        m_voices = std::make_unique<SessionVoices>(std::move(voices));
    }

    AssistantServices assistant;
    assistant.store = m_services.store;
    assistant.settings = m_services.settings;
    assistant.account = m_services.account;
    assistant.archive = m_services.archive;
    assistant.clock = m_services.clock;
    assistant.languages = [this] { return LanguagePair{m_translator->source(), m_translator->target()}; };
    assistant.liveMeeting = [this] { return makeSavedMeeting(); };
    assistant.saveLiveMeeting = [this] { saveToArchive(); };
    m_catchUp = new CatchUpModel(assistant, this);
    m_askedYou = new AskedYouModel(assistant, this);
    m_composer = new ComposerModel(assistant, this);
    m_summaries = new SummaryModel(assistant, this);
}

SessionController::~SessionController()
{
    // Engines stop capturing and sending with their objects; captures go after the engines.
    for (EngineSlot &slot : m_engines)
        slot.engine.reset();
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
            m_listeningSince = QDateTime::currentDateTimeUtc();
    } else if (m_listeningSince) {
        m_listenedBefore += double(m_listeningSince->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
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

void SessionController::setLastRefineError(const std::optional<QString> &error)
{
    if (error == m_lastRefineError)
        return;
    m_lastRefineError = error;
    Q_EMIT lastRefineErrorChanged();
}

void SessionController::setNotice(const std::optional<SessionNotice> &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void SessionController::setPackStatus(const PackStatus &status)
{
    if (status == m_packStatus)
        return;
    m_packStatus = status;
    Q_EMIT translationPackStatusChanged();
}

void SessionController::setDownloadOffer(const std::optional<LanguagePair> &offer)
{
    if (offer == m_downloadOffer)
        return;
    m_downloadOffer = offer;
    Q_EMIT translationDownloadOfferChanged();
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
    inputs.reconnecting = m_reconnecting;
    inputs.notice = m_notice;
    inputs.silentSources = m_silentSources;
    inputs.lowTimeWarning = lowTimeWarning();
    inputs.hasPaidPlan = m_services.account && m_services.account->hasPaidPlan();
    return BannerContent::rule(inputs);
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
        handleHeldFailure();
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
    setLastRefineError(std::nullopt);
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

    auto refreshing = refreshTranslationPack();
    co_await std::move(refreshing);
    if (!self)
        co_return;

    const MeetingLanguage language = m_services.settings->sourceLanguage();
    m_listenedBefore = 0;
    setState(SessionState::preparing(SessionState::Step::connecting));
    if (m_packStatus == TranslationPackStatus::supported)
        prepareTranslationDownload();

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
                                          .arg(englishName(m_translator->source()),
                                               englishName(m_translator->target()), sourceNames.join(u", "))
                                          .arg(m_services.settings->activeGlossary().size());

    setState(SessionState::preparing(SessionState::Step::startingRecognition));
    if (m_voices)
        m_voices->warmUpEmbedder();
    m_services.store->beginRun();
    if (m_voices)
        m_voices->runBegan(m_services.store->run());

    QStringList vocabulary;
    for (const GlossaryEntry &entry : m_services.settings->activeGlossary()) {
        vocabulary.append(entry.term);
        vocabulary.append(entry.translation);
    }

    for (AudioSource source : sources) {
        EngineSlot slot{source, nullptr, nullptr};
        if (m_services.engineFactory) {
            slot.engine = m_services.engineFactory(source);
        } else {
            slot.capture = m_services.captures ? m_services.captures(source) : nullptr;
            slot.engine = makeEngine(language, source, slot.capture.get());
        }
        SpeechEngine *engine = slot.engine.get();
        connectEngine(engine, source);
        // Listed before it starts, so that the failure path stops an engine whose start failed.
        m_engines.push_back(std::move(slot));
        auto starting = engine->start(vocabulary);
        auto started = co_await std::move(starting);
        if (!self)
            co_return;
        if (!started) {
            setLastError(started.error().message());
            setNotice(SessionNotice::fromError(started.error()));
            auto failing = failStart(started.error());
            co_await std::move(failing);
            co_return;
        }
    }

    setState(SessionState::listening());
    startSilenceWatch();
    startUsageWatch();
    startAutosave();
    finishTransition();
}

QCoro::Task<void> SessionController::failStart(std::optional<SpeechEngineError> error)
{
    QPointer<SessionController> self(this);
    auto shutting = shutdownEngines();
    co_await std::move(shutting);
    if (!self)
        co_return;
    m_services.store->endRun();
    setState(SessionState::idle());
    finishTransition();
    if (error)
        accountDeleted(*error);
}

QCoro::Task<void> SessionController::stop()
{
    if (m_busy)
        co_return;
    if (!m_state.isRunning())
        co_return;
    setBusy(true);
    QPointer<SessionController> self(this);
    auto stopping = stopEngines();
    co_await std::move(stopping);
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

QCoro::Task<void> SessionController::pause()
{
    if (m_busy || !m_state.is(SessionState::Kind::listening))
        co_return;
    setBusy(true);
    QPointer<SessionController> self(this);
    setState(SessionState::preparing(SessionState::Step::pausing));
    // The autosave keeps running: a paused meeting is still saved.
    m_silenceWatch.reset();
    m_usageWatch.reset();
    Q_EMIT watchesChanged();
    const std::vector<SpeechEngine *> engines = enginesNow();
    for (SpeechEngine *engine : engines) {
        auto pausing = engine->pause();
        co_await std::move(pausing);
        if (!self)
            co_return;
    }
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
    const std::vector<SpeechEngine *> engines = enginesNow();
    for (SpeechEngine *engine : engines) {
        auto resuming = engine->resume();
        auto resumed = co_await std::move(resuming);
        if (!self)
            co_return;
        if (!resumed) {
            setLastError(QCoreApplication::translate("SessionController", "Couldn't resume: %1")
                             .arg(resumed.error().message()));
            setNotice(SessionNotice::fromError(resumed.error()));
            setState(SessionState::paused());
            // Every engine stops, the ones resumed before included; whatever else failed meanwhile
            // is moot.
            m_heldFailure.reset();
            auto stopping = stopEngines();
            co_await std::move(stopping);
            if (!self)
                co_return;
            finishTransition();
            auto loading = m_services.account->load();
            co_await std::move(loading);
            co_return;
        }
    }
    setState(SessionState::listening());
    startSilenceWatch();
    startUsageWatch();
    startAutosave();
    finishTransition();
}

std::vector<SpeechEngine *> SessionController::enginesNow() const
{
    std::vector<SpeechEngine *> engines;
    for (const EngineSlot &slot : m_engines)
        engines.push_back(slot.engine.get());
    return engines;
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
                self->handleEngineError(source, error);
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

void SessionController::setSourceFlag(QSet<AudioSource> &set, void (SessionController::*changed)(),
                                      AudioSource source, bool on)
{
    if (on)
        set.insert(source);
    else
        set.remove(source);
    // Every report is told, changed or not.
    Q_EMIT(this->*changed)();
}

QCoro::Task<void> SessionController::shutdownEngines()
{
    QPointer<SessionController> self(this);
    m_liveLoops.clear();
    m_pendingLive.clear();
    cancelWatches();
    m_heldFailure.reset();

    const std::vector<SpeechEngine *> engines = enginesNow();
    for (SpeechEngine *engine : engines) {
        auto stopping = engine->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    std::vector<EngineSlot> gone = std::move(m_engines);
    m_engines.clear();
    for (EngineSlot &slot : gone) {
        // Later: an engine may still be unwinding the call that just returned.
        slot.engine.release()->deleteLater();
        if (slot.capture)
            slot.capture.release()->deleteLater();
    }
    m_reconnecting.clear();
    Q_EMIT reconnectingChanged();
    m_silentSources.clear();
    Q_EMIT silentSourcesChanged();
}

void SessionController::connectEngine(SpeechEngine *engine, AudioSource source)
{
    // Direct: the engine reports on the main thread, and a line must be in the store when the
    // engine's stop returns.
    connect(engine, &SpeechEngine::liveTextChanged, this,
            [this, source](const QString &text, const std::optional<QString> &speaker) {
                handleLive(text, speaker, source);
            });
    connect(engine, &SpeechEngine::lineFinished, this,
            [this, source](const FinalUtterance &utterance) { handleFinal(utterance, source); });
    connect(engine, &SpeechEngine::failed, this,
            [this, source](const SpeechEngineError &error) { engineFailed(source, error); });
    connect(engine, &SpeechEngine::reconnectingChanged, this, [this, source](bool on) {
        setSourceFlag(m_reconnecting, &SessionController::reconnectingChanged, source, on);
    });
    connect(engine, &SpeechEngine::silentInputChanged, this, [this, source](bool on) {
        setSourceFlag(m_silentSources, &SessionController::silentSourcesChanged, source, on);
    });
}

std::unique_ptr<SpeechEngine> SessionController::makeEngine(MeetingLanguage language, AudioSource source,
                                                            AudioCapture *capture)
{
    SonioxTranscriber::Configuration configuration;
    configuration.keys = std::make_shared<BackendClient>(m_services.account->backend());
    configuration.language = language;
    configuration.notes = m_services.settings->meetingNotes();
    configuration.clock = m_services.clock;
    configuration.connectivity = m_services.connectivity;
    std::shared_ptr<SpeakerLabeler> labeler;
    if (m_services.labelers)
        labeler = m_services.labelers(source);
    else if (m_voices)
        labeler = m_voices->makeLabeler(source);
    else
        labeler = std::make_shared<ServiceSpeakerLabeler>();
    auto engine =
        std::make_unique<SonioxTranscriber>(source, capture, std::move(configuration), std::move(labeler));
    connect(engine.get(), &SonioxTranscriber::speakerClipCollected, this,
            [this, source](const QString &label, const std::vector<float> &samples) {
                if (m_voices)
                    m_voices->handleSpeakerClip(source, label, samples);
            });
    return engine;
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
    m_lineVoicePrints.clear();
    Q_EMIT lineVoicePrintsChanged();
    if (m_voices)
        m_voices->transcriptReset();
    qCInfo(Log::session) << "transcript reset";
}

// ---- the line road -------------------------------------------------------------------------------

void SessionController::handleLive(const QString &text, const std::optional<QString> &speaker,
                                   AudioSource source)
{
    const QString live = lastSentences(text, 2);
    m_services.store->setLiveText(live, speaker, source);
    const QString trimmed = live.trimmed();
    if (trimmed.isEmpty()) {
        m_pendingLive.remove(source);
        return;
    }
    m_lastSpeechAt = m_services.clock->now();
    m_pendingLive.insert(source, trimmed);
    if (m_liveLoops.contains(source))
        return;
    const quint64 generation = ++m_generation;
    m_liveLoops.insert(source, generation);
    liveTranslationLoop(source, generation);
}

QCoro::Task<void> SessionController::liveTranslationLoop(AudioSource source, quint64 generation)
{
    QPointer<SessionController> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto pauseLength = m_services.timings.liveTranslationPause;
    while (self) {
        if (!m_pendingLive.contains(source))
            break;
        const QString text = m_pendingLive.take(source);
        if (m_liveLoops.value(source) != generation)
            break; // cancelled: the text goes with the loop
        const std::shared_ptr<DraftTranslator> translator = m_translator;
        auto translating = translator->translate(text);
        const auto translation = co_await std::move(translating);
        if (!self)
            co_return;
        if (translation)
            m_services.store->setLiveTranslation(*translation, source);
        auto pausing = waitForWatch(clock, pauseLength, self, [this, source, generation] {
            return m_liveLoops.value(source) == generation;
        });
        if (!co_await std::move(pausing))
            break;
    }
    if (self && m_liveLoops.value(source) == generation)
        m_liveLoops.remove(source);
}

void SessionController::handleFinal(const FinalUtterance &utterance, AudioSource source)
{
    TranscriptStore &store = *m_services.store;
    m_lastSpeechAt = m_services.clock->now();
    m_pendingLive.remove(source);
    store.clearLive(source);

    std::optional<QString> speaker;
    if (utterance.speaker)
        speaker = store.followAliases(source, *utterance.speaker, store.run());

    const bool onDeviceOnly = m_services.settings->onDeviceOnly();
    // The user's own lines never mention them.
    const QStringList names = source != AudioSource::me ? m_services.settings->nameVariants() : QStringList();
    for (const QString &piece : splitSentences(utterance.text)) {
        const bool mentions = std::any_of(names.cbegin(), names.cend(), [&piece](const QString &name) {
            return textMentionsName(piece, name);
        });
        Segment line;
        line.id = QUuid::createUuid();
        line.source = source;
        line.speaker = speaker;
        line.run = store.run();
        line.original = piece;
        line.timestamp = QDateTime::currentDateTimeUtc();
        line.status = onDeviceOnly ? SegmentStatus::draft() : SegmentStatus::refining();
        line.mentionsUser = mentions;
        line.speakerUncertain = utterance.speakerUncertain;
        store.append(line);
        if (utterance.voicePrint) {
            m_lineVoicePrints.insert(line.id, *utterance.voicePrint);
            Q_EMIT lineVoicePrintsChanged();
        }
        if (mentions) {
            qCInfo(Log::session).noquote()
                << QStringLiteral("[%1] your name was mentioned").arg(logTag(source));
            playAlertSound();
        }
        instantTranslation(piece, source, line.id);
        if (!onDeviceOnly)
            requestEnhancedTranslation(line);
    }

    if (utterance.voicePrint && speaker && m_voices) {
        const SpeakerKey key{source, *speaker, store.run()};
        if (!store.recognizedSpeakers().contains(key) && !store.isNamedByUser(key)) {
            if (const auto print = m_voices->voicePrint(key))
                m_voices->matchSavedVoices(key, *print);
        }
    }
}

QCoro::Task<void> SessionController::instantTranslation(QString piece, AudioSource source, QUuid segmentId)
{
    QPointer<SessionController> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const std::shared_ptr<DraftTranslator> translator = m_translator;
    const auto started = clock->now();
    auto translating = translator->translate(piece);
    const auto translation = co_await std::move(translating);
    if (!translation) {
        qCInfo(Log::translate).noquote()
            << QStringLiteral("[%1] no instant translation (translation pack missing?)").arg(logTag(source));
        co_return;
    }
    qCInfo(Log::translate).noquote() << QStringLiteral("[%1] instant (%2 ms): %3")
                                            .arg(logTag(source))
                                            .arg(millisecondsSince(*clock, started))
                                            .arg(Log::redact(*translation));
    if (self)
        m_services.store->setDraftTranslation(segmentId, *translation);
}

void SessionController::requestEnhancedTranslation(const Segment &line)
{
    const TranscriptStore &store = *m_services.store;
    const QString label =
        store.speakerLabel(line.source, line.speaker, line.run).value_or(logTag(line.source));
    enhancedTranslation(line, label, store.contextLines(line.id, 10));
}

QCoro::Task<void> SessionController::enhancedTranslation(Segment line, QString label,
                                                         QList<ContextPair> recent)
{
    QPointer<SessionController> self(this);
    const AppSettings &settings = *m_services.settings;
    TranslationContext context;
    context.source = m_translator->source();
    context.target = m_translator->target();
    context.recent = std::move(recent);
    context.glossary = settings.activeGlossary();
    context.meetingNotes = settings.meetingNotes();
    context.userNames = settings.nameVariants();
    context.explainSubtext = settings.explainSubtext();

    const Refiner refiner{std::make_shared<BackendTranslator>(m_services.account->backend()),
                          m_services.clock, m_services.timings.refineLimit};
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto started = clock->now();
    auto refining = refiner.refine(line.original, label, context);
    const auto refined = co_await std::move(refining);
    const qint64 elapsed = millisecondsSince(*clock, started);
    if (!refined) {
        const QString why = refined.error().message();
        qCCritical(Log::translate).noquote()
            << QStringLiteral("[%1] enhanced translation failed after %2 ms: %3")
                   .arg(label)
                   .arg(elapsed)
                   .arg(why);
        if (!self)
            co_return;
        m_services.store->setStatus(line.id, SegmentStatus::failed(why));
        setLastRefineError(why);
        co_return;
    }
    qCInfo(Log::translate).noquote() << QStringLiteral("[%1] enhanced (%2 ms): %3")
                                            .arg(label)
                                            .arg(elapsed)
                                            .arg(Log::redact(refined->translation));
    if (refined->note)
        qCInfo(Log::translate).noquote()
            << QStringLiteral("[%1] nuance: %2").arg(label, Log::redact(*refined->note));
    if (!self)
        co_return;

    TranscriptStore &store = *m_services.store;
    store.applyRefined(line.id, *refined);
    bool named = false;
    for (const QString &name : m_services.settings->nameVariants()) {
        if (textMentionsName(refined->translation, name)) {
            named = true;
            store.markMentioned(line.id);
            break;
        }
    }
    const bool fromMeeting = line.source != AudioSource::me;
    if ((named || refined->toUser) && fromMeeting && !line.mentionsUser) {
        qCInfo(Log::session).noquote() << QStringLiteral("[%1] %2").arg(
            label,
            refined->toUser ? QStringLiteral("addressed to you") : QStringLiteral("your name was mentioned"));
        playAlertSound();
    }
    if (refined->toUser && fromMeeting)
        m_askedYou->suggestReplies(line.id);
    setLastRefineError(std::nullopt);
}

void SessionController::playAlertSound()
{
    if (!m_services.settings->alertSound())
        return;
    const auto now = m_services.clock->now();
    if (m_lastAlertSound && now - *m_lastAlertSound < m_services.timings.alertSpacing)
        return;
    m_lastAlertSound = now;
    if (m_services.playAlert)
        m_services.playAlert();
}

// ---- the watches ---------------------------------------------------------------------------------

QCoro::Task<bool> SessionController::waitForWatch(std::shared_ptr<Clock> clock,
                                                  std::chrono::milliseconds period,
                                                  QPointer<SessionController> self,
                                                  std::function<bool()> current)
{
    const auto deadline = clock->now() + period;
    while (self && current() && clock->now() < deadline) {
        auto waiting = waitForSignal(*clock, deadline, self.data(), &SessionController::watchesChanged);
        co_await std::move(waiting);
    }
    co_return self &&current();
}

void SessionController::cancelWatches()
{
    m_silenceWatch.reset();
    m_usageWatch.reset();
    m_autosave.reset();
    Q_EMIT watchesChanged();
}

void SessionController::startSilenceWatch()
{
    m_lastSpeechAt = m_services.clock->now();
    m_silenceWatch = ++m_generation;
    Q_EMIT watchesChanged();
    silenceWatchLoop(*m_silenceWatch);
}

void SessionController::startUsageWatch()
{
    m_usageWatch = ++m_generation;
    Q_EMIT watchesChanged();
    usageWatchLoop(*m_usageWatch);
}

void SessionController::startAutosave()
{
    m_autosave = ++m_generation;
    Q_EMIT watchesChanged();
    autosaveLoop(*m_autosave);
}

QCoro::Task<void> SessionController::autosaveLoop(quint64 generation)
{
    QPointer<SessionController> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto period = m_services.timings.autosave;
    for (;;) {
        auto waiting =
            waitForWatch(clock, period, self, [this, generation] { return m_autosave == generation; });
        if (!co_await std::move(waiting))
            co_return;
        if (!m_state.isRunning())
            co_return;
        saveToArchive();
    }
}

QCoro::Task<void> SessionController::silenceWatchLoop(quint64 generation)
{
    QPointer<SessionController> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto period = m_services.timings.silenceCheck;
    for (;;) {
        auto waiting =
            waitForWatch(clock, period, self, [this, generation] { return m_silenceWatch == generation; });
        if (!co_await std::move(waiting))
            co_return;
        if (!m_state.is(SessionState::Kind::listening))
            co_return;
        const int minutes = m_services.settings->autoStopMinutes();
        if (minutes <= 0)
            continue;
        if (clock->now() - m_lastSpeechAt < std::chrono::minutes(minutes))
            continue;
        qCInfo(Log::session).noquote() << QStringLiteral("no speech for %1 min: stopping").arg(minutes);
        // Cleared before the stop, which cancels the watches it finds: not this one, which ends here.
        m_silenceWatch.reset();
        //: Shown when listening stopped by itself after a silence
        setNotice(SessionNotice{
            QCoreApplication::translate("SessionController", "Stopped after %1 min without speech")
                .arg(minutes),
            SessionNotice::Kind::info});
        auto stopping = stop();
        co_await std::move(stopping);
        co_return;
    }
}

QCoro::Task<void> SessionController::usageWatchLoop(quint64 generation)
{
    QPointer<SessionController> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto period = m_services.timings.usageReload;
    for (;;) {
        auto waiting =
            waitForWatch(clock, period, self, [this, generation] { return m_usageWatch == generation; });
        if (!co_await std::move(waiting))
            co_return;
        if (!m_state.is(SessionState::Kind::listening))
            co_return;
        auto loading = m_services.account->load();
        co_await std::move(loading);
        if (!self || m_usageWatch != generation)
            co_return;
    }
}

// ---- translation packs ---------------------------------------------------------------------------

QString SessionController::languagePairLabel() const
{
    const QLocale locale = uiLocale();
    //: A language pair: from → into
    return QCoreApplication::translate("SessionController", "%1 → %2")
        .arg(capitalizedFirst(displayName(m_translator->source()), locale),
             capitalizedFirst(displayName(m_translator->target()), locale));
}

QCoro::Task<void> SessionController::refreshTranslationPack()
{
    QPointer<SessionController> self(this);
    const AppSettings &settings = *m_services.settings;
    if (m_state.is(SessionState::Kind::idle) && (settings.sourceLanguage() != m_translator->source() ||
                                                 settings.targetLanguage() != m_translator->target())) {
        m_translator->resetSession();
        m_translator = DraftTranslator::create(settings.sourceLanguage(), settings.targetLanguage(),
                                               m_services.translation);
        Q_EMIT draftTranslatorChanged();
    }
    auto checking = checkTranslationPack();
    co_await std::move(checking);
    if (!self)
        co_return;
    // The pair's pipeline loads now, while a session prepares or once a new pair took effect, rather
    // than when the first line needs it.
    if (m_packStatus == TranslationPackStatus::installed)
        m_translator->prepare();
}

QCoro::Task<void> SessionController::checkTranslationPack()
{
    QPointer<SessionController> self(this);
    const MeetingLanguage source = m_translator->source();
    const MeetingLanguage target = m_translator->target();
    TranslationPackStatus status = TranslationPackStatus::unsupported;
    if (const std::shared_ptr<TranslationEngine> engine = m_services.translation) {
        auto asking = engine->packStatus(source, target);
        status = co_await std::move(asking);
        if (!self)
            co_return;
    }
    setPackStatus(status);
    QString text;
    switch (status) {
    case TranslationPackStatus::installed:
        text = QStringLiteral("installed");
        break;
    case TranslationPackStatus::supported:
        text = QStringLiteral("not downloaded (instant translation off until it is)");
        break;
    case TranslationPackStatus::unsupported:
        text = QStringLiteral("unsupported");
        break;
    }
    qCInfo(Log::translate).noquote()
        << QStringLiteral("%1→%2 translation pack: %3").arg(toString(source), toString(target), text);
}

void SessionController::prepareTranslationDownload()
{
    setDownloadOffer(LanguagePair{m_translator->source(), m_translator->target()});
}

QCoro::Task<void> SessionController::downloadTranslationPack()
{
    QPointer<SessionController> self(this);
    const MeetingLanguage source = m_translator->source();
    const MeetingLanguage target = m_translator->target();
    std::optional<QString> failure;
    if (const std::shared_ptr<TranslationEngine> engine = m_services.translation) {
        auto installing = engine->installPack(source, target);
        const auto installed = co_await std::move(installing);
        if (!self)
            co_return;
        if (!installed)
            failure = installed.error().message();
    } else {
        failure = TranslationPackError::unsupportedPair().message();
    }
    if (failure) {
        //: First argument: a language pair such as “Japanese → English”
        setLastError(
            QCoreApplication::translate("SessionController", "Couldn't download the %1 translation pack: %2")
                .arg(languagePairLabel(), *failure));
    }
    setDownloadOffer(std::nullopt);
    m_translator->resetSession();
    auto checking = checkTranslationPack();
    co_await std::move(checking);
}

// ---- readiness -----------------------------------------------------------------------------------

QList<ReadinessItem> SessionController::readinessItems() const
{
    using Status = ReadinessItem::Status;
    QList<ReadinessItem> items;

    const auto &auth = m_services.auth->state();
    if (!auth.isSignedIn()) {
        items.append(
            {QStringLiteral("account"), QCoreApplication::translate("SessionController", "Account"),
             QCoreApplication::translate("SessionController", "Sign in with Google or email to start"),
             Status::missing});
    } else if (const auto &me = m_services.account->me()) {
        //: Setup checklist item: the account
        const QString title = QCoreApplication::translate("SessionController", "Signed in");
        //: Email · plan name, meeting time left (e.g. “25 min”)
        const QString detail = QCoreApplication::translate("SessionController", "%1 · %2, %3 left")
                                   .arg(auth.email(), m_services.account->planName(),
                                        formatMinutes(me->usage.speechSecondsRemaining));
        items.append({QStringLiteral("account"), title, detail, Status::ready});
    } else {
        //: Setup checklist item: the account
        items.append({QStringLiteral("account"),
                      QCoreApplication::translate("SessionController", "Signed in"), auth.email(),
                      Status::ready});
    }

    //: The argument is a language pair such as “Japanese → English”
    const QString packTitle =
        QCoreApplication::translate("SessionController", "%1 translation pack").arg(languagePairLabel());
    if (!m_packStatus) {
        //: Translation pack status
        items.append({QStringLiteral("pack"), packTitle,
                      QCoreApplication::translate("SessionController", "Checking…"), Status::checking});
    } else {
        switch (*m_packStatus) {
        case TranslationPackStatus::installed:
            //: Translation pack status
            items.append({QStringLiteral("pack"), packTitle,
                          QCoreApplication::translate("SessionController", "Installed"), Status::ready});
            break;
        case TranslationPackStatus::supported:
            items.append({QStringLiteral("pack"), packTitle,
                          QCoreApplication::translate(
                              "SessionController", "Not downloaded: instant translation is off until it is"),
                          Status::optional});
            break;
        case TranslationPackStatus::unsupported:
            items.append({QStringLiteral("pack"), packTitle,
                          QCoreApplication::translate(
                              "SessionController", "Not available for this pair: instant translation is off"),
                          Status::optional});
            break;
        }
    }

    const bool meeting = m_services.settings->captureMeeting();
    const bool mic = m_services.settings->captureMic();
    QString audio;
    if (meeting && mic)
        audio = QCoreApplication::translate("SessionController", "Meeting audio and Microphone");
    else if (meeting)
        audio = QCoreApplication::translate("SessionController", "Meeting audio");
    else if (mic)
        audio = QCoreApplication::translate("SessionController", "Microphone");
    if (audio.isEmpty()) {
        items.append({QStringLiteral("audio"),
                      QCoreApplication::translate("SessionController", "Audio source"),
                      QCoreApplication::translate("SessionController",
                                                  "Turn on Meeting audio or Microphone in the toolbar"),
                      Status::missing});
    } else {
        items.append({QStringLiteral("audio"),
                      QCoreApplication::translate("SessionController", "Audio source"), audio,
                      Status::ready});
    }
    return items;
}

// ---- the live meeting ----------------------------------------------------------------------------

std::optional<SavedMeeting> SessionController::makeSavedMeeting() const
{
    const TranscriptStore &store = *m_services.store;
    const QList<Segment> &segments = store.segments();
    if (segments.isEmpty())
        return std::nullopt;
    SavedMeeting meeting;
    meeting.id = store.meetingId();
    meeting.title = store.meetingTitle();
    meeting.start = store.sessionStart().value_or(segments.first().timestamp);
    meeting.end = store.sessionEnd().value_or(segments.last().timestamp);
    meeting.sourceLanguage = m_translator->source();
    meeting.targetLanguage = m_translator->target();
    meeting.lines.reserve(segments.size());
    for (const Segment &segment : segments) {
        SavedMeeting::Line line;
        line.timestamp = segment.timestamp;
        line.source = segment.source;
        line.speaker =
            store.speakerName(segment.source, segment.speaker, segment.run).value_or(label(segment.source));
        line.original = segment.original;
        line.translation = segment.shownTranslation();
        line.note = segment.note;
        line.toUser = segment.toUser;
        line.mentionsUser = segment.mentionsUser;
        if (segment.bookmarked)
            line.bookmarked = true;
        meeting.lines.append(std::move(line));
    }
    meeting.summary = currentMeetingSummary();
    return meeting;
}

void SessionController::saveToArchive()
{
    if (!m_services.settings->saveTranscripts() || !m_services.archive)
        return;
    if (const auto meeting = makeSavedMeeting())
        m_services.archive->saveLive(*meeting);
}

std::optional<MeetingSummary> SessionController::currentMeetingSummary() const
{
    const QUuid id = m_services.store->meetingId();
    // A summary stored earlier outlives a new request that is loading or has failed.
    if (const auto state = m_summaries->entry(id); state && state->kind == SummaryState::Kind::ready)
        return state->summary;
    if (!m_services.archive)
        return std::nullopt;
    // Only a meeting with a summary is loaded whole; the live one is held in memory anyway.
    if (const auto header = m_services.archive->header(id); !header || !header->hasSummary)
        return std::nullopt;
    const auto meeting = m_services.archive->loadMeeting(id);
    return meeting ? meeting->summary : std::nullopt;
}

void SessionController::offerSummary()
{
    if (m_services.settings->onDeviceOnly())
        return;
    const auto meeting = makeSavedMeeting();
    if (!meeting)
        return;
    const qsizetype lines = meeting->lines.size();
    if (lines <= 3)
        return;
    // Not while one is being made, nor when the one there covers every line.
    if (const auto state = m_summaries->summaryState(*meeting)) {
        if (state->kind == SummaryState::Kind::loading)
            return;
        if (state->kind == SummaryState::Kind::ready && state->summary.lineCount.value_or(0) >= lines)
            return;
    }
    ++m_summaryOffers;
    Q_EMIT summaryOffersChanged();
}

void SessionController::forgetSummary(const QUuid &meetingId)
{
    m_summaries->forget(meetingId);
}

void SessionController::renameMeeting(const QString &title)
{
    const QString trimmed = title.trimmed();
    m_services.store->setMeetingTitle(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    saveToArchive();
}

} // namespace daloro
