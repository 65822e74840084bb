// CPU cost of the two captures over a real sound server, side by side with parec recording the
// same sources in the same format, rate, channel count and fragment size (the floor: what any
// client of the server pays to receive the audio). Both captures run for the same stretch
// (DALORO_BENCH_SECONDS, 60 by default) into the recogniser's conversion and chunking, without a
// network. Run it through scripts/bench-sound, which starts a private server with a sine tone
// playing into the default sink and a sine source as the default microphone.
//
// Counters (seconds of CPU time over the stretch):
//   capture     this process, less conversion and chunking: libpulse's threads and our streams
//   conversion  conversion to 16 kHz mono and 100 ms chunking, timed on the capture threads
//   parec       the two parec processes together
//   ratio       capture / parec (goal: at most 1.5)

#include "audio/AudioFormatConverter.h"
#include "audio/PCMChunker.h"
#include "core/Clock.h"
#include "platform/MicCapture.h"
#include "platform/SystemAudioCapture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace daloro {
namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User plus system time of a running process, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.read(4096);
    // Fields after the command name (which is in parentheses and may hold blanks).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// What the recogniser does with each buffer, less the network: convert, then cut into chunks.
struct SpeechPath
{
    AudioFormatConverter converter;
    PCMChunker chunker;
    std::atomic<qint64> chunks{0};
    std::atomic<qint64> nanoseconds{0};

    AudioCapture::BufferHandler handler()
    {
        return [this](const AudioBufferView &buffer) {
            const double before = threadCpuSeconds();
            if (const auto converted = converter.convert(buffer)) {
                const auto samples = converted->int16Samples();
                chunks += qint64(chunker.append(samples.data(), qint64(samples.size())).size());
            }
            nanoseconds += qint64((threadCpuSeconds() - before) * 1e9);
        };
    }
};

template<typename T> std::optional<T> run(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto done = task.then([&](T value) { result.emplace(std::move(value)); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);
    return result;
}

std::unique_ptr<QProcess> startParec(const QString &device, int rate, int channels, int fragmentMs)
{
    auto parec = std::make_unique<QProcess>();
    parec->setStandardOutputFile(QProcess::nullDevice());
    parec->start(QStringLiteral("parec"),
                 {QStringLiteral("--raw"), QStringLiteral("--device=") + device,
                  QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(rate),
                  QStringLiteral("--channels=%1").arg(channels),
                  QStringLiteral("--latency-msec=%1").arg(fragmentMs), QStringLiteral("--no-remix"),
                  QStringLiteral("--no-remap")});
    parec->waitForStarted();
    return parec;
}

void BM_BothCapturesAgainstParec(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("DALORO_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("DALORO_BENCH_SECONDS")
                            : 60;
    const QString monitor = qEnvironmentVariable("DALORO_BENCH_MONITOR");
    const QString mic = qEnvironmentVariable("DALORO_BENCH_MIC");
    if (monitor.isEmpty() || mic.isEmpty()) {
        state.SkipWithError("run through scripts/bench-sound");
        return;
    }
    for (auto _ : state) {
        auto clock = std::make_shared<SystemClock>();
        SystemAudioCapture meeting(clock);
        MicCapture microphone;
        SpeechPath meetingPath;
        SpeechPath micPath;

        const double cpuBefore = processCpuSeconds();
        const auto meetingStarted = run(meeting.start(meetingPath.handler()));
        const auto micStarted = run(microphone.start(micPath.handler()));
        if (!meetingStarted || !meetingStarted->ok() || !micStarted || !micStarted->ok()) {
            state.SkipWithError("a capture did not start");
            return;
        }
        const auto fragment = int(MicCapture::kFragment.count());
        auto parecMeeting = startParec(monitor, 48000, 2, fragment);
        auto parecMic = startParec(mic, 48000, 1, fragment);

        QTest::qWait(seconds * 1000);

        const double parecCpu =
            processCpuSeconds(parecMeeting->processId()) + processCpuSeconds(parecMic->processId());
        meeting.stop();
        microphone.stop();
        const double totalCpu = processCpuSeconds() - cpuBefore;
        parecMeeting->kill();
        parecMic->kill();
        parecMeeting->waitForFinished();
        parecMic->waitForFinished();

        const double conversion = double(meetingPath.nanoseconds + micPath.nanoseconds) / 1e9;
        const double capture = totalCpu - conversion;
        state.counters["capture"] = capture;
        state.counters["conversion"] = conversion;
        state.counters["parec"] = parecCpu;
        state.counters["ratio"] = parecCpu > 0 ? capture / parecCpu : 0;
        state.counters["chunks"] = double(meetingPath.chunks + micPath.chunks);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BM_BothCapturesAgainstParec)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace daloro

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
