#pragma once

#include <functional>

// Shared fixture of the recogniser tests: the backend and speech emulators on 127.0.0.1, a backend
// client signed in with an emulator token, a capture fed by the test, and a labeller that records
// the audio each line was given.

#include "audio/AudioCapture.h"
#include "backend/BackendClient.h"
#include "backend/BackendEmulator.h"
#include "speech/SonioxTranscriber.h"
#include "speech/SpeakerLabeler.h"
#include "speech/SpeechEmulator.h"

#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <deque>
#include <memory>
#include <vector>

namespace daloro::test {

// A capture whose buffers come from the test, on the calling thread.
class FakeCapture final : public AudioCapture
{
    Q_OBJECT
public:
    using AudioCapture::AudioCapture;

    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override
    {
        ++starts;
        if (startDelay > std::chrono::milliseconds::zero())
            co_await QCoro::sleepFor(startDelay);
        if (failWith)
            co_return fail(*failWith);
        m_handler = std::move(handler);
        co_return {};
    }
    void stop() override
    {
        ++stops;
        m_handler = nullptr;
    }

    [[nodiscard]] bool running() const { return bool(m_handler); }

    // Hands mono samples at `rate` (16 kHz unless given) over as one buffer; nothing when not
    // running.
    void feed(const std::vector<qint16> &samples, double rate = 16000)
    {
        if (!m_handler)
            return;
        const void *plane = samples.data();
        AudioBufferView view;
        view.format = AudioFormat::speech();
        view.format.sampleRate = rate;
        view.frames = qint64(samples.size());
        view.planes = std::span<const void *const>(&plane, 1);
        m_handler(view);
    }

    std::optional<AudioCaptureError> failWith;
    // How long start() takes, as a device that is slow to open.
    std::chrono::milliseconds startDelay{0};
    int starts = 0;
    int stops = 0;

private:
    BufferHandler m_handler;
};

// Labels lines from `results`, then "1", and keeps what it was given.
class RecordingLabeler final : public SpeakerLabeler
{
public:
    QCoro::Task<SpeakerLabel> label(std::optional<std::vector<float>> samples,
                                    std::optional<QString> serviceSpeaker) override
    {
        given.push_back(samples);
        speakers.push_back(serviceSpeaker);
        SpeakerLabel result;
        result.label = QStringLiteral("1");
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        co_return result;
    }

    // Answers in order, then "1" with nothing else.
    std::deque<SpeakerLabel> results;

    std::vector<std::optional<std::vector<float>>> given;
    std::vector<std::optional<QString>> speakers;
};

// The backend client, with the time of every grant request noted.
class RecordingKeys final : public SpeechKeyProvider
{
public:
    explicit RecordingKeys(std::shared_ptr<BackendClient> client)
        : m_client(std::move(client))
    {}
    QCoro::Task<Result<SpeechGrant, BackendError>> startStream(AudioSource source) override
    {
        grantTimes.push_back(clock->now());
        if (!failures.empty()) {
            BackendError failure = failures.front();
            failures.pop_front();
            co_return fail(std::move(failure));
        }
        // Shared, as pendingEnds is.
        const auto pending = pendingGrants;
        ++*pending;
        auto granted = co_await m_client->startStream(source);
        --*pending;
        co_return granted;
    }
    QCoro::Task<Result<void, BackendError>> heartbeat(QString streamId) override
    {
        return m_client->heartbeat(std::move(streamId));
    }
    QCoro::Task<void> endStream(QString streamId) override
    {
        // Shared, so that an end still on its way when the rig goes writes into live memory.
        const auto pending = pendingEnds;
        ++*pending;
        co_await m_client->endStream(std::move(streamId));
        --*pending;
    }

    // The clock grant requests are timed on: the recogniser's.
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    std::vector<Clock::Duration> grantTimes;
    // Stream ends sent and not yet answered (the recogniser keeps each until it is through).
    std::shared_ptr<int> pendingEnds = std::make_shared<int>(0);
    // Grants asked for and not yet answered.
    std::shared_ptr<int> pendingGrants = std::make_shared<int>(0);
    // Failures the next grants give instead of asking the backend, in order.
    std::deque<BackendError> failures;

private:
    std::shared_ptr<BackendClient> m_client;
};

// Samples whose values say where they are: sample i of the whole feed is (i % 30000) + 1.
std::vector<qint16> numberedSamples(qint64 from, qint64 count);
// The float a numbered sample reads back as from the recent audio.
float numberedValue(qint64 index);
// The index, modulo 30000, of the first sample of a 3200-byte frame of numbered samples.
qint64 firstIndexOfFrame(const QByteArray &frame);

// Durations short enough for tests, long enough for a loaded machine under sanitizers.
SonioxTimings shortTimings();

// A token the emulators accept: signed with their shared secret.
QString emulatorToken();
// A start message the speech emulator accepts, for stream `streamId`.
QString startMessage(const QString &streamId = QStringLiteral("stream-1"));

// A WebSocket peer written by hand, for what the emulator never does: it accepts the upgrade and
// then writes whatever the test hands it as raw bytes (frames of any shape). Made deaf, it reads
// nothing after the upgrade, as a service behind a network that stopped passing packets: the
// client's writes back up in the socket buffers and no close ever comes.
class RawWebSocketPeer
{
public:
    explicit RawWebSocketPeer(bool deaf = false);

    [[nodiscard]] QUrl url() const;
    // Writes `frames` right behind its answer to every upgrade from now on, in the same write, and
    // again whenever the connection took them: a flood from the end of the handshake that never
    // ends. The peer's own buffer holds no more than one copy.
    void floodAfterUpgrade(QByteArray frames) { m_flood = std::move(frames); }
    // Connections accepted from now on get the smallest receive buffer the system allows, so that
    // a deaf peer's side of the connection takes next to nothing of what the client writes.
    void shrinkReceiveBuffers();
    // Answers every upgrade from now on with `answer` given the Sec-WebSocket-Accept it should
    // carry, in place of the right one.
    void answerUpgrades(std::function<QByteArray(const QByteArray &accept)> answer)
    {
        m_answer = std::move(answer);
    }
    // Connections upgraded so far.
    [[nodiscard]] int upgraded() const { return int(m_upgraded.size()); }
    // What the client sent after the upgrade, on every connection in turn (unless deaf).
    [[nodiscard]] const QByteArray &received() const { return m_received; }
    // Writes `bytes` to every upgraded connection still open.
    void write(const QByteArray &bytes);
    // One final, unmasked frame (as a server sends it).
    static QByteArray frame(quint8 opcode, const QByteArray &payload);
    // The header of a final, unmasked frame that announces `length` bytes of payload.
    static QByteArray header(quint8 opcode, quint64 length);

private:
    void upgrade(QTcpSocket *socket);

    const bool m_deaf;
    QByteArray m_flood;
    std::function<QByteArray(const QByteArray &accept)> m_answer;
    QByteArray m_received;
    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_upgraded;
};

class SpeechRig
{
public:
    SpeechRig();

    // A recogniser for `source` against the emulators, with `timings`, the rig's clock, network,
    // capture and labeller; its signals record into the vectors below.
    std::unique_ptr<SonioxTranscriber> makeTranscriber(SonioxTimings timings = shortTimings(),
                                                       AudioSource source = AudioSource::meeting);

    // Feeds `count` numbered samples in buffers of `bufferSize`, continuing the numbering.
    void feed(qint64 count, qint64 bufferSize = 1000);

    emu::BackendEmulator backend;
    emu::SpeechEmulator speech;
    std::shared_ptr<BackendClient> client;
    std::shared_ptr<RecordingKeys> keys;
    FakeCapture capture;
    std::shared_ptr<RecordingLabeler> labeler = std::make_shared<RecordingLabeler>();
    qint64 fed = 0;
    // Set before makeTranscriber(): the recogniser's clock (and the grant times') and network.
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    Connectivity *connectivity = nullptr;

    std::vector<QString> liveTexts;
    std::vector<FinalUtterance> finals;
    std::vector<SpeechEngineError> errors;
    std::vector<bool> reconnecting;
    std::vector<bool> silent;
};

} // namespace daloro::test
