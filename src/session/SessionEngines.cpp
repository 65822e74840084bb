/*
 * Turns a list of audio sources into running speech engines and relays what they report. start()
 * takes each source through make() and connectEngine() into the slot list before its engine
 * starts; pause(), resume() and shutdown() walk a snapshot of that list, awaiting one engine at a
 * time. Reports return through the lambdas of connectEngine(), which add the source and strip the
 * speaker where only the user is heard. A failed start() or resume() leaves the engines listed,
 * and shutdown() is what stops and releases them.
 */
#include "session/SessionEngines.h"

#include "backend/AccountModel.h"
#include "backend/BackendClient.h"
#include "core/AppSettings.h"
#include "session/SessionVoices.h"
#include "speech/SonioxTranscriber.h"

#include <QPointer>

namespace daloro {

SessionEngines::SessionEngines(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Without an engine factory, makeRecogniser() dereferences the account and hands on the clock,
    // so both are needed then.
    Q_ASSERT(m_services.settings && (m_services.engineFactory || (m_services.account && m_services.clock)));
}

SessionEngines::~SessionEngines()
{
    // Engines stop capturing and sending with their objects; captures go after the engines.
    for (Slot &slot : m_engines)
        slot.engine.reset();
}

QCoro::Task<std::optional<SpeechEngineError>> SessionEngines::start(QList<AudioSource> sources,
                                                                    MeetingLanguage language)
{
    QPointer<SessionEngines> self(this);
    QStringList vocabulary;
    for (const GlossaryEntry &entry : m_services.settings->activeGlossary()) {
        vocabulary.append(entry.term);
        vocabulary.append(entry.translation);
    }
    // Taken from the whole list before the loop, so order does not matter: {me, meeting} and
    // {meeting, me} both make the microphone user-only, {me} alone does not.
    const bool meetingAudio = sources.contains(AudioSource::meeting);
    for (AudioSource source : sources) {
        const bool userOnly = source == AudioSource::me && meetingAudio;
        Slot slot = make(source, language, userOnly);
        // Taken before the slot is moved into the list; the engine itself stays where it is, so
        // the pointer holds when the vector grows.
        SpeechEngine *engine = slot.engine.get();
        // Connected before the start, so that a report made while it is still awaited is passed
        // on.
        connectEngine(engine, source, userOnly);
        // Listed before it starts, so that a shutdown stops an engine whose start failed.
        m_engines.push_back(std::move(slot));
        auto starting = engine->start(vocabulary);
        auto started = co_await std::move(starting);
        // This empty result reads like success, so the caller has to check its own pointer as
        // well.
        if (!self)
            co_return std::nullopt;
        // Engines started earlier keep running, and those of the later sources are never built.
        if (!started)
            co_return started.error();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SessionEngines::pause()
{
    QPointer<SessionEngines> self(this);
    // The snapshot holds bare pointers, so no shutdown() may run during this walk: it would delete
    // the engines still to be visited.
    const std::vector<SpeechEngine *> engines = enginesNow();
    for (SpeechEngine *engine : engines) {
        auto pausing = engine->pause();
        co_await std::move(pausing);
        if (!self)
            co_return;
    }
}

QCoro::Task<std::optional<SpeechEngineError>> SessionEngines::resume()
{
    QPointer<SessionEngines> self(this);
    const std::vector<SpeechEngine *> engines = enginesNow();
    for (SpeechEngine *engine : engines) {
        auto resuming = engine->resume();
        auto resumed = co_await std::move(resuming);
        if (!self)
            co_return std::nullopt;
        // With two engines, a failure of the first leaves the second untouched, and a failure of
        // the second leaves the first resumed.
        if (!resumed)
            co_return resumed.error();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SessionEngines::shutdown()
{
    QPointer<SessionEngines> self(this);
    const std::vector<SpeechEngine *> engines = enginesNow();
    for (SpeechEngine *engine : engines) {
        auto stopping = engine->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // The list stays full during the stops, so count() falls to 0 only here, before the two
    // signals below.
    std::vector<Slot> gone = std::move(m_engines);
    m_engines.clear();
    for (Slot &slot : gone) {
        // Later: an engine may still be unwinding the call that just returned.
        slot.engine.release()->deleteLater();
        // Null when the engine came from the factory. Qt handles a thread's posted deletions in
        // order, so the engine still goes before its capture.
        if (slot.capture)
            slot.capture.release()->deleteLater();
    }
    // Cleared after the stops, during which an engine may still report either flag. Both signals
    // are sent even if the sets were already empty.
    m_reconnecting.clear();
    Q_EMIT reconnectingChanged();
    m_silentSources.clear();
    Q_EMIT silentSourcesChanged();
}

SessionEngines::Slot SessionEngines::make(AudioSource source, MeetingLanguage language, bool userOnly)
{
    Slot slot{source, nullptr, nullptr};
    if (m_services.engineFactory) {
        slot.engine = m_services.engineFactory(source);
    } else {
        slot.capture = m_services.captures ? m_services.captures(source) : nullptr;
        slot.engine = makeRecogniser(source, language, slot.capture.get(), userOnly);
    }
    return slot;
}

std::unique_ptr<SpeechEngine> SessionEngines::makeRecogniser(AudioSource source, MeetingLanguage language,
                                                             AudioCapture *capture, bool userOnly)
{
    SonioxTranscriber::Configuration configuration;
    configuration.keys = std::make_shared<BackendClient>(m_services.account->backend());
    configuration.language = language;
    configuration.notes = m_services.settings->meetingNotes();
    configuration.clock = m_services.clock;
    configuration.connectivity = m_services.connectivity;
    // The user's own voice is neither told apart nor matched against saved voices: its labels are
    // dropped (connectEngine), so no voice print is made for them.
    std::shared_ptr<SpeakerLabeler> labeler;
    // The order decides: a user-only microphone gets the service's labeller even when a labeller
    // factory or a voice side is set.
    if (userOnly)
        labeler = std::make_shared<ServiceSpeakerLabeler>();
    else if (m_services.labelers)
        labeler = m_services.labelers(source);
    else if (m_services.voices)
        labeler = m_services.voices->makeLabeler(source);
    else
        labeler = std::make_shared<ServiceSpeakerLabeler>();
    auto engine =
        std::make_unique<SonioxTranscriber>(source, capture, std::move(configuration), std::move(labeler));
    // The voice side is the connection's context object, so Qt drops the connection if it goes
    // before the engine.
    if (SessionVoices *voices = m_services.voices; voices && !userOnly) {
        connect(engine.get(), &SonioxTranscriber::speakerClipCollected, voices,
                [voices, source](const QString &label, const std::vector<float> &samples) {
                    voices->handleSpeakerClip(source, label, samples);
                });
    }
    return engine;
}

// Qt's default connection calls directly only when the signal is emitted in the receiver's thread;
// from another thread a stop's last line would be queued and arrive after the stop returned.
void SessionEngines::connectEngine(SpeechEngine *engine, AudioSource source, bool userOnly)
{
    // Direct: the engine reports on the main thread, and a line must be handled when the engine's
    // stop returns.
    connect(engine, &SpeechEngine::liveTextChanged, this,
            [this, source, userOnly](const QString &text, const std::optional<QString> &speaker) {
                Q_EMIT liveTextChanged(text, userOnly ? std::nullopt : speaker, source);
            });
    connect(
        engine, &SpeechEngine::lineFinished, this, [this, source, userOnly](const FinalUtterance &utterance) {
            if (!userOnly) {
                Q_EMIT lineFinished(utterance, source);
                return;
            }
            // Rebuilt field by field: a line labelled "2" leaves with its text alone. A field
            // added to FinalUtterance is lost here unless it is copied too.
            Q_EMIT lineFinished(FinalUtterance{utterance.text, std::nullopt, std::nullopt, false}, source);
        });
    // The failed engine stays listed and the others run on until the owner of this object acts.
    connect(engine, &SpeechEngine::failed, this,
            [this, source](const SpeechEngineError &error) { Q_EMIT failed(source, error); });
    connect(engine, &SpeechEngine::reconnectingChanged, this, [this, source](bool on) {
        setSourceFlag(m_reconnecting, &SessionEngines::reconnectingChanged, source, on);
    });
    connect(engine, &SpeechEngine::silentInputChanged, this, [this, source](bool on) {
        setSourceFlag(m_silentSources, &SessionEngines::silentSourcesChanged, source, on);
    });
}

std::vector<SpeechEngine *> SessionEngines::enginesNow() const
{
    std::vector<SpeechEngine *> engines;
    for (const Slot &slot : m_engines)
        engines.push_back(slot.engine.get());
    return engines;
}

void SessionEngines::setSourceFlag(QSet<AudioSource> &set, void (SessionEngines::*changed)(),
                                   AudioSource source, bool on)
{
    // Repeats are harmless to the set: reports of on, on, off leave it with the source, the same,
    // then without it, and send three signals.
    if (on)
        set.insert(source);
    else
        set.remove(source);
    // Every report is told, changed or not.
    Q_EMIT(this->*changed)();
}

} // namespace daloro
