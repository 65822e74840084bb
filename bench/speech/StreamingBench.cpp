// Capture-to-frame latency of the recogniser's audio path against the local emulators, and the
// memory held for a sender whose socket has stalled.

#include "audio/AudioCapture.h"
#include "backend/BackendClient.h"
#include "backend/BackendEmulator.h"
#include "common/Jwt.h"
#include "speech/SonioxTranscriber.h"
#include "speech/SpeechEmulator.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace daloro;

using bench::bootNs;
using bench::pump;
using bench::run;

// A capture fed by a thread of the benchmark, as a device thread would.
class ThreadCapture final : public AudioCapture
{
public:
    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override
    {
        m_handler = std::move(handler);
        co_return {};
    }
    void stop() override { m_handler = nullptr; }
    void feed(const std::vector<qint16> &samples)
    {
        const void *plane = samples.data();
        AudioBufferView view;
        view.format = AudioFormat::speech();
        view.frames = qint64(samples.size());
        view.planes = std::span<const void *const>(&plane, 1);
        m_handler(view);
    }

private:
    BufferHandler m_handler;
};

struct Rig
{
    Rig()
    {
        backend.listen(0);
        speech.listen(0);
        backend.setWebSocketUrl(speech.url());
        const QJsonObject claims{{QStringLiteral("sub"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("email"), QStringLiteral("bench@example.test")},
                                 {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}};
        const QString token = QString::fromLatin1(emu::signJwt(claims, emu::kDefaultJwtSecret));
        client = std::make_shared<BackendClient>(
            backend.baseUrl(), [token](bool) -> QCoro::Task<Result<QString, AuthError>> { co_return token; },
            QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));
    }

    std::unique_ptr<SonioxTranscriber> make(AudioSource source, ThreadCapture &capture)
    {
        SonioxTranscriber::Configuration configuration;
        configuration.keys = client;
        configuration.language = MeetingLanguage::english;
        return std::make_unique<SonioxTranscriber>(source, &capture, configuration, nullptr);
    }

    emu::BackendEmulator backend;
    emu::SpeechEmulator speech;
    std::shared_ptr<BackendClient> client;
};

// Two sources stream at once, each from its own thread, one 100 ms chunk every 10 ms (ten times
// real time, so the benchmark stays short while the path carries more than its normal load). A
// chunk's first sample carries its number; its latency runs from the moment its last sample was
// handed to the capture handler to the moment the emulator read the frame.
void BM_CaptureToFrameLatencyTwoSources(benchmark::State &state)
{
    constexpr int kChunks = 300;
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        Rig rig;
        ThreadCapture meetingCapture, micCapture;
        auto meeting = rig.make(AudioSource::meeting, meetingCapture);
        auto mic = rig.make(AudioSource::me, micCapture);
        if (!run(meeting->start({}))->ok() || !run(mic->start({}))->ok()) {
            state.SkipWithError("start failed");
            return;
        }
        std::vector<qint64> fedAt[2];
        fedAt[0].resize(kChunks);
        fedAt[1].resize(kChunks);
        const auto feeder = [&](ThreadCapture &capture, std::vector<qint64> &times) {
            for (int n = 0; n < kChunks; ++n) {
                std::vector<qint16> samples(1600, 1000);
                samples[0] = qint16(n);
                capture.feed(samples);
                times[size_t(n)] = bootNs();
                std::this_thread::sleep_for(10ms);
            }
        };
        std::atomic<int> done{0};
        std::thread a([&] {
            feeder(meetingCapture, fedAt[0]);
            ++done;
        });
        std::thread b([&] {
            feeder(micCapture, fedAt[1]);
            ++done;
        });
        pump([&] { return done == 2 && rig.speech.frames().size() >= size_t(2 + 2 * kChunks); }, 30s);
        a.join();
        b.join();
        // The meeting started first, so its connection is number 0.
        for (int connection = 0; connection < 2; ++connection) {
            for (const auto &frame : rig.speech.frames(connection, emu::SpeechEmulator::FrameKind::audio)) {
                const int n = reinterpret_cast<const qint16 *>(frame.data.constData())[0];
                if (n >= 0 && n < kChunks)
                    latenciesUs.push_back(double(frame.receivedNs - fedAt[connection][size_t(n)]) / 1000.0);
            }
        }
        (void)run(meeting->stop());
        (void)run(mic->stop());
    }
    if (latenciesUs.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    state.counters["frames"] = double(latenciesUs.size());
    state.counters["p50_us"] = bench::percentile(latenciesUs, 0.50);
    state.counters["p99_us"] = bench::percentile(latenciesUs, 0.99);
    state.counters["max_us"] = bench::percentile(latenciesUs, 1.0);
}
BENCHMARK(BM_CaptureToFrameLatencyTwoSources)->Iterations(1)->Unit(benchmark::kMillisecond);

// The emulator stops reading after the first frame; ten minutes of audio are then captured as fast
// as the feeder can go. The frames waiting for the socket stay at the queue's bound and the
// process's resident memory grows by far less than the audio fed.
void BM_StalledSenderMemory(benchmark::State &state)
{
    constexpr int kChunks = 6000;
    for (auto _ : state) {
        Rig rig;
        rig.speech.script(
            0,
            {{emu::SpeechEmulator::Trigger::afterFrames, 1, emu::SpeechEmulator::Action::stall, {}, 1000}});
        ThreadCapture capture;
        auto t = rig.make(AudioSource::meeting, capture);
        if (!run(t->start({}))->ok()) {
            state.SkipWithError("start failed");
            return;
        }
        const double before = bench::statusMiB("VmRSS");
        qsizetype maxQueued = 0;
        const std::vector<qint16> samples(1600, 1000);
        for (int n = 0; n < kChunks; ++n) {
            capture.feed(samples);
            maxQueued = std::max(maxQueued, t->queuedChunks());
            if (n % 50 == 0)
                QCoreApplication::processEvents();
        }
        pump([] { return false; }, 200ms);
        const double after = bench::statusMiB("VmRSS");
        state.counters["fed_MiB"] = double(kChunks) * 3200.0 / (1024.0 * 1024.0);
        state.counters["max_queued_chunks"] = double(maxQueued);
        state.counters["dropped_chunks"] = double(t->droppedChunks());
        state.counters["rss_growth_MiB"] = after - before;
        (void)run(t->stop());
    }
}
BENCHMARK(BM_StalledSenderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
