// The meeting capture's cost by the number of playback streams it records, beside the recording it
// replaces: one record of the default output's monitor (what the meeting capture was before it
// recorded each stream apart; it cost the same whatever played). Each case plays N sine tones
// from the server's own players (module-sine) into the default sink for DALORO_BENCH_SECONDS (60
// by default), measured from two seconds after the records connected, into the recogniser's
// conversion and chunking without a network. Run it through `scripts/bench-sound streams`.
//
// BM_MeetingCaptureStreams/<recording>/<streams>: recording 0 = one monitor record (the old
// capture's own path: a record at 40 ms fragments, the meter, the handler), 1 = the meeting
// capture recording each stream apart, 2 = the meeting capture recording the whole output (its
// fallback). Counters (seconds of on-CPU time over the stretch, from the scheduler):
//   capture     this program's threads but the main one, less conversion: libpulse, the records,
//               the mix
//   conversion  conversion to 16 kHz mono and 100 ms chunking, on the capture thread
//   main        the main thread (the capture's timers and the following of streams)
//   percent     capture + conversion + main, as a share of one core
//   records     records the server showed for this program
//   wakeups     buffers handed to the recogniser per second
//
// BM_MeetingCaptureMemory: the meeting capture for DALORO_BENCH_MEMORY_SECONDS (600 by default)
// while streams come and go (every 2 s one starts or ends, between none and eight playing); at
// the end of each minute all of them end, and the resident memory and the heap in use are read
// once their records have gone: first, last and largest reading in MiB, the heap's growth per 10
// minutes, and how many streams came and went.

#include "CaptureCpu.h"

#include "core/Clock.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"
#include "platform/SystemAudioCapture.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace daloro {
namespace {

using bench::idle;
using bench::processSchedSeconds;
using bench::run;
using bench::schedSeconds;
using bench::SpeechPath;

const QString kSink = QStringLiteral("daloro_speakers");

QString pactlOutput(const QStringList &arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    pactl.waitForFinished(20000);
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

// A sine tone the server plays into the sink by itself, as long as it lives.
class ServerTone
{
public:
    explicit ServerTone(int frequency)
        : m_module(
              pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-sine"),
                           QStringLiteral("sink=") + kSink, QStringLiteral("frequency=%1").arg(frequency)}))
    {}
    ~ServerTone()
    {
        if (!m_module.isEmpty())
            pactlOutput({QStringLiteral("unload-module"), m_module});
    }
    ServerTone(const ServerTone &) = delete;
    ServerTone &operator=(const ServerTone &) = delete;

private:
    QString m_module;
};

int recordsShown()
{
    return int(
        pactlOutput({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
            .split(u'\n', Qt::SkipEmptyParts)
            .size());
}

// The recording the meeting capture used to be: one record of the monitor, its meter and handler.
class MonitorRecording
{
public:
    bool start(AudioCapture::BufferHandler handler)
    {
        const auto connected = run(m_context.connect());
        if (!connected || !connected->ok())
            return false;
        const auto sink = run(m_context.sink(kSink));
        if (!sink || !sink->ok())
            return false;
        PulseRecordStream::Request request;
        request.sourceName = (*sink)->monitorSourceName;
        request.format = (*sink)->format;
        request.fragment = SystemAudioTimings().fragment;
        request.name = QStringLiteral("Meeting audio");
        auto tap = [meter = m_meter, handler = std::move(handler)](const AudioBufferView &buffer) {
            meter->record(buffer);
            handler(buffer);
        };
        const auto opened = run(m_stream.open(std::move(request), std::move(tap)));
        return opened && opened->ok();
    }
    void stop() { m_stream.close(); }

private:
    PulseContext m_context;
    PulseRecordStream m_stream{m_context};
    std::shared_ptr<AudioMeter> m_meter = std::make_shared<AudioMeter>();
};

void BM_MeetingCaptureStreams(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("run through scripts/bench-sound streams");
        return;
    }
    const int recording = int(state.range(0));
    const int streams = int(state.range(1));
    const auto seconds = int(bench::benchSeconds().count());
    for (auto _ : state) {
        std::vector<std::unique_ptr<ServerTone>> tones;
        for (int i = 0; i < streams; ++i)
            tones.push_back(std::make_unique<ServerTone>(300 + 110 * i));
        idle(std::chrono::milliseconds(500));

        SpeechPath path;
        MonitorRecording monitor;
        SystemAudioCapture meeting(std::make_shared<SystemClock>(), std::make_shared<OwnPlaybackClients>(),
                                   SystemAudioTimings(),
                                   recording == 2 ? SystemAudioCapture::Recording::wholeOutput
                                                  : SystemAudioCapture::Recording::perStream);
        bool started = false;
        if (recording == 0) {
            started = monitor.start(path.handler());
        } else {
            const auto result = run(meeting.start(path.handler()));
            started = result && result->ok();
        }
        if (!started) {
            state.SkipWithError("the recording did not start");
            return;
        }
        idle(std::chrono::seconds(2));

        const qint64 self = QCoreApplication::applicationPid();
        const qint64 mainThread = gettid();
        const QString mainStat = QStringLiteral("/proc/self/task/%1/schedstat").arg(mainThread);
        const double threadsBefore = processSchedSeconds(self, mainThread);
        const double mainBefore = schedSeconds(mainStat);
        const qint64 conversionBefore = path.nanoseconds;
        const qint64 buffersBefore = path.buffers;

        idle(std::chrono::seconds(seconds));

        const double threadsCpu = processSchedSeconds(self, mainThread) - threadsBefore;
        const double mainCpu = schedSeconds(mainStat) - mainBefore;
        const double conversion = double(path.nanoseconds - conversionBefore) / 1e9;
        const qint64 buffers = path.buffers - buffersBefore;
        const int records = recordsShown();
        monitor.stop();
        meeting.stop();

        state.counters["capture"] = threadsCpu - conversion;
        state.counters["conversion"] = conversion;
        state.counters["main"] = mainCpu;
        state.counters["percent"] = 100 * (threadsCpu + mainCpu) / seconds;
        state.counters["records"] = records;
        state.counters["wakeups"] = double(buffers) / seconds;
    }
}
BENCHMARK(BM_MeetingCaptureStreams)
    ->ArgNames({"recording", "streams"})
    ->ArgsProduct({{0, 1, 2}, {1, 3, 8}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void BM_MeetingCaptureMemory(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("run through scripts/bench-sound memory");
        return;
    }
    const int configured = qEnvironmentVariableIntValue("DALORO_BENCH_MEMORY_SECONDS");
    const int seconds = configured > 0 ? configured : 600;
    for (auto _ : state) {
        SpeechPath path;
        SystemAudioCapture meeting(std::make_shared<SystemClock>(), std::make_shared<OwnPlaybackClients>());
        const auto started = run(meeting.start(path.handler()));
        if (!started || !started->ok()) {
            state.SkipWithError("the capture did not start");
            return;
        }
        std::mt19937 random(7);
        std::vector<std::unique_ptr<ServerTone>> tones;
        int joins = 0;
        int leaves = 0;
        std::vector<double> resident;
        std::vector<double> heap;
        // Each minute: streams start and end every 2 s, then all end, and once their records have
        // gone the memory is read, so that every reading is of the same state (nothing playing).
        for (int minute = 0; minute < std::max(1, seconds / 60); ++minute) {
            for (int second = 0; second < 58; second += 2) {
                const bool add = tones.empty() || (tones.size() < 8 && random() % 2 == 0);
                if (add) {
                    tones.push_back(std::make_unique<ServerTone>(200 + int(random() % 40) * 50));
                    ++joins;
                } else {
                    tones.erase(tones.begin() + std::ptrdiff_t(random() % tones.size()));
                    ++leaves;
                }
                idle(std::chrono::seconds(2));
            }
            leaves += int(tones.size());
            tones.clear();
            idle(std::chrono::seconds(2));
            resident.push_back(bench::statusMiB("VmRSS"));
            heap.push_back(heapMiB());
        }
        meeting.stop();
        state.counters["rss_first_mib"] = resident.front();
        state.counters["rss_last_mib"] = resident.back();
        state.counters["rss_max_mib"] = *std::max_element(resident.begin(), resident.end());
        state.counters["heap_first_mib"] = heap.front();
        state.counters["heap_last_mib"] = heap.back();
        state.counters["heap_max_mib"] = *std::max_element(heap.begin(), heap.end());
        const double minutes = double(heap.size() - 1);
        state.counters["heap_growth_mib_per_10min"] =
            minutes > 0 ? (heap.back() - heap.front()) / minutes * 10 : 0;
        state.counters["joins"] = joins;
        state.counters["leaves"] = leaves;
        state.counters["chunks"] = double(path.chunks);
    }
}
BENCHMARK(BM_MeetingCaptureMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace daloro
