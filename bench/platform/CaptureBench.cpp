// CPU cost of the two captures over a real sound server, side by side with parec recording the
// same sources in the same format, rate, channel count and fragment size (the floor: what any
// client of the server pays to receive the audio). Both captures run for the same stretch
// (DALORO_BENCH_SECONDS, 60 by default) into the recogniser's conversion and chunking, without a
// network. Run it through scripts/bench-sound, which starts a private server with a sine tone
// playing into the default sink and a sine source as the default microphone.
//
// Every figure is on-CPU time from the scheduler (/proc/<pid>/task/<tid>/schedstat, nanoseconds),
// taken over the same steady stretch for both sides: from two seconds after everything started
// to the end, so that neither side's connection set-up is counted.
//
// Counters (seconds of CPU time over the stretch):
//   capture     the sound server connections' threads, less conversion and chunking: libpulse
//               and our streams
//   conversion  conversion to 16 kHz mono and 100 ms chunking, timed on the capture threads
//   main        this program's main thread: the benchmark's own wait and the captures' main-thread
//               timers (the watchdog), which wake once a second
//   parec       the two parec processes together
//   ratio       capture / parec (goal: at most 1.5)
//   wakeups     buffers handed over per second, both captures together (parec's likewise at the
//               same fragment size)

#include "CaptureCpu.h"

#include "core/Clock.h"
#include "platform/MicCapture.h"
#include "platform/SystemAudioCapture.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace daloro {
namespace {

using bench::idle;
using bench::processSchedSeconds;
using bench::run;
using bench::schedSeconds;
using bench::SpeechPath;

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
    const auto seconds = int(bench::benchSeconds().count());
    const QString monitor = qEnvironmentVariable("DALORO_BENCH_MONITOR");
    const QString mic = qEnvironmentVariable("DALORO_BENCH_MIC");
    if (monitor.isEmpty() || mic.isEmpty()) {
        state.SkipWithError("run through scripts/bench-sound");
        return;
    }
    for (auto _ : state) {
        auto clock = std::make_shared<SystemClock>();
        SystemAudioCapture meeting(clock, std::make_shared<OwnPlaybackClients>());
        MicCapture microphone;
        SpeechPath meetingPath;
        SpeechPath micPath;

        const auto meetingStarted = run(meeting.start(meetingPath.handler()));
        const auto micStarted = run(microphone.start(micPath.handler()));
        if (!meetingStarted || !meetingStarted->ok() || !micStarted || !micStarted->ok()) {
            state.SkipWithError("a capture did not start");
            return;
        }
        const auto fragment = int(MicCapture::kFragment.count());
        auto parecMeeting = startParec(monitor, 48000, 2, fragment);
        auto parecMic = startParec(mic, 48000, 1, fragment);
        idle(std::chrono::seconds(2));

        const qint64 self = QCoreApplication::applicationPid();
        const qint64 mainThread = gettid();
        const auto parecNow = [&] {
            return processSchedSeconds(parecMeeting->processId()) +
                   processSchedSeconds(parecMic->processId());
        };
        const double parecBefore = parecNow();
        const double threadsBefore = processSchedSeconds(self, mainThread);
        const double mainBefore =
            schedSeconds(QStringLiteral("/proc/self/task/%1/schedstat").arg(mainThread));
        const qint64 conversionBefore = meetingPath.nanoseconds + micPath.nanoseconds;
        const qint64 buffersBefore = meetingPath.buffers + micPath.buffers;

        idle(std::chrono::seconds(seconds));

        const double parecCpu = parecNow() - parecBefore;
        const double threadsCpu = processSchedSeconds(self, mainThread) - threadsBefore;
        const double mainCpu =
            schedSeconds(QStringLiteral("/proc/self/task/%1/schedstat").arg(mainThread)) - mainBefore;
        const double conversion =
            double(meetingPath.nanoseconds + micPath.nanoseconds - conversionBefore) / 1e9;
        const qint64 buffers = meetingPath.buffers + micPath.buffers - buffersBefore;
        meeting.stop();
        microphone.stop();
        parecMeeting->kill();
        parecMic->kill();
        parecMeeting->waitForFinished();
        parecMic->waitForFinished();

        const double capture = threadsCpu - conversion;
        state.counters["capture"] = capture;
        state.counters["conversion"] = conversion;
        state.counters["main"] = mainCpu;
        state.counters["parec"] = parecCpu;
        state.counters["wakeups"] = double(buffers) / seconds;
        state.counters["ratio"] = parecCpu > 0 ? capture / parecCpu : 0;
        state.counters["chunks"] = double(meetingPath.chunks + micPath.chunks);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BM_BothCapturesAgainstParec)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace daloro
