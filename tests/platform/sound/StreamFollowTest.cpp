// The meeting capture follows the default output's playback streams while it listens, and the
// stream that plays all along is heard unbroken through all of it.

#include "MeetingCaptureTest.h"
#include "ToneClient.h"

#include "core/Clock.h"
#include "platform/PipeWireStreamTap.h"
#include "platform/SystemAudioCapture.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

constexpr double kLevel = 0.15;
// How long after a change the mix may still carry what was before it (the sink renders a little
// ahead, a record hands on a fragment at a time), and how much of a new stream's start may be
// missed: its record connects after the server has announced it.
constexpr qint64 kSettle = 6400; // 0.4 s
// Between one change and the next.
constexpr qint64 kStretch = 19200; // 1.2 s

class StreamFollowTest : public MeetingCaptureTest
{
protected:
    // Starts listening and lets the records settle: the meeting audio runs on in silence until
    // the streams' records deliver (the sink may have rendered up to 2 s ahead before listening
    // held its latency low), then carries them.
    void startListening()
    {
        const auto started = runTask(m_capture.start(m_recorder.handler()));
        ASSERT_TRUE(started.has_value());
        ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
        ASSERT_TRUE(waitForSound(m_recorder, double(kSettle) / 16000));
    }
};

// A tone's blocks over [from, to) of the meeting audio (positions in speech samples).
std::vector<ToneBlock> blocksIn(const std::vector<ToneBlock> &blocks, qint64 from, qint64 to)
{
    std::vector<ToneBlock> within;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(within), [&](const ToneBlock &block) {
        return block.start >= from && block.start + kToneBlock <= to;
    });
    return within;
}

// Heard there whole: at the level it plays at, its phase running on with no jump (no stretch of
// it lost or repeated).
void expectHeard(const std::vector<ToneBlock> &blocks, qint64 from, qint64 to)
{
    const auto within = blocksIn(blocks, from, to);
    ASSERT_GE(within.size(), 5u) << "from " << from << " to " << to;
    for (size_t i = 0; i < within.size(); ++i) {
        SCOPED_TRACE("block at " + std::to_string(within[i].start));
        EXPECT_NEAR(within[i].levelDB, sineLevelDB(kLevel), 0.5);
        if (i > 0) {
            EXPECT_LT(std::abs(phaseStep(within[i - 1].phaseDegrees, within[i].phaseDegrees)), 5.0);
        }
    }
}

void expectUnheard(const std::vector<ToneBlock> &blocks, qint64 from, qint64 to)
{
    const auto within = blocksIn(blocks, from, to);
    ASSERT_GE(within.size(), 5u) << "from " << from << " to " << to;
    for (const ToneBlock &block : within)
        EXPECT_LT(block.levelDB, -45) << "block at " << block.start;
}

// While the capture listens: a stream starts, one ends, one is moved to another sink and back,
// one is paused and plays again. Each joins and leaves the meeting audio with its stream, none of
// it is a seam, and the stream that plays all along is heard unbroken from first to last.
TEST_F(StreamFollowTest, StreamsStartEndMoveAndPauseWhileTheOneThatStaysIsHeardUnbroken)
{
    addSink(QStringLiteral("daloro_other"), 48000);
    const double steadyTone = blockTone(31), endingTone = blockTone(19), movingTone = blockTone(52),
                 pausingTone = blockTone(94), joiningTone = blockTone(76);
    ToneClient steady({steadyTone, kLevel});
    ToneClient ending({endingTone, kLevel});
    ToneClient moving({movingTone, kLevel});
    ToneClient pausing({pausingTone, kLevel});
    for (const ToneClient *client : {&steady, &ending, &moving, &pausing})
        ASSERT_TRUE(client->playing());
    std::vector<bool> seams;
    QObject::connect(&m_capture, &AudioCapture::seam, &m_capture,
                     [&](bool began) { seams.push_back(began); });
    ASSERT_NO_FATAL_FAILURE(startListening());
    EXPECT_EQ(m_capture.recordedStreams().size(), 4u);

    const qint64 first = heardSoFar();
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 joined = heardSoFar();
    ToneClient joining({joiningTone, kLevel});
    ASSERT_TRUE(joining.playing());
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 ended = heardSoFar();
    ending.stop();
    ASSERT_TRUE(hearOn(kStretch));
    // pipewire-pulse takes a move and leaves it to the session manager, which (WirePlumber 0.4.13)
    // now and then never carries it out: the stream stays linked where it was. What this part asks
    // of the server did not happen then. Where it does, it takes a moment: the stream is where it
    // was until the move is asked for, and where it went from when the server shows it moved.
    const auto move = [&](const QString &sink) {
        pactl({QStringLiteral("move-sink-input"), QString::number(moving.index()), sink});
        return !onPipeWire() || waitUntil([&] { return sinkOf(moving.index()) == sink; });
    };
    const qint64 movingAway = heardSoFar();
    if (!move(QStringLiteral("daloro_other")))
        GTEST_SKIP() << "WirePlumber did not carry out the move pipewire-pulse accepted";
    const qint64 movedAway = heardSoFar();
    ASSERT_TRUE(waitUntil([&] {
        const auto recorded = m_capture.recordedStreams();
        return std::find(recorded.begin(), recorded.end(), moving.index()) == recorded.end();
    }));
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 movingBack = heardSoFar();
    if (!move(QString::fromLatin1(kSpeakers)))
        GTEST_SKIP() << "WirePlumber did not carry out the move back pipewire-pulse accepted";
    const qint64 movedBack = heardSoFar();
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 paused = heardSoFar();
    ASSERT_TRUE(pausing.cork(true));
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 resumed = heardSoFar();
    ASSERT_TRUE(pausing.cork(false));
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 last = heardSoFar();
    const auto speech = m_recorder.snapshot().speech;
    m_capture.stop();

    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    EXPECT_TRUE(seams.empty());
    {
        SCOPED_TRACE("the stream that plays all along");
        expectHeard(followTone(speech, steadyTone), first, last);
    }
    {
        SCOPED_TRACE("the stream that starts");
        const auto blocks = followTone(speech, joiningTone);
        expectUnheard(blocks, first, joined);
        expectHeard(blocks, joined + kSettle, last);
    }
    {
        SCOPED_TRACE("the stream that ends");
        const auto blocks = followTone(speech, endingTone);
        expectHeard(blocks, first, ended);
        expectUnheard(blocks, ended + kSettle, last);
    }
    {
        SCOPED_TRACE("the stream moved away and back");
        const auto blocks = followTone(speech, movingTone);
        expectHeard(blocks, first, movingAway);
        expectUnheard(blocks, movedAway + kSettle, movingBack);
        expectHeard(blocks, movedBack + kSettle, last);
    }
    {
        SCOPED_TRACE("the stream paused and played again");
        const auto blocks = followTone(speech, pausingTone);
        expectHeard(blocks, first, paused);
        expectUnheard(blocks, paused + kSettle, resumed);
        expectHeard(blocks, resumed + kSettle, last);
    }
}

// While the main thread is busy (a long layout, say), a stream moved to another output device
// leaves the meeting audio as it goes, and the one that stays is heard on: PulseAudio ends the
// stream's record as it starts to move, and on PipeWire the capture's node drops its links to the
// stream as soon as the server unlinks the stream from the output, not once the main thread has
// heard of the move (until then the meeting audio would carry a device it does not listen to, and
// tie that device into the output's graph).
TEST_F(StreamFollowTest, AStreamMovedAwayWhileTheMainThreadIsBusyLeavesAtOnce)
{
    addSink(QStringLiteral("daloro_other"), 48000);
    const double steadyTone = blockTone(31), movingTone = blockTone(52);
    ToneClient steady({steadyTone, kLevel});
    ToneClient moving({movingTone, kLevel});
    ASSERT_TRUE(steady.playing() && moving.playing());
    ASSERT_NO_FATAL_FAILURE(startListening());
    ASSERT_TRUE(hearOn(kStretch));

    // From here the main thread handles no event until the stream has been gone a while.
    const qint64 movingAway = heardSoFar();
    pactl(
        {QStringLiteral("move-sink-input"), QString::number(moving.index()), QStringLiteral("daloro_other")});
    // The server is asked again and again (each answer takes a round trip) until it shows the
    // move, for 10 s at most.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    bool moved = false;
    while (!(moved = sinkOf(moving.index()) == QStringLiteral("daloro_other")) &&
           std::chrono::steady_clock::now() < giveUp) {
    }
    if (!moved)
        GTEST_SKIP() << "WirePlumber did not carry out the move pipewire-pulse accepted";
    const qint64 movedAway = heardSoFar();
    const auto busyUntil = std::chrono::steady_clock::now() + 20s;
    while (heardSoFar() < movedAway + kStretch && std::chrono::steady_clock::now() < busyUntil)
        std::this_thread::yield();
    const qint64 last = heardSoFar();
    ASSERT_GE(last, movedAway + kStretch) << "the meeting audio stopped while the main thread was busy";
    const auto speech = m_recorder.snapshot().speech;
    m_capture.stop();

    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    {
        SCOPED_TRACE("the stream that stays");
        expectHeard(followTone(speech, steadyTone), movingAway - kStretch / 2, last);
    }
    {
        SCOPED_TRACE("the stream moved away");
        const auto blocks = followTone(speech, movingTone);
        expectHeard(blocks, movingAway - kStretch / 2, movingAway);
        expectUnheard(blocks, movedAway + kSettle, last);
    }
}

// A lone stream is recorded in whole fragments, several in quarter fragments: when a second stream
// joins and leaves again, the first is asked to hand over otherwise twice, and is heard unbroken
// through both.
TEST_F(StreamFollowTest, ASecondStreamThatComesAndGoesLeavesTheFirstUnbroken)
{
    const double loneTone = blockTone(31), secondTone = blockTone(76);
    ToneClient lone({loneTone, kLevel});
    ASSERT_TRUE(lone.playing());
    ASSERT_NO_FATAL_FAILURE(startListening());

    const qint64 first = heardSoFar();
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 joined = heardSoFar();
    auto second = std::make_unique<ToneClient>(ToneClient::Tone{secondTone, kLevel});
    ASSERT_TRUE(second->playing());
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 left = heardSoFar();
    second.reset();
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 last = heardSoFar();
    const auto speech = m_recorder.snapshot().speech;
    m_capture.stop();

    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    expectHeard(followTone(speech, loneTone), first, last);
    const auto blocks = followTone(speech, secondTone);
    expectHeard(blocks, joined + kSettle, left);
    expectUnheard(blocks, left + kSettle, last);
}

// Once the last stream ends, the meeting audio runs on in silence, as a recording of the whole
// output would: the recogniser hears the last sentence end rather than the audio stop with it.
TEST_F(StreamFollowTest, AfterTheLastStreamEndsTheMeetingAudioRunsOnInSilence)
{
    const double tone = blockTone(52);
    auto player = std::make_unique<ToneClient>(ToneClient::Tone{tone, kLevel});
    ASSERT_TRUE(player->playing());
    ASSERT_NO_FATAL_FAILURE(startListening());
    const qint64 first = heardSoFar();
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 ended = heardSoFar();
    player.reset();
    ASSERT_TRUE(waitUntil([&] { return m_capture.recordedStreams().empty(); }));
    ASSERT_TRUE(hearOn(kStretch)) << "the meeting audio stopped with the stream";
    const qint64 last = heardSoFar();
    const auto speech = m_recorder.snapshot().speech;
    m_capture.stop();

    const auto blocks = followTone(speech, tone);
    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    expectHeard(blocks, first, ended);
    expectUnheard(blocks, ended + kSettle, last);
}

// PipeWire now and then runs a cycle of its graph without the capture's node, as the node's links
// change on a busy machine (here: the node skips cycles as if it had been left out). Such a cycle
// is taken from the output's monitor, in its place, sample-exact: the tone runs on without a jump.
// While one of the program's own sounds is marked, the monitor may carry it: the cycle is lost
// then, and the log says so.
TEST_F(StreamFollowTest, ACycleTheNodeWasLeftOutOfIsTakenFromTheOutputUnlessAnOwnSoundMayBeInIt)
{
    if (!onPipeWire())
        GTEST_SKIP() << "only PipeWire's graph has cycles the capture's node can be left out of";
    LogCapture log;
    const double tone = blockTone(31);
    ToneClient player({tone, kLevel});
    ASSERT_TRUE(player.playing());
    ASSERT_NO_FATAL_FAILURE(startListening());
    const qint64 first = heardSoFar();
    const qint64 filledBefore = PipeWireStreamTap::framesFilledIn();
    // The server leaves the monitor's node out of a cycle now and then too, at times the same one:
    // the device's monitor still carries it in the next.
    const struct
    {
        int cycles;
        bool monitorToo;
    } leftOut[] = {{1, false}, {3, false}, {2, false}, {1, true}};
    qint64 toFill = 0;
    for (const auto &cycles : leftOut) {
        ASSERT_TRUE(hearOn(kStretch / 2));
        toFill += PipeWireStreamTap::leaveOutForTesting(cycles.cycles, cycles.monitorToo);
    }
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 filledUntil = heardSoFar();
    const qint64 filled = PipeWireStreamTap::framesFilledIn() - filledBefore;
    // The server, too, may have left the node out meanwhile: taken from the monitor or, where it
    // left both nodes out of cycles in a row, lost (logged, and no fault of the fill's).
    EXPECT_GE(filled, toFill);
    EXPECT_GT(toFill, 0);
    const bool serverLost = pipeWireLeftTheTapOut();

    // Left out of two cycles in a row along with the monitor's node: the monitor's next cycle
    // carries the second, which is handed on; the first is lost.
    const qint64 partlyFilledBefore = PipeWireStreamTap::framesFilledIn();
    const qint64 partlyLostBefore = PipeWireStreamTap::framesLeftOut();
    const qint64 bothLeftOut = PipeWireStreamTap::leaveOutForTesting(2, true);
    ASSERT_TRUE(hearOn(kStretch / 2));
    EXPECT_GE(PipeWireStreamTap::framesFilledIn() - partlyFilledBefore, bothLeftOut / 2);
    EXPECT_GE(PipeWireStreamTap::framesLeftOut() - partlyLostBefore, bothLeftOut / 2);

    const qint64 ownFrom = heardSoFar();
    const qint64 lostBefore = PipeWireStreamTap::framesLeftOut();
    m_own->beginPlaying();
    PipeWireStreamTap::leaveOutForTesting(2);
    ASSERT_TRUE(hearOn(kStretch / 2));
    m_own->endPlaying();
    ASSERT_TRUE(hearOn(kStretch / 2));
    const qint64 last = heardSoFar();
    const auto speech = m_recorder.snapshot().speech;
    m_capture.stop();

    if (serverLost)
        GTEST_SKIP() << kLeftTheTapOut;
    const auto blocks = followTone(speech, tone);
    {
        SCOPED_TRACE("taken from the monitor");
        expectHeard(blocks, first, filledUntil);
    }
    EXPECT_GT(PipeWireStreamTap::framesLeftOut(), lostBefore);
    EXPECT_GE(log.lines()
                  .filter(QStringLiteral("that audio is lost (the output's monitor may carry one of this "
                                         "program's own sounds there)"))
                  .size(),
              1);
    // The cycles are left out from a few cycles on from where the meeting audio had got to.
    const auto marked = blocksIn(blocks, ownFrom - kSettle / 4, last);
    const bool jumped = std::any_of(marked.begin() + 1, marked.end(), [&](const ToneBlock &block) {
        return std::abs(phaseStep((&block - 1)->phaseDegrees, block.phaseDegrees)) > 5.0;
    });
    EXPECT_TRUE(jumped) << "a cycle the monitor may have carried an own sound in was handed on";
}

// An output device that does not drive PipeWire's graph itself (another device's clock drives it,
// as where a microphone and the speakers are processed together): a cycle the node was left out of
// is taken from its monitor all the same. (The monitor carries such a device's cycle in that same
// cycle, so one the server left both nodes out of is lost.)
TEST_F(StreamFollowTest, ACycleTheNodeWasLeftOutOfIsTakenFromAnOutputThatFollowsAnotherDriver)
{
    if (!onPipeWire())
        GTEST_SKIP() << "only PipeWire's graph has cycles the capture's node can be left out of";
    loadModule(QStringLiteral("module-null-sink"),
               {QStringLiteral("sink_name=daloro_follower"), QStringLiteral("rate=48000"),
                QStringLiteral("channels=2"), QStringLiteral("sink_properties=node.driver=false")});
    // What it plays goes on to the speakers, whose clock then drives both.
    loadModule(QStringLiteral("module-loopback"),
               {QStringLiteral("source=daloro_follower.monitor"), QStringLiteral("sink=daloro_speakers")});
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("daloro_follower")});
    const double tone = blockTone(31);
    ToneClient::Tone played{tone, kLevel};
    played.sink = QStringLiteral("daloro_follower");
    ToneClient player(played);
    ASSERT_TRUE(player.playing());
    ASSERT_NO_FATAL_FAILURE(startListening());
    const qint64 first = heardSoFar();
    const qint64 filledBefore = PipeWireStreamTap::framesFilledIn();
    qint64 toFill = 0;
    for (const int cycles : {1, 2, 1}) {
        ASSERT_TRUE(hearOn(kStretch / 2));
        toFill += PipeWireStreamTap::leaveOutForTesting(cycles);
    }
    ASSERT_TRUE(hearOn(kStretch));
    const qint64 last = heardSoFar();
    const auto speech = m_recorder.snapshot().speech;
    m_capture.stop();

    EXPECT_GE(PipeWireStreamTap::framesFilledIn() - filledBefore, toFill);
    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    expectHeard(followTone(speech, tone), first, last);
}

} // namespace
} // namespace daloro::test
