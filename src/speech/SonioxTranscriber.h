#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioMeter.h"
#include "audio/AudioRingBuffer.h"
#include "audio/AudioSeams.h"
#include "audio/VoiceSampleAccumulator.h"
#include "backend/SpeechKeyProvider.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/MeetingLanguage.h"
#include "speech/ChunkQueue.h"
#include "speech/ReconnectPolicy.h"
#include "speech/SonioxTokenAssembler.h"
#include "speech/SpeakerLabeler.h"
#include "speech/SpeechEngine.h"
#include "speech/WebSocketSession.h"

#include <QPointer>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <variant>

namespace daloro {

// Every period, limit and delay of the recogniser. The defaults are the product's; tests shorten
// them instead of waiting.
struct SonioxTimings
{
    using ms = std::chrono::milliseconds;
    ms monitorPeriod{5000};    // audio health, keepalive and stall checks
    ms keepaliveAfter{5000};   // no audio for this long: send a keepalive
    ms stallAfter{15000};      // no reply for longer than this...
    ms stallRecentAudio{5000}; // ...although audio went out less than this ago: stalled
    ms silenceReport{20000};   // digital silence for this long is reported
    ms finishWait{5000};       // wait for the service's finished reply at a teardown
    ReconnectPolicy::Delays backoff{ms(0), ms(1000), ms(2000), ms(4000), ms(8000), ms(15000), ms(30000)};
    ms reconnectDeadline{180000}; // no attempt starts after a failed one once this has passed
    // A new connection must give a non-error reply within this, or, when no audio went out to be
    // answered, stay up without an error for this long.
    ms confirmWait{15000};
    // A loss sooner than this after a recovery continues that reconnection: its attempt count and
    // deadline hold, so a service that answers once and then fails is not retried without delay.
    ms stableAfter{15000};
    ms handshakeTimeout{WebSocketSession::kHandshakeTimeout};
    ms heartbeatUnit{1000}; // one of the grant's heartbeat "seconds"
};

// The streaming recogniser of one audio source: leases a stream from the backend, streams the
// source's audio to the speech service over a WebSocket, turns the replies into live text and
// finished lines, labels each line's speaker from the line's own audio, and keeps the stream alive
// through drops, stalls and lease renewals.
//
// Main thread. The capture hands buffers over on its own thread: they are converted, metered,
// kept and cut into frames there, under the short locks of those objects, and queued for the
// sender, which writes them to the socket on the main thread one at a time, each after the last
// has left the process.
class SonioxTranscriber final : public SpeechEngine
{
    Q_OBJECT
public:
    struct Configuration
    {
        std::shared_ptr<SpeechKeyProvider> keys;
        // The meeting's language, fixed when listening starts: the start message's language hint
        // and context.
        MeetingLanguage language = MeetingLanguage::english;
        QString notes;
        // The continuous clock; a SystemClock of the recogniser's own when absent.
        std::shared_ptr<const Clock> clock;
        // The network's reachability, owned above the recogniser: a reconnection backing off while
        // the network is gone tries again as soon as it returns. Optional.
        Connectivity *connectivity = nullptr;
        SonioxTimings timings;
    };

    SonioxTranscriber(AudioSource source, AudioCapture *capture, Configuration configuration,
                      std::shared_ptr<SpeakerLabeler> labeler, QObject *parent = nullptr);
    ~SonioxTranscriber() override;

    [[nodiscard]] AudioSource source() const override { return m_source; }

    QCoro::Task<Result<void, SpeechEngineError>> start(QStringList vocabulary) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<Result<void, SpeechEngineError>> resume() override;
    QCoro::Task<void> stop() override;

    // Observable for tests and diagnosis.
    [[nodiscard]] bool isPaused() const { return m_paused; }
    [[nodiscard]] bool isReconnecting() const { return reconnectingNow(); }
    // Where the reconnection of the current run stands; none while no reconnection runs.
    enum class ReconnectStage { none, backingOff, granting, connecting, confirming };
    [[nodiscard]] ReconnectStage reconnectStage() const
    {
        return reconnectingNow() ? m_reconnectStage : ReconnectStage::none;
    }
    [[nodiscard]] std::optional<QString> streamId() const { return m_streamId; }
    [[nodiscard]] const WebSocketSession *connection() const { return m_connection; }
    [[nodiscard]] qint64 droppedChunks() const { return m_chunks ? m_chunks->dropped() : 0; }
    [[nodiscard]] qsizetype queuedChunks() const { return m_chunks ? m_chunks->size() : 0; }

    // Cuts a line's audio out of the recent audio by its service times: 100 ms trimmed at both
    // ends, at least `minimumMs` long, clear of audio-device seams. Nothing when a time is absent
    // or out of range, or the audio is too short or no longer held.
    [[nodiscard]] std::optional<std::vector<float>> audioFor(std::optional<qint64> startMs,
                                                             std::optional<qint64> endMs, qint64 minimumMs);

Q_SIGNALS:
    // A speaker's collected voice for saved voices: label and 16 kHz samples. The voice is only
    // collected while something is connected.
    void speakerClipCollected(const QString &speaker, const std::vector<float> &samples);
    // Wakes the recogniser's waiting loops so that they re-check whether they are still wanted.
    void wake();
    // A frame left, or the sender ended.
    void senderProgress();
    void labelingIdle();

private:
    using Failure = std::variant<BackendError, WebSocketError, SonioxError>;

    QString tag() const;
    // Sleeps `duration` on the clock; ends early with false once `wanted` stops holding (checked at
    // every wake()) or the recogniser is gone. `wanted` must outlive the wait: pass a named local,
    // never a temporary, since temporaries in a co_await expression are not reliably destroyed
    // once by every compiler this builds with.
    QCoro::Task<bool> nap(Clock::Duration duration, const std::function<bool()> &wanted);
    // The wait before a reconnection attempt: a nap that also ends when the network comes back, if
    // it was gone when the wait began.
    QCoro::Task<void> backOff(Clock::Duration delay, const std::function<bool()> &wanted);
    QString configMessage(const SpeechGrant &grant) const;

    void receive(const QByteArray &bytes);
    void connectionClosed(const WebSocketError &error);
    QCoro::Task<void> finish();
    void flushLiveText();
    void releaseStream();
    void giveBack(const QString &streamId);
    // Resumes once every stream end still on its way is through.
    QCoro::Task<void> streamEndsSettled();
    QCoro::Task<void> finishWithError(SpeechEngineError error);
    void emitFinal(const FinalUtterance &utterance);

    QCoro::Task<Result<void, AudioCaptureError>> startCapture();
    QCoro::Task<void> sendLoop(std::shared_ptr<ChunkQueue> queue, QPointer<WebSocketSession> connection,
                               QPointer<ChunkQueueWaker> waker);
    void markSeam(bool began);
    void resetAudioHistory();
    void handleFinals(const QList<SpeakerUtterance> &utterances);
    QCoro::Task<void> labelingLoop();
    QCoro::Task<void> labelUtterance(SpeakerUtterance utterance, std::optional<std::vector<float>> audio);
    void collectVoice(const std::vector<float> &samples, const QString &label);

    QCoro::Task<void> monitorLoop(int generation);
    QCoro::Task<void> sendKeepalive();
    QCoro::Task<void> checkStall();
    void startHeartbeat(qint64 seconds);
    QCoro::Task<void> heartbeatLoop(int generation, Clock::Duration period);
    QCoro::Task<void> heartbeatTick();
    QCoro::Task<void> reconnect(Failure error);
    void abandonAttempt(QPointer<WebSocketSession> connection);
    // A reconnection of the current run is under way. One begun before a pause and a resume may
    // still be winding down; it no longer speaks for the resumed connection.
    [[nodiscard]] bool reconnectingNow() const { return m_reconnecting && m_reconnectRun == m_run; }
    static QString describe(const Failure &failure);
    static SpeechEngineError engineError(const Failure &failure);

    const AudioSource m_source;
    QPointer<AudioCapture> m_capture;
    Configuration m_configuration;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<SpeakerLabeler> m_labeler;
    QPointer<Connectivity> m_connectivity;

    QPointer<WebSocketSession> m_connection;
    std::shared_ptr<ChunkQueue> m_chunks;
    QPointer<ChunkQueueWaker> m_waker;
    bool m_senderRunning = false;
    int m_monitorGeneration = 0;
    // Counts teardowns; a reconnection belongs to the run it began in.
    int m_run = 0;
    int m_heartbeatGeneration = 0;
    QStringList m_vocabulary;
    bool m_paused = false;
    SonioxTokenAssembler m_assembler;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_reconnecting = false;
    // The run the last reconnection began in; only it clears `m_reconnecting`.
    int m_reconnectRun = 0;
    // Set by the first non-error reply of a connection; a reconnection waits for it.
    bool m_answered = false;
    std::optional<SonioxError> m_closeReason;
    ReconnectPolicy m_reconnects;
    ReconnectStage m_reconnectStage = ReconnectStage::none;
    // The ends of given-back streams still on their way.
    std::vector<QCoro::Task<>> m_streamEnds;
    // The loss of the last socket, for a reconnection attempt whose new socket is lost.
    std::optional<WebSocketError> m_lastLoss;
    std::optional<QString> m_streamId;
    std::shared_ptr<AudioMeter> m_meter = std::make_shared<AudioMeter>();
    std::shared_ptr<AudioRingBuffer> m_recentAudio;
    AudioSeams m_seams;
    VoiceSampleAccumulator m_voiceSamples;
    struct Pending
    {
        SpeakerUtterance utterance;
        std::optional<std::vector<float>> audio;
    };
    std::deque<Pending> m_unlabeled;
    bool m_labeling = false;
};

} // namespace daloro
