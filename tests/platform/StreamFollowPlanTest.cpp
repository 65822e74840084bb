// What a pass of the meeting capture over the server's playback streams decides, without a sound
// server: the server's list is made up here.

#include "platform/StreamFollowPlan.h"

#include <gtest/gtest.h>

#include <pulse/def.h>

#include <map>
#include <tuple>
#include <vector>

namespace daloro {
namespace {

using Step = StreamFollowPlan::Step;
using Followed = StreamFollowPlan::Followed;

// Each of these numbers differs from PA_INVALID_INDEX, which the cases use for a stream that has
// no client or is not linked to a sink yet.
constexpr quint32 kSink = 7;       // the recorded sink
constexpr quint32 kOtherSink = 9;  // another output device
constexpr quint32 kOwnClient = 50; // one of the program's own players' connections
constexpr quint32 kClient = 3;     // another program

// One entry of the made-up list. The name is derived from the index, "stream 5" for 5, so a test
// can tell from it whether the plan handed on this very entry.
PulseSinkInputInfo input(quint32 index, quint32 client, quint32 sink, bool corked = false)
{
    PulseSinkInputInfo info;
    info.index = index;
    info.client = client;
    info.sink = sink;
    info.corked = corked;
    info.name = QStringLiteral("stream %1").arg(index);
    return info;
}

// Another program's stream playing to the recorded sink.
PulseSinkInputInfo playing(quint32 index)
{
    return input(index, kClient, kSink);
}

// Same client and sink as playing(), so a different outcome for the two can come from the corked
// flag alone.
PulseSinkInputInfo paused(quint32 index)
{
    return input(index, kClient, kSink, true);
}

// The recorded sink is fixed to kSink, and a stream counts as the program's own when its client is
// kOwnClient. PA_INVALID_INDEX is not equal to that, so a stream without a client passes as
// another program's.
StreamFollowPlan plan(const std::vector<PulseSinkInputInfo> &inputs, const Followed &now)
{
    return StreamFollowPlan::make(
        inputs, kSink, [](quint32 client) { return client == kOwnClient; }, now);
}

// The keys come in the map's own order. The lists they are compared with are ascending, so a
// wanted map that iterated in another order would fail the tests.
std::vector<quint32> keys(const auto &map)
{
    std::vector<quint32> indexes;
    for (const auto &[index, value] : map)
        indexes.push_back(index);
    return indexes;
}

// A wanted stream's step, as compared: index, step, whether the mix waits for it.
using StreamStep = std::tuple<quint32, Step, bool>;

// A field that a case leaves out stays empty or false and is still checked: an unnamed expectation
// demands that the plan has nothing there.
struct RecordsCase
{
    const char *name;
    std::vector<PulseSinkInputInfo> inputs{};
    // In records the flag marks a lost record: {5, true} and {6, false} lead to a reopen of 5 and
    // a keep of 6. No case sets throughTap, so these passes rest on its default being recording
    // apart.
    Followed now{};
    std::vector<quint32> wanted{};
    // True when another program's stream has no sink yet; the program's own unlinked stream leaves
    // it false.
    bool lookAgainSoon = false;
    // Streams that have a record but are no longer wanted, whether gone, moved, being linked again
    // or now the program's own.
    std::vector<quint32> leaving{};
    std::vector<quint32> forgottenFailures{};
    // Lost streams that are not wanted any more. One that still plays keeps its seam, even when it
    // has no record.
    std::vector<quint32> lostSeamsToClose{};
    std::vector<StreamStep> streams{};
};

// The step follows from what is held for a wanted stream: no record gives open, a sound record
// keep, a lost one reopen. With records {8, 10} and streams 8, 9 and 10 listed, 8 and 10 are kept
// and 9 is opened.
TEST(StreamFollowPlanTest, RecordedApartEachStreamIsKeptReopenedOpenedOrLeaves)
{
    // Designated initializers must follow the order in which the members are declared, so moving a
    // field of RecordsCase means reordering the cases too.
    const std::vector<RecordsCase> cases = {
        {.name = "nothing plays, nothing followed"},
        {.name = "the program's own stream is skipped, another program's opened",
         .inputs = {input(1, kOwnClient, kSink), playing(2)},
         .wanted = {2},
         .streams = {{2, Step::open, true}}},
        {.name = "a stream a server module plays (no client) is another program's",
         .inputs = {input(4, PA_INVALID_INDEX, kSink)},
         .wanted = {4},
         .streams = {{4, Step::open, true}}},
        {.name = "a stream on another sink is not heard, nor looked at again",
         .inputs = {input(3, kClient, kOtherSink)}},
        {.name = "a stream not linked to a sink yet asks for another look",
         .inputs = {input(3, kClient, PA_INVALID_INDEX), playing(5)},
         .wanted = {5},
         .lookAgainSoon = true,
         .streams = {{5, Step::open, true}}},
        {.name = "the program's own stream not linked yet is never looked at again",
         .inputs = {input(3, kOwnClient, PA_INVALID_INDEX)}},
        {.name = "a record whose stream left closes, the other is kept",
         .inputs = {playing(6)},
         .now = {.records = {{5, false}, {6, false}}},
         .wanted = {6},
         .leaving = {5},
         .streams = {{6, Step::keep, true}}},
        {.name = "a record whose stream moved to another sink closes",
         .inputs = {input(5, kClient, kOtherSink)},
         .now = {.records = {{5, false}}},
         .leaving = {5}},
        {.name = "a record whose stream is being linked again closes",
         .inputs = {input(5, kClient, PA_INVALID_INDEX)},
         .now = {.records = {{5, false}}},
         .lookAgainSoon = true,
         .leaving = {5}},
        {.name = "a record whose index is the program's own stream now closes",
         .inputs = {input(5, kOwnClient, kSink)},
         .now = {.records = {{5, false}}},
         .leaving = {5}},
        {.name = "a lost record is reopened behind its seam",
         .inputs = {playing(5), playing(6)},
         .now = {.records = {{5, true}, {6, false}}, .lost = {5}},
         .wanted = {5, 6},
         .streams = {{5, Step::reopen, true}, {6, Step::keep, true}}},
        {.name = "a lost stream that left: its record closes and its seam with it, no reopen",
         .inputs = {playing(6)},
         .now = {.records = {{5, true}, {6, false}}, .failures = {{5, 1}}, .lost = {5}},
         .wanted = {6},
         .leaving = {5},
         .forgottenFailures = {5},
         .lostSeamsToClose = {5},
         .streams = {{6, Step::keep, true}}},
        {.name = "a lost stream whose failed reopen left no record: opened again, its seam stays",
         .inputs = {playing(5)},
         .now = {.failures = {{5, 1}}, .lost = {5}},
         .wanted = {5},
         .streams = {{5, Step::open, true}}},
        {.name = "paused streams hold nothing back, kept or new; one playing again is waited for",
         .inputs = {paused(8), paused(9), playing(10)},
         .now = {.records = {{8, false}, {10, false}}},
         .wanted = {8, 9, 10},
         .streams = {{8, Step::keep, false}, {9, Step::open, false}, {10, Step::keep, true}}},
        {.name = "a failure count is kept while its stream stays, forgotten once it left",
         .inputs = {playing(2)},
         .now = {.failures = {{2, 1}, {3, 1}}},
         .wanted = {2},
         .forgottenFailures = {3},
         .streams = {{2, Step::open, true}}},
        {.name = "the streams come in index order, whatever the list's",
         .inputs = {playing(9), playing(3), paused(5)},
         .now = {.records = {{5, false}}},
         .wanted = {3, 5, 9},
         .streams = {{3, Step::open, true}, {5, Step::keep, false}, {9, Step::open, true}}},
    };
    for (const RecordsCase &c : cases) {
        // Names the case in a failure message. The checks below are EXPECTs, so a failing case
        // does not keep the later ones from running.
        SCOPED_TRACE(c.name);
        const StreamFollowPlan made = plan(c.inputs, c.now);
        EXPECT_EQ(keys(made.wanted), c.wanted);
        EXPECT_EQ(made.lookAgainSoon, c.lookAgainSoon);
        EXPECT_EQ(made.leaving, c.leaving);
        EXPECT_EQ(made.forgottenFailures, c.forgottenFailures);
        EXPECT_EQ(made.lostSeamsToClose, c.lostSeamsToClose);
        // Flattened to tuples, so that one comparison covers the number of streams, their order,
        // the step and the waiting.
        std::vector<StreamStep> streams;
        for (const auto &stream : made.streams) {
            streams.emplace_back(stream.input.index, stream.step, stream.waitedFor);
            // The record is opened with the stream's own details, as the list gave them.
            EXPECT_EQ(stream.input.name, QStringLiteral("stream %1").arg(stream.input.index));
            // A stream is waited for exactly when it is not paused, whatever its step.
            EXPECT_EQ(stream.input.corked, !stream.waitedFor);
        }
        EXPECT_EQ(streams, c.streams);
        // Nothing of the tap's while each stream is recorded apart.
        EXPECT_TRUE(made.follow.empty());
        EXPECT_TRUE(made.unfollow.empty());
        EXPECT_TRUE(made.tapped.empty());
    }
}

struct TapCase
{
    const char *name;
    std::vector<PulseSinkInputInfo> inputs{};
    // Followed before the pass, each with whether it was paused then.
    std::map<quint32, bool> tapped{};
    bool lookAgainSoon = false;
    std::vector<quint32> unfollow{};
    std::vector<quint32> follow{};
    // The whole state after the pass, not the changes: {5, false}, {6, true} with 5 now paused and
    // 6 playing becomes {5, true}, {6, false}, while follow and unfollow stay empty.
    std::map<quint32, bool> tappedAfter{};
};

// The pass compares the wanted streams with those already tapped: with 5 and 6 tapped and 6 alone
// still playing, 5 is unfollowed and 6 appears in neither list.
TEST(StreamFollowPlanTest, ThroughTheTapTheWantedStreamsAreFollowedAndTheOthersLeft)
{
    const std::vector<TapCase> cases = {
        {.name = "new streams are followed, with whether each is paused",
         .inputs = {playing(4), paused(2)},
         .follow = {2, 4},
         .tappedAfter = {{2, true}, {4, false}}},
        {.name = "the program's own stream and one on another sink are never followed",
         .inputs = {input(1, kOwnClient, kSink), input(3, kClient, kOtherSink), playing(5)},
         .follow = {5},
         .tappedAfter = {{5, false}}},
        {.name = "a followed stream that left is unfollowed; one that stays is not followed again",
         .inputs = {playing(6)},
         .tapped = {{5, false}, {6, false}},
         .unfollow = {5},
         .tappedAfter = {{6, false}}},
        {.name = "a followed stream paused, another played again: only their state changes",
         .inputs = {paused(5), playing(6)},
         .tapped = {{5, false}, {6, true}},
         .tappedAfter = {{5, true}, {6, false}}},
        {.name = "a followed stream moved away, being linked again, or now the program's own leaves",
         .inputs = {input(5, kClient, kOtherSink), input(6, kClient, PA_INVALID_INDEX),
                    input(7, kOwnClient, kSink)},
         .tapped = {{5, false}, {6, false}, {7, false}},
         .lookAgainSoon = true,
         .unfollow = {5, 6, 7}},
        {.name = "a stream not linked yet asks for another look, and is not followed",
         .inputs = {input(3, kClient, PA_INVALID_INDEX)},
         .lookAgainSoon = true},
    };
    for (const TapCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Records, failures and lost streams belong to recording apart: the tap's pass leaves them.
        const Followed now{.throughTap = true,
                           .records = {{1, true}},
                           .tapped = c.tapped,
                           .failures = {{1, 1}},
                           .lost = {1}};
        const StreamFollowPlan made = plan(c.inputs, now);
        EXPECT_EQ(made.lookAgainSoon, c.lookAgainSoon);
        EXPECT_EQ(made.unfollow, c.unfollow);
        // The plan hands over whole entries; their indexes are enough here. Order counts: 4 listed
        // before 2 must still come out as {2, 4}.
        std::vector<quint32> follow;
        for (const auto &stream : made.follow)
            follow.push_back(stream.index);
        EXPECT_EQ(follow, c.follow);
        EXPECT_EQ(made.tapped, c.tappedAfter);
        // Through the tap, wanted and tapped name the same streams.
        EXPECT_EQ(keys(made.wanted), keys(c.tappedAfter));
        // Stream 1, given above as a lost record with a failure, is wanted in no case. Recorded
        // apart, it would turn up in this list and the next two, as stream 5 does in the case of
        // the lost stream that left.
        EXPECT_TRUE(made.leaving.empty());
        EXPECT_TRUE(made.forgottenFailures.empty());
        EXPECT_TRUE(made.lostSeamsToClose.empty());
        EXPECT_TRUE(made.streams.empty());
    }
}

} // namespace
} // namespace daloro
