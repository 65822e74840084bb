#include "speech/StreamMonitor.h"
#include "core/Clock.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// What a capture's stream delivered to the recogniser's meter, one monitor period (5 s) at a time,
// told by one character:
//   S  sound at 16 kHz, the whole period
//   0  digital zeros at 16 kHz (nothing plays, the sink idles)
//   -  no buffers at all (the sink is suspended)
//   w  a stream opened on a suspended sink: nothing for 2 s, then all of it at once (22.4 kHz)
//   h  sound at half the rate (a wrong capture format)
// and the events between periods:
//   [  the capture's seam opens (a restart or a suspension begins)
//   ]  the seam closes
//   R  a pause and a resume: the watch stops, 3 s of sound from before the pause are still in the
//      meter, and a new watch starts
struct MonitoredStream
{
    const char *name;
    const char *stream;
    std::vector<bool> silentReports;
    int wrongRates;
};

// One monitor on a fake clock, with its meter fed by hand and its reports kept.
class MonitorRig
{
public:
    MonitorRig()
    {
        QObject::connect(&monitor, &StreamMonitor::silentInputChanged, &monitor,
                         [this](bool silent) { reports.push_back(silent); });
    }
    ~MonitorRig()
    {
        monitor.stop();
        clock->advance(1h);
    }

    void start()
    {
        monitor.start([] { return nullptr; });
    }

    // Frames of sound (or of zeros) in buffers of 100 ms, as the uplink meters them.
    void record(qint64 frames, qint16 level)
    {
        while (frames > 0) {
            const qint64 n = std::min<qint64>(frames, 1600);
            meter->record(AudioBuffer::speech(std::vector<qint16>(size_t(n), level)).view());
            frames -= n;
        }
    }

    // Lets one period pass: the watch looks at the meter and waits for the next one.
    void look()
    {
        const auto period = StreamMonitor::Timings().period;
        const auto waits = [&] { return std::count(clock->sleeps().begin(), clock->sleeps().end(), period); };
        const auto before = waits();
        clock->advance(period);
        ASSERT_TRUE(waitUntil([&] { return waits() > before; }));
    }

    void play(const char *stream)
    {
        constexpr qint64 kPeriod = 5 * 16000;
        for (const char *c = stream; *c != 0; ++c) {
            switch (*c) {
            case 'S':
                record(kPeriod, 3000);
                look();
                break;
            case '0':
                record(kPeriod, 0);
                look();
                break;
            case '-':
                look();
                break;
            case 'w':
                record(kPeriod + 2 * 16000, 3000);
                look();
                break;
            case 'h':
                record(kPeriod / 2, 3000);
                look();
                break;
            case '[':
            case ']':
                monitor.markSeam(*c == '[');
                break;
            case 'R':
                monitor.stop();
                record(3 * 16000, 3000);
                start();
                break;
            default:
                ADD_FAILURE() << "unknown step " << *c;
            }
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<AudioMeter> meter = std::make_shared<AudioMeter>();
    StreamMonitor monitor{clock, StreamMonitor::Timings(), meter, QStringLiteral("[Meeting]")};
    std::vector<bool> reports;
};

// A period is 5 s and silence is reported after 20 s of it.
TEST(StreamMonitorTest, SilenceAndRateFollowWhatTheStreamDelivered)
{
    const MonitoredStream streams[] = {
        {"zeros shorter than the report, between sounds, are no silence", "S000S000S", {}, 0},
        {"a suspended sink is silent after 20 s, and sound clears it at the next look",
         "S----S",
         {true, false},
         0},
        {"an idle sink's zeros are silent too, as long as they last", "0000000S0", {true, false}, 0},
        {"a capture resumed after a reported silence starts not silent", "0000RS", {true, false}, 0},
        {"a resumed capture counts its silence afresh", "000R000", {}, 0},
        {"a stream that began on a suspended sink is not judged, whole periods after it are", "RwSSh", {}, 1},
        {"a first period is never judged", "hS", {}, 0},
        {"a restart's seam spares the periods it reaches into", "S[h-]hSh", {}, 1},
        {"a suspension's seam counts its silence all the same", "S[----]S", {true, false}, 0},
    };
    for (const MonitoredStream &stream : streams) {
        SCOPED_TRACE(stream.name);
        LogCapture log;
        MonitorRig rig;
        rig.start();
        rig.play(stream.stream);
        EXPECT_EQ(rig.reports, stream.silentReports);
        EXPECT_EQ(log.lines().filter(QStringLiteral("the capture format is wrong")).size(),
                  stream.wrongRates);
    }
}

} // namespace
} // namespace daloro::test
