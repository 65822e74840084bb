// The meeting capture's cost by the number of playback streams it records, beside the recording it
// replaces: one record of the default output's monitor (what the meeting capture was before it
// recorded each stream apart; it cost the same whatever played). Each case plays N streams of
// other programs (PlayerStream) into the default sink for DALORO_BENCH_SECONDS (60
// by default), measured from two seconds after the records connected, into the recogniser's
// conversion and chunking without a network. Run it through `scripts/bench-sound streams`.
//
// BM_MeetingCaptureStreams/<recording>/<streams>: recording 0 = one monitor record (the old
// capture's own path: a record at 40 ms fragments, the meter, the handler), 1 = the meeting
// capture recording each stream apart, 2 = the meeting capture recording the whole output (its
// fallback), 3 = the record the per-stream capture keeps open beside the streams' records to hold
// the sink's latency low, alone: a record of the monitor at the capture's fragment and bound whose
// audio libpulse drops unread (its share of recording 1's cost). Counters (seconds of on-CPU time over the
// stretch, from the scheduler):
//   capture     this program's threads but the main one, less conversion: libpulse, the records,
//               the mix
//   conversion  conversion to 16 kHz mono and 100 ms chunking, on the capture thread
//   main        the main thread (the capture's timers and the following of streams)
//   percent     capture + conversion + main, as a share of one core
//   records     records the server showed for this program
//   wakeups     buffers handed to the recogniser per second
//   server      the sound server's processes (DALORO_BENCH_SOUND_SERVER_PIDS, which
//               scripts/bench-sound sets: PulseAudio, or PipeWire, its PulseAudio server and its
//               session manager), seconds of on-CPU time over the same stretch; server_percent
//               as a share of one core
//   x_monitor, server_x_monitor
//               percent and server_percent as ratios to those of the one monitor record with
//               as many streams in the same run (recording 0 runs first): the machine's load
//               moves the absolute shares, the ratios hold
//   per_stream_x_monitor, server_per_stream_x_monitor
//               with 3 and 8 streams: what each stream beyond the first adds to percent and
//               server_percent (the slope from the same recording's 1-stream case), as a ratio
//               to the one monitor record's share with one stream
//   fallbacks   times the meeting capture was seen to turn to recording the whole output, and
//   whole_output_s
//               seconds it was seen recording it (polled once a second), over the stretch
//
// BM_MeetingCaptureMemory: the meeting capture for DALORO_BENCH_MEMORY_SECONDS (600 by default)
// while streams come and go (every 2 s one starts or ends, between none and eight playing); at
// the end of each minute all of them end, and the resident memory and the heap in use are read
// once their records have gone: first, last and largest reading in MiB, the heap's growth per 10
// minutes, and how many streams came and went; and the meeting time handed on (handed_on_s, the
// speech samples the recogniser got) against the wall time from the capture's start to its stop
// (wall_s); fallbacks and whole_output_s as above, over the whole run; on PipeWire, the frames of
// the streams (at the graph's rate) of the cycles PipeWire ran without the capture's node that
// were taken from the output's monitor (filled_in_frames) and that were lost (left_out_frames).

#include "CaptureCpu.h"

#include "core/Clock.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/PipeWireStreamTap.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"
#include "platform/SystemAudioCapture.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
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

// Another program's playback stream into the sink, as long as it lives: pacat playing quiet noise
// (from /dev/urandom, at a sixteenth of full volume) on a connection of its own, paced by the
// server. A client on both servers alike: PipeWire's PulseAudio server has no module-sine.
class PlayerStream
{
public:
    PlayerStream()
    {
        m_player.setStandardInputFile(QStringLiteral("/dev/urandom"));
        m_player.setStandardOutputFile(QProcess::nullDevice());
        m_player.start(QStringLiteral("pacat"),
                       {QStringLiteral("--playback"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--volume=4096"),
                        QStringLiteral("--client-name=Player"), QStringLiteral("--device=") + kSink});
        m_player.waitForStarted();
    }
    ~PlayerStream()
    {
        m_player.terminate();
        if (!m_player.waitForFinished(5000))
            m_player.kill();
        m_player.waitForFinished(5000);
    }
    PlayerStream(const PlayerStream &) = delete;
    PlayerStream &operator=(const PlayerStream &) = delete;

private:
    QProcess m_player;
};

int recordsShown()
{
    return int(
        pactlOutput({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
            .split(u'\n', Qt::SkipEmptyParts)
            .size());
}

// The recording the meeting capture used to be: one record of the monitor, its meter and handler.
// As the latency keeper (no handler): the record the per-stream capture holds open beside the
// streams' records, whose audio is dropped unread.
class MonitorRecording
{
public:
    bool start(AudioCapture::BufferHandler handler)
    {
        const bool keeper = !handler;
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
        if (keeper) {
            request.bound = SystemAudioTimings().recordBound;
            const auto opened = run(m_stream.open(std::move(request), nullptr));
            return opened && opened->ok();
        }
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

// On-CPU time of the sound server's processes, in seconds.
double serverSchedSeconds()
{
    double total = 0;
    for (const QString &pid :
         qEnvironmentVariable("DALORO_BENCH_SOUND_SERVER_PIDS").split(u' ', Qt::SkipEmptyParts))
        total += processSchedSeconds(pid.toLongLong());
    return total;
}

// Watches which way the meeting capture records, once a second while the event loop runs: how
// often it turned to the whole output, and for how long it recorded that.
class FallbackWatch
{
public:
    explicit FallbackWatch(const SystemAudioCapture &capture)
        : m_capture(capture)
    {
        m_wasWhole = isWhole();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const bool whole = isWhole();
            if (whole)
                ++m_wholeSeconds;
            if (whole && !m_wasWhole)
                ++m_fallbacks;
            m_wasWhole = whole;
        });
        m_tick.start(std::chrono::seconds(1));
    }
    [[nodiscard]] int fallbacks() const { return m_fallbacks; }
    [[nodiscard]] int wholeOutputSeconds() const { return m_wholeSeconds; }

private:
    bool isWhole() const { return m_capture.recording() == SystemAudioCapture::Recording::wholeOutput; }

    const SystemAudioCapture &m_capture;
    QTimer m_tick;
    bool m_wasWhole = false;
    int m_fallbacks = 0;
    int m_wholeSeconds = 0;
};

// The one monitor record's shares of a core (program, server) by the number of streams, for the
// later cases' ratios.
struct MonitorShares
{
    double program = 0;
    double server = 0;
};
std::map<int, MonitorShares> &monitorShares()
{
    static std::map<int, MonitorShares> shares;
    return shares;
}
// Each recording's 1-stream shares, for the cost of each further stream.
std::map<int, MonitorShares> &oneStreamShares()
{
    static std::map<int, MonitorShares> shares;
    return shares;
}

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
        std::vector<std::unique_ptr<PlayerStream>> tones;
        for (int i = 0; i < streams; ++i)
            tones.push_back(std::make_unique<PlayerStream>());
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
        } else if (recording == 3) {
            started = monitor.start(nullptr);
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
        const double serverBefore = serverSchedSeconds();
        std::optional<FallbackWatch> watch;
        if (recording == 1 || recording == 2)
            watch.emplace(meeting);

        idle(std::chrono::seconds(seconds));

        const double serverCpu = serverSchedSeconds() - serverBefore;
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
        const double percent = 100 * (threadsCpu + mainCpu) / seconds;
        const double serverPercent = 100 * serverCpu / seconds;
        state.counters["percent"] = percent;
        state.counters["records"] = records;
        state.counters["wakeups"] = double(buffers) / seconds;
        state.counters["server"] = serverCpu;
        state.counters["server_percent"] = serverPercent;
        if (watch) {
            state.counters["fallbacks"] = watch->fallbacks();
            state.counters["whole_output_s"] = watch->wholeOutputSeconds();
        }
        if (streams == 1)
            oneStreamShares()[recording] = {percent, serverPercent};
        const auto base = monitorShares().find(1);
        const auto first = oneStreamShares().find(recording);
        if (streams > 1 && base != monitorShares().end() && first != oneStreamShares().end()) {
            if (base->second.program > 0)
                state.counters["per_stream_x_monitor"] =
                    (percent - first->second.program) / (streams - 1) / base->second.program;
            if (base->second.server > 0)
                state.counters["server_per_stream_x_monitor"] =
                    (serverPercent - first->second.server) / (streams - 1) / base->second.server;
        }
        if (recording == 0) {
            monitorShares()[streams] = {percent, serverPercent};
        } else if (const auto shares = monitorShares().find(streams); shares != monitorShares().end()) {
            if (shares->second.program > 0)
                state.counters["x_monitor"] = percent / shares->second.program;
            if (shares->second.server > 0)
                state.counters["server_x_monitor"] = serverPercent / shares->second.server;
        }
    }
}
BENCHMARK(BM_MeetingCaptureStreams)
    ->ArgNames({"recording", "streams"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 3, 8}})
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
        const auto begun = std::chrono::steady_clock::now();
        const auto started = run(meeting.start(path.handler()));
        if (!started || !started->ok()) {
            state.SkipWithError("the capture did not start");
            return;
        }
        const FallbackWatch watch(meeting);
        const qint64 leftOutBefore = PipeWireStreamTap::framesLeftOut();
        const qint64 filledInBefore = PipeWireStreamTap::framesFilledIn();
        std::mt19937 random(7);
        std::vector<std::unique_ptr<PlayerStream>> tones;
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
                    tones.push_back(std::make_unique<PlayerStream>());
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
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - begun;
        state.counters["handed_on_s"] = double(path.samples) / 16000.0;
        state.counters["wall_s"] = wall.count();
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
        state.counters["fallbacks"] = watch.fallbacks();
        state.counters["whole_output_s"] = watch.wholeOutputSeconds();
        state.counters["left_out_frames"] = double(PipeWireStreamTap::framesLeftOut() - leftOutBefore);
        state.counters["filled_in_frames"] = double(PipeWireStreamTap::framesFilledIn() - filledInBefore);
    }
}
BENCHMARK(BM_MeetingCaptureMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace daloro
