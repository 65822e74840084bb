// The listening path's CPU cost: one source streamed in real time to the speech and backend
// emulators running as their own programs, the main loop asleep between events, the process's CPU
// time (getrusage) over a steady stretch of DALORO_BENCH_SECONDS (60 by default) that starts two
// seconds after the stream did. A thread of this program plays the device: a 10 ms buffer of
// 48 kHz stereo float every 10 ms, voiced three seconds out of four, so that the emulator answers
// each stretch with a line and the labeller cuts and embeds it. The audio is made before the
// stretch, so the device thread costs only its wake-ups.
//
// Three runs, each with its CPU time (cpu_s, cpu_percent of one core) and the write system calls
// the process made over the stretch (write_syscalls, from /proc/self/io: to the socket, and the
// event loop's own wake-ups):
//   BM_ListeningFloor              a bare capture and a minimal WebSocket client sending the same
//                                  bytes: the same conversion into 100 ms frames, nothing else;
//   BM_ListeningWithoutVoicePrints the recogniser alone (goal: at most 1.5x the floor);
//   BM_ListeningWithVoicePrints    the recogniser with the real labeller (every line embedded):
//                                  the difference from the run without is the voice print's cost.

#include "audio/AudioCapture.h"
#include "audio/AudioFormatConverter.h"
#include "backend/BackendClient.h"
#include "common/Jwt.h"
#include "speech/SonioxTranscriber.h"
#include "support/BenchSupport.h"
#include "support/EmulatorProgram.h"
#include "voice/VoiceLabeler.h"
#include "voice/VoicePrintEmbedder.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace daloro;

constexpr int kDeviceRate = 48000;
constexpr int kDeviceChannels = 2;
constexpr qint64 kBufferFrames = 480; // 10 ms
constexpr auto kBufferPeriod = 10ms;
// The device's audio repeats every four seconds: three voiced, one quiet.
constexpr qint64 kCycleFrames = 4 * kDeviceRate;
// Set-up and the stream's first replies are left out of the measured stretch.
constexpr auto kSettle = 2s;

// Four seconds of device audio: a voice-like tone of six harmonics whose pitch drifts, over a
// little noise, then a quiet second.
const std::vector<float> &deviceAudio()
{
    static const std::vector<float> samples = [] {
        std::vector<float> out(std::size_t(kCycleFrames * kDeviceChannels));
        quint32 noise = 12345;
        for (qint64 frame = 0; frame < kCycleFrames; ++frame) {
            const double t = double(frame) / kDeviceRate;
            const double pitch = 110.0 + 40.0 * std::sin(t * 0.3);
            noise = noise * 1664525u + 1013904223u;
            double s = (double(noise >> 9) / double(1u << 23) - 0.5) * 0.01;
            if (t < 3.0) {
                for (int h = 1; h <= 6; ++h)
                    s += 0.12 / h * std::sin(2 * std::numbers::pi * pitch * h * t);
            }
            for (int c = 0; c < kDeviceChannels; ++c)
                out[std::size_t(frame * kDeviceChannels + c)] = float(s);
        }
        return out;
    }();
    return samples;
}

// A capture whose device is a thread of this program, handing over buffers in real time.
class PacedCapture final : public AudioCapture
{
public:
    ~PacedCapture() override { stop(); }

    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override
    {
        m_handler = std::move(handler);
        m_running = true;
        m_thread = std::thread([this] { play(); });
        co_return {};
    }

    // Joins the device thread: the handler is not called after this returns.
    void stop() override
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void play()
    {
        const std::vector<float> &audio = deviceAudio();
        const AudioFormat format{double(kDeviceRate), kDeviceChannels, SampleType::float32, true};
        qint64 frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (m_running) {
            const void *plane = audio.data() + frame * kDeviceChannels;
            m_handler(AudioBufferView{format, kBufferFrames, std::span<const void *const>(&plane, 1)});
            frame = (frame + kBufferFrames) % kCycleFrames;
            next += kBufferPeriod;
            std::this_thread::sleep_until(next);
        }
    }

    BufferHandler m_handler;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

// The speech and backend emulators as programs, the backend leasing streams on the speech one.
struct Emulators
{
    bench::EmulatorProgram speech{QStringLiteral("speech"), {}};
    bench::EmulatorProgram backend{QStringLiteral("backend"),
                                   {QStringLiteral("--websocket-url"), speech.url().toString()}};

    [[nodiscard]] bool started() const { return !speech.url().isEmpty() && !backend.url().isEmpty(); }
};

std::shared_ptr<BackendClient> backendClient(const QUrl &url)
{
    const QJsonObject claims{{QStringLiteral("sub"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("email"), QStringLiteral("bench@example.test")},
                             {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}};
    const QString token = QString::fromLatin1(emu::signJwt(claims, emu::kDefaultJwtSecret));
    return std::make_shared<BackendClient>(
        url, [token](bool) -> QCoro::Task<Result<QString, AuthError>> { co_return token; },
        QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));
}

// The write system calls this process has made so far (every thread's), from /proc/self/io.
double writeSyscalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.read(4096).split('\n')) {
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toDouble();
    }
    return 0;
}

struct Stretch
{
    double cpu = 0;
    double writes = 0;
};

// The process's CPU time and write system calls over the measured stretch, from kSettle after
// the stream started.
Stretch measuredStretch()
{
    bench::idle(kSettle);
    const double before = bench::processCpuSeconds();
    const double writesBefore = writeSyscalls();
    bench::idle(bench::benchSeconds());
    return {bench::processCpuSeconds() - before, writeSyscalls() - writesBefore};
}

void report(benchmark::State &state, Stretch stretch)
{
    const auto seconds = double(bench::benchSeconds().count());
    state.SetIterationTime(stretch.cpu);
    state.counters["seconds"] = seconds;
    state.counters["cpu_s"] = stretch.cpu;
    state.counters["cpu_percent"] = 100.0 * stretch.cpu / seconds;
    state.counters["write_syscalls"] = stretch.writes;
}

void listening(benchmark::State &state, bool voicePrints)
{
    for (auto _ : state) {
        const Emulators emulators;
        if (!emulators.started()) {
            state.SkipWithError("the emulators did not start");
            return;
        }
        PacedCapture capture;
        SonioxTranscriber::Configuration configuration;
        configuration.keys = backendClient(emulators.backend.url());
        configuration.language = MeetingLanguage::english;
        std::shared_ptr<SpeakerLabeler> labeler;
        if (voicePrints)
            labeler = VoiceLabeler::create(std::make_shared<VoicePrintEmbedder>());
        SonioxTranscriber transcriber(AudioSource::meeting, &capture, configuration, labeler);
        int lines = 0;
        QObject::connect(&transcriber, &SpeechEngine::lineFinished, &transcriber, [&] { ++lines; });
        const auto started = bench::run(transcriber.start({}));
        if (!started || !started->ok()) {
            state.SkipWithError("the recogniser did not start");
            return;
        }
        const Stretch stretch = measuredStretch();
        (void)bench::run(transcriber.stop());
        if (lines == 0) {
            state.SkipWithError("no line was recognised: the stream did not flow");
            return;
        }
        report(state, stretch);
        state.counters["lines"] = lines;
    }
}

void BM_ListeningWithVoicePrints(benchmark::State &state)
{
    listening(state, true);
}

void BM_ListeningWithoutVoicePrints(benchmark::State &state)
{
    listening(state, false);
}

// The floor: the same device buffers through the same conversion into 100 ms frames, sent by a
// plain WebSocket to the same speech emulator after a start message with a key of its own.
void BM_ListeningFloor(benchmark::State &state)
{
    for (auto _ : state) {
        const Emulators emulators;
        if (!emulators.started()) {
            state.SkipWithError("the emulators did not start");
            return;
        }
        const QByteArray key =
            emu::signJwt(QJsonObject{{QStringLiteral("kind"), QStringLiteral("speech")},
                                     {QStringLiteral("stream_id"), QStringLiteral("floor")},
                                     {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}},
                         emu::kDefaultJwtSecret);
        QWebSocket socket;
        int replies = 0;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&replies] { ++replies; });
        socket.open(emulators.speech.url());
        if (!bench::pump([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10s)) {
            state.SkipWithError("no connection");
            return;
        }
        const QJsonObject start{{QStringLiteral("api_key"), QString::fromLatin1(key)},
                                {QStringLiteral("model"), QStringLiteral("stt-rt-preview")},
                                {QStringLiteral("audio_format"), QStringLiteral("pcm_s16le")},
                                {QStringLiteral("sample_rate"), 16000},
                                {QStringLiteral("num_channels"), 1}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact)));

        // Device thread: convert and collect; a whole frame goes to the main thread to be sent.
        AudioFormatConverter converter;
        QMutex mutex;
        QByteArray pending;
        constexpr qsizetype kFrameBytes = 3200; // 100 ms at 16 kHz, 16 bits
        PacedCapture capture;
        (void)bench::run(capture.start([&](const AudioBufferView &view) {
            const auto converted = converter.convert(view);
            if (!converted)
                return;
            const QMutexLocker lock(&mutex);
            pending.append(reinterpret_cast<const char *>(converted->plane(0)),
                           qsizetype(converted->frames() * 2));
            if (pending.size() >= kFrameBytes) {
                QByteArray frame = pending.left(kFrameBytes);
                pending.remove(0, kFrameBytes);
                QMetaObject::invokeMethod(&socket, [&socket, frame] { socket.sendBinaryMessage(frame); });
            }
        }));
        const Stretch stretch = measuredStretch();
        capture.stop();
        const bool connected = socket.state() == QAbstractSocket::ConnectedState;
        socket.close();
        if (!connected || replies == 0) {
            state.SkipWithError("the speech emulator did not take the stream");
            return;
        }
        report(state, stretch);
        state.counters["replies"] = replies;
    }
}

} // namespace

BENCHMARK(BM_ListeningFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ListeningWithoutVoicePrints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ListeningWithVoicePrints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
