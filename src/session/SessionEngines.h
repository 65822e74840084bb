#pragma once

#include "audio/AudioCapture.h"
#include "core/AudioSource.h"
#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "speech/FinalUtterance.h"
#include "speech/SpeakerLabeler.h"
#include "speech/SpeechEngine.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class AccountModel;
class AppSettings;
class Connectivity;
class SessionVoices;

// The speech engines of one listening session, one per audio source. It builds each (a recogniser
// over a new capture of its source, with the source's speaker labeller; or the factory's engine in
// tests), passes its reports on tagged with the source, and starts, pauses, resumes and shuts them
// down together. It keeps the sources whose engine is reconnecting or hears only digital silence.
//
// Beside meeting audio, the microphone hears the user: its lines are passed on without a speaker
// label (nor a voice print or an uncertain flag), so that every view shows them as the user's own
// ("Me") rather than numbering the user like the meeting's people; its recogniser then labels by the
// service's tags only and collects no speaker clips. The microphone alone (people in one room)
// keeps its numbered speakers.
//
// Main thread. The engines report on the main thread and their reports are passed on directly, so a
// line is handled by the time the engine's call that finished it goes on (a stop's last lines
// included). The operations are coroutines awaited by the session, one at a time; each holds this
// object through a QPointer across its waits and ends without touching it once it has gone. The
// engines go with this object, before their captures.
class SessionEngines final : public QObject
{
    Q_OBJECT
public:
    // A new capture of a source, not started.
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>(AudioSource)>;
    // The voice labeller of a new engine's source, in place of the voice side's (tests).
    using LabelerFactory = std::function<std::shared_ptr<SpeakerLabeler>(AudioSource)>;
    // Replaces the recognisers this object would build (tests); captures are then not built.
    using EngineFactory = std::function<std::unique_ptr<SpeechEngine>(AudioSource)>;

    // Owned above (the session controller's owner) and outliving this object.
    struct Services
    {
        const AppSettings *settings = nullptr;
        // Whose backend leases the speech streams.
        AccountModel *account = nullptr;
        std::shared_ptr<Clock> clock;
        // The network watch the recognisers' reconnection back-off sleeps on; none: plain sleeps.
        Connectivity *connectivity = nullptr;
        CaptureFactory captures;
        LabelerFactory labelers;
        EngineFactory engineFactory;
        // The voice side: labels each recogniser's voices and takes its speaker clips; none: the
        // service's own speaker tags.
        SessionVoices *voices = nullptr;
    };

    explicit SessionEngines(Services services, QObject *parent = nullptr);
    ~SessionEngines() override;

    [[nodiscard]] int count() const { return int(m_engines.size()); }
    [[nodiscard]] const QSet<AudioSource> &reconnecting() const { return m_reconnecting; }
    [[nodiscard]] const QSet<AudioSource> &silentSources() const { return m_silentSources; }

    // Builds and starts an engine for each source in turn, in `language`, with the settings' active
    // glossary (each term, then its translation) as the vocabulary. Stops at the first engine that
    // fails to start and returns its error; that engine stays listed, so that shutdown() stops it.
    QCoro::Task<std::optional<SpeechEngineError>> start(QList<AudioSource> sources, MeetingLanguage language);
    // Pauses every engine, one after another.
    QCoro::Task<void> pause();
    // Resumes every engine, one after another; stops at the first failure and returns it.
    QCoro::Task<std::optional<SpeechEngineError>> resume();
    // Stops every engine (each delivers its last lines), lets them and their captures go and
    // clears the reconnecting and silent sources.
    QCoro::Task<void> shutdown();

Q_SIGNALS:
    // The live text of `source` changed.
    void liveTextChanged(const QString &text, const std::optional<QString> &speaker,
                         daloro::AudioSource source);
    // The engine of `source` finished an utterance.
    void lineFinished(const daloro::FinalUtterance &utterance, daloro::AudioSource source);
    // The engine of `source` stopped on its own and will not recover.
    void failed(daloro::AudioSource source, const daloro::SpeechEngineError &error);
    // Every report of an engine, changed or not.
    void reconnectingChanged();
    void silentSourcesChanged();

private:
    struct Slot
    {
        AudioSource source;
        // Declared first so that the engine, which reads the capture, goes before it.
        std::unique_ptr<AudioCapture> capture;
        std::unique_ptr<SpeechEngine> engine;
    };

    // `userOnly`: the source hears only the user (the microphone beside meeting audio).
    [[nodiscard]] Slot make(AudioSource source, MeetingLanguage language, bool userOnly);
    [[nodiscard]] std::unique_ptr<SpeechEngine> makeRecogniser(AudioSource source, MeetingLanguage language,
                                                               AudioCapture *capture, bool userOnly);
    void connectEngine(SpeechEngine *engine, AudioSource source, bool userOnly);
    // The engines as they stand, to walk across waits in which the list may change.
    [[nodiscard]] std::vector<SpeechEngine *> enginesNow() const;
    void setSourceFlag(QSet<AudioSource> &set, void (SessionEngines::*changed)(), AudioSource source,
                       bool on);

    Services m_services;
    std::vector<Slot> m_engines;
    QSet<AudioSource> m_reconnecting;
    QSet<AudioSource> m_silentSources;
};

} // namespace daloro
