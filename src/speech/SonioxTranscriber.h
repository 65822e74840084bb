#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioMeter.h"
#include "backend/SpeechKeyProvider.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/MeetingLanguage.h"
#include "core/TaskSet.h"
#include "speech/AudioUplink.h"
#include "speech/LineAudio.h"
#include "speech/ReconnectPolicy.h"
#include "speech/SonioxTokenAssembler.h"
#include "speech/SpeakerLabeler.h"
#include "speech/SpeechEngine.h"
#include "speech/StreamMonitor.h"
#include "speech/WebSocketSession.h"

#include <QPointer>

#include <array>
#include <chrono>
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
    ms handshakeTimeout{WebSocketSession::kHandshakeTimeout};
    ms heartbeatUnit{1000}; // one of the grant's heartbeat "seconds"
};

// The streaming recogniser of one audio source: leases a stream from the backend, streams the
// source's audio to the speech service over a WebSocket (AudioUplink), turns the replies into live
// text and finished lines, labels each line's speaker from the line's own audio (LineAudio), and
// keeps the stream alive through drops, stalls (StreamMonitor) and lease renewals.
//
// Main thread. Every task it starts is kept in a member: a teardown cancels the reconnection and
// the heartbeats and awaits the sender, the monitor, the labelling and every stream end.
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
    [[nodiscard]] bool isPaused() const
    {
        return m_phase == Phase::paused || (m_phase == Phase::stopping && m_afterTeardown == Phase::paused);
    }
    [[nodiscard]] bool isReconnecting() const { return m_phase == Phase::reconnecting; }
    // Where the reconnection of the current run stands; none while no reconnection runs.
    enum class ReconnectStage { none, backingOff, granting, connecting, confirming };
    [[nodiscard]] ReconnectStage reconnectStage() const
    {
        return isReconnecting() ? m_reconnectStage : ReconnectStage::none;
    }
    [[nodiscard]] std::optional<QString> streamId() const { return m_streamId; }
    [[nodiscard]] const WebSocketSession *connection() const { return m_connection; }
    [[nodiscard]] qint64 droppedChunks() const { return m_uplink.droppedChunks(); }
    [[nodiscard]] qsizetype queuedChunks() const { return m_uplink.queuedChunks(); }

    // See LineAudio::audioFor.
    [[nodiscard]] std::optional<std::vector<float>> audioFor(std::optional<qint64> startMs,
                                                             std::optional<qint64> endMs, qint64 minimumMs)
    {
        return m_lines.audioFor(startMs, endMs, minimumMs);
    }

Q_SIGNALS:
    // A speaker's collected voice for saved voices: label and 16 kHz samples. The voice is only
    // collected while something is connected.
    void speakerClipCollected(const QString &speaker, const std::vector<float> &samples);
    // Wakes the recogniser's waits so that they look again at what they wait for.
    void wake();

private:
    using Failure = std::variant<BackendError, WebSocketError, SonioxError>;

    // Where the recogniser stands. A start begins in `starting`; it runs until a teardown
    // (`stopping`), which ends in `idle` or `paused`; a reconnection is `reconnecting` until it
    // recovers (`running`) or gives up (a teardown).
    enum class Phase { idle, starting, running, reconnecting, stopping, paused };
    // The replies of the current connection.
    struct Replies
    {
        bool answered = false; // a non-error reply came
        bool finished = false; // the service said it has finished
    };

    // A start, a running stream or a reconnection: the stream is wanted.
    [[nodiscard]] bool live() const
    {
        return m_phase == Phase::starting || m_phase == Phase::running || m_phase == Phase::reconnecting;
    }
    // The stream is wanted and no reconnection holds the connection.
    [[nodiscard]] bool streaming() const { return m_phase == Phase::starting || m_phase == Phase::running; }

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
    // Ends the stream: stops capture and the watches, lets the service finish, delivers every
    // pending line, closes the connection and ends the backend stream; `after` is the phase it
    // ends in (a stop meanwhile makes it idle). A reconnection under way is told over at once,
    // unless `endOfReconnectionLater`: a reconnection that gives up tells its failure first.
    QCoro::Task<void> finish(Phase after, bool endOfReconnectionLater = false);
    void cancelWatches();
    void flushLiveText();
    void releaseStream();
    void giveBack(const QString &streamId);
    QCoro::Task<void> finishWithError(SpeechEngineError error);
    void emitFinal(const FinalUtterance &utterance);

    QCoro::Task<Result<void, AudioCaptureError>> startCapture();

    void stalled(Clock::Duration unanswered);
    void startHeartbeat(qint64 seconds);
    QCoro::Task<void> heartbeat(std::shared_ptr<Cancellation> cancellation, Clock::Duration period);
    QCoro::Task<void> heartbeatTick(std::shared_ptr<Cancellation> cancellation);
    void startReconnection(Failure error);
    QCoro::Task<void> reconnect(std::shared_ptr<Cancellation> cancellation, Failure error,
                                bool lostConnectionAnswered);
    void abandonAttempt(QPointer<WebSocketSession> connection);
    static QString describe(const Failure &failure);
    static SpeechEngineError engineError(const Failure &failure);

    const AudioSource m_source;
    QPointer<AudioCapture> m_capture;
    Configuration m_configuration;
    std::shared_ptr<const Clock> m_clock;
    QPointer<Connectivity> m_connectivity;
    const std::shared_ptr<AudioMeter> m_meter = std::make_shared<AudioMeter>();
    LineAudio m_lines;
    AudioUplink m_uplink;
    StreamMonitor m_monitor;

    Phase m_phase = Phase::idle;
    Phase m_afterTeardown = Phase::idle;
    QPointer<WebSocketSession> m_connection;
    Replies m_replies;
    QStringList m_vocabulary;
    SonioxTokenAssembler m_assembler;
    std::optional<SonioxError> m_closeReason;
    ReconnectPolicy m_reconnects;
    ReconnectStage m_reconnectStage = ReconnectStage::none;
    // The current reconnection's and heartbeat's; a teardown cancels both.
    std::shared_ptr<Cancellation> m_reconnection;
    std::shared_ptr<Cancellation> m_heartbeat;
    // A reconnection ended by a teardown may still wind down (a grant on its way, given back when
    // it comes); so may a heartbeat whose request is out.
    TaskSet m_reconnections;
    TaskSet m_heartbeats;
    // The ends of given-back streams still on their way: a teardown awaits them, so that no
    // stream is left open behind a stop, and a recovery awaits the old stream's.
    TaskSet m_streamEnds;
    // The loss of the last socket, for a reconnection attempt whose new socket is lost.
    std::optional<WebSocketError> m_lastLoss;
    std::optional<QString> m_streamId;
};

} // namespace daloro
