// What the meeting capture records on each build and how refusals move that, without a sound
// server: times are plain readings of the capture's clock.

#include "platform/RecordingChoice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace daloro {
namespace {

using namespace std::chrono_literals;
using Recording = RecordingChoice::Recording;
using Way = RecordingChoice::Way;
using Server = RecordingChoice::Server;

constexpr quint32 kToday = 35; // PulseAudio 16 and pipewire-pulse both speak this version
const Server kPulseAudio{.pipeWire = false, .protocol = kToday};
const Server kPipeWire{.pipeWire = true, .protocol = kToday};

// The fallback lines logged while `log` lived.
QStringList fallbackLines(const test::LogCapture &log)
{
    return log.lines().filter(QStringLiteral("single playback streams cannot be recorded here"));
}

// What happened while listening, before the build that chooses.
enum class Before { nothing, refused, tapUnreachable, tapFailed };

struct ChoiceCase
{
    const char *name;
    Recording asked;
    Before before;
    Server server;
    Way way;
    // The choice refuses single streams for good as it makes it (logged, with this reason).
    const char *refusedForGoodBecause = nullptr;
};

TEST(RecordingChoiceTest, EachBuildRecordsTheWayTheCallerAndTheServerAllow)
{
    const std::vector<ChoiceCase> cases = {
        // The whole output asked for: whatever the server, and even where it could never record
        // single streams, which is then no refusal.
        {"whole output on PulseAudio", Recording::wholeOutput, Before::nothing, kPulseAudio,
         Way::wholeOutput},
        {"whole output on PipeWire", Recording::wholeOutput, Before::nothing, kPipeWire, Way::wholeOutput},
        {"whole output on an old server",
         Recording::wholeOutput,
         Before::nothing,
         {false, 12},
         Way::wholeOutput},
        // Single streams: PipeWire's through its graph, PulseAudio's each with a record.
        {"streams on PulseAudio", Recording::perStream, Before::nothing, kPulseAudio, Way::streamRecords},
        {"streams on PipeWire", Recording::perStream, Before::nothing, kPipeWire, Way::pipeWireTap},
        // Records of single streams came with protocol 13: before it, refused for good.
        {"streams on the first server with single records",
         Recording::perStream,
         Before::nothing,
         {false, 13},
         Way::streamRecords},
        {"streams on a server before single records",
         Recording::perStream,
         Before::nothing,
         {false, 12},
         Way::wholeOutput,
         "protocol version 12"},
        // Refused until the retry: the whole output on either server.
        {"streams refused on PulseAudio", Recording::perStream, Before::refused, kPulseAudio,
         Way::wholeOutput},
        {"streams refused on PipeWire", Recording::perStream, Before::refused, kPipeWire, Way::wholeOutput},
        // The tap refused, at its opening or later: PipeWire's streams recorded apart.
        {"tap out of reach", Recording::perStream, Before::tapUnreachable, kPipeWire, Way::streamRecords},
        {"tap stopped", Recording::perStream, Before::tapFailed, kPipeWire, Way::streamRecords},
        {"tap stopped, then streams refused",
         Recording::perStream,
         Before::tapFailed,
         {true, 12},
         Way::wholeOutput,
         "protocol version 12"},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChoice choice(c.asked, 60s, 960s);
        switch (c.before) {
        case Before::nothing:
            break;
        case Before::refused:
            ASSERT_TRUE(choice.refuse(QStringLiteral("uneven"), 0s).has_value());
            break;
        case Before::tapUnreachable:
            choice.tapUnreachable(QStringLiteral("no graph"));
            break;
        case Before::tapFailed:
            ASSERT_TRUE(choice.tapFailed(QStringLiteral("rate")));
            break;
        }
        test::LogCapture log;
        EXPECT_EQ(choice.next(c.server), c.way);
        // The same again on the next build: choosing changes nothing by itself.
        EXPECT_EQ(choice.next(c.server), c.way);
        const bool forGood = c.refusedForGoodBecause != nullptr;
        EXPECT_EQ(choice.refusedForGood(), forGood);
        const QStringList said = fallbackLines(log);
        ASSERT_EQ(said.size(), forGood ? 1 : 0) << log.lines().join(u'\n').toStdString();
        if (forGood) {
            EXPECT_TRUE(said.first().contains(QLatin1String(c.refusedForGoodBecause)))
                << said.first().toStdString();
            EXPECT_FALSE(said.first().contains(QStringLiteral("trying again"))) << said.first().toStdString();
            EXPECT_FALSE(choice.retryAt().has_value());
        }
    }
}

// Each fallback waits twice as long as the one before for its retry, up to the longest, and says
// so; the retry is due at its time on the dot, not before, and brings single streams back.
TEST(RecordingChoiceTest, EachFallbackWaitsTwiceAsLongUpToTheLongestAndIsRetriedOnTime)
{
    RecordingChoice choice(Recording::perStream, 60s, 300s);
    test::LogCapture log;
    Clock::Duration now = 5s;
    const std::vector<std::chrono::seconds> delays = {60s, 120s, 240s, 300s, 300s};
    for (size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(i);
        const auto retryAt = choice.refuse(QStringLiteral("it hands the streams over too unevenly"), now);
        ASSERT_TRUE(retryAt.has_value());
        EXPECT_EQ(*retryAt, now + delays[i]);
        EXPECT_EQ(choice.retryAt(), retryAt);
        const QStringList said = fallbackLines(log);
        ASSERT_EQ(said.size(), i + 1);
        EXPECT_TRUE(said.last().contains(QStringLiteral("(trying again in %1 s)").arg(delays[i].count())))
            << said.last().toStdString();
        EXPECT_EQ(choice.next(kPulseAudio), Way::wholeOutput);

        EXPECT_FALSE(choice.retryDue(*retryAt - 1ns));
        EXPECT_TRUE(choice.refused());
        EXPECT_TRUE(choice.retryDue(*retryAt));
        EXPECT_FALSE(choice.refused());
        EXPECT_FALSE(choice.retryAt().has_value());
        EXPECT_EQ(choice.next(kPulseAudio), Way::streamRecords);
        // Only once: a second wake-up at the same time finds nothing to retry.
        EXPECT_FALSE(choice.retryDue(*retryAt));
        // Single streams then work a while before the next fallback.
        now = *retryAt + 7s;
    }
}

// A refusal while single streams are refused already (another stream's record failing, the mix
// finding them uneven) changes nothing: no second line, the same retry, and no doubling.
TEST(RecordingChoiceTest, ARefusalWhileRefusedAlreadyKeepsTheRetryAndTheBackOff)
{
    RecordingChoice choice(Recording::perStream, 60s, 960s);
    test::LogCapture log;
    ASSERT_EQ(choice.refuse(QStringLiteral("first"), 0s), Clock::Duration(60s));
    EXPECT_FALSE(choice.refuse(QStringLiteral("second"), 10s).has_value());
    choice.refuseForGood(QStringLiteral("third"));
    EXPECT_FALSE(choice.refusedForGood());
    EXPECT_EQ(choice.retryAt(), Clock::Duration(60s));
    EXPECT_EQ(fallbackLines(log).size(), 1);

    ASSERT_TRUE(choice.retryDue(60s));
    EXPECT_EQ(choice.refuse(QStringLiteral("fourth"), 70s), Clock::Duration(70s + 120s));
}

// Refused for good (a server that can never record single streams): no retry is ever due, and
// later refusals neither log nor wait.
TEST(RecordingChoiceTest, ARefusalForGoodIsNeverRetried)
{
    RecordingChoice choice(Recording::perStream, 60s, 960s);
    test::LogCapture log;
    EXPECT_EQ(choice.next({false, 12}), Way::wholeOutput);
    ASSERT_TRUE(choice.refusedForGood());
    EXPECT_FALSE(choice.retryAt().has_value());
    EXPECT_FALSE(choice.refuse(QStringLiteral("uneven"), 1s).has_value());
    for (const Clock::Duration at : {Clock::Duration(60s), Clock::Duration(960s), Clock::Duration(100h)})
        EXPECT_FALSE(choice.retryDue(at));
    EXPECT_TRUE(choice.refused());
    EXPECT_EQ(choice.next(kPulseAudio), Way::wholeOutput);
    EXPECT_EQ(fallbackLines(log).size(), 1);
}

// Listening that stops forgets every refusal: the streams' refusal (a wait still pending wakes to
// nothing), the one for good, the tap's, and the back-off, which starts again at the first delay.
TEST(RecordingChoiceTest, StopForgetsTheRefusalsAndTheBackOff)
{
    RecordingChoice choice(Recording::perStream, 60s, 960s);
    Clock::Duration now = 0s;
    for (int i = 0; i < 3; ++i) {
        const auto retryAt = choice.refuse(QStringLiteral("uneven"), now);
        ASSERT_TRUE(retryAt.has_value());
        ASSERT_TRUE(choice.retryDue(*retryAt));
        now = *retryAt;
    }
    ASSERT_TRUE(choice.refuse(QStringLiteral("uneven"), now).has_value());
    ASSERT_TRUE(choice.tapFailed(QStringLiteral("rate")));

    choice.reset();
    EXPECT_FALSE(choice.refused());
    EXPECT_FALSE(choice.tapRefused());
    EXPECT_FALSE(choice.retryAt().has_value());
    EXPECT_FALSE(choice.retryDue(100h));
    EXPECT_EQ(choice.next(kPipeWire), Way::pipeWireTap);
    test::LogCapture log;
    EXPECT_EQ(choice.refuse(QStringLiteral("uneven"), now), now + 60s);
    ASSERT_EQ(fallbackLines(log).size(), 1);
    EXPECT_TRUE(fallbackLines(log).first().contains(QStringLiteral("trying again in 60 s")));

    // And the refusal for good, which only a server too old sets.
    choice.reset();
    EXPECT_EQ(choice.next({false, 12}), Way::wholeOutput);
    choice.reset();
    EXPECT_FALSE(choice.refusedForGood());
    EXPECT_EQ(choice.next(kPulseAudio), Way::streamRecords);
}

// Each refusal is one plain line with its reason as given (placeholders in it stay as they are)
// and, unless for good, when single streams are tried again. The tap's refusals say theirs.
TEST(RecordingChoiceTest, EachRefusalLogsOneLineWithItsReason)
{
    // One capture of the log at a time: they chain into each other.
    {
        RecordingChoice choice(Recording::perStream, 90s, 960s);
        test::LogCapture log;
        choice.refuse(QStringLiteral("Connection refused %2 %1"), 0s);
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral(
                      "[Meeting] single playback streams cannot be recorded here (Connection refused %2 %1): "
                      "recording the whole output device, which carries this program's own sounds too; while "
                      "one of them plays, the meeting audio is dropped (trying again in 90 s)")});
    }
    {
        RecordingChoice choice(Recording::perStream, 60s, 960s);
        test::LogCapture log;
        choice.tapUnreachable(QStringLiteral("no such graph"));
        EXPECT_TRUE(choice.tapRefused());
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral("[Meeting] couldn't link the playback streams through "
                                             "PipeWire (no such graph): recording them apart")});
    }
    {
        RecordingChoice choice(Recording::perStream, 60s, 960s);
        test::LogCapture log;
        EXPECT_TRUE(choice.tapFailed(QStringLiteral("its graph now runs at 44100 Hz")));
        // Only the first failure rebuilds and logs: the tap is gone after it.
        EXPECT_FALSE(choice.tapFailed(QStringLiteral("again")));
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                   "[Meeting] the links through PipeWire stopped (its graph now runs at "
                                   "44100 Hz): recording the playback streams apart")});
        EXPECT_EQ(choice.next(kPipeWire), Way::streamRecords);
    }
}

} // namespace
} // namespace daloro
