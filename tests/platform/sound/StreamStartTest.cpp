// Another program's sound is in the meeting audio from within 100 ms of its start to its end,
// also where the output was idle and the program asks the server for no particular latency (the
// server then renders up to about 2 s ahead, of which a record that connects after the stream
// started would hear nothing), and the meeting audio runs on without a stop or a rebuild while
// such streams come and go.

#include "MeetingCaptureTest.h"
#include "ToneClient.h"

#include "core/Clock.h"
#include "platform/SystemAudioCapture.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

constexpr double kStartLevel = 0.2;
constexpr double kStartTone = blockTone(31);
// Speech samples a millisecond.
constexpr qint64 kSamplesPerMs = 16;
// How much of a stream's start may be missed.
constexpr qint64 kStartLoss = 100 * kSamplesPerMs;

class StreamStartTest : public MeetingCaptureTest
{
};

// The stretch of the meeting audio (speech samples) over which a tone is heard: from the first
// block that carries any of it to the end of the last, and whether it runs on unbroken in between
// (at its level, its phase without a jump: nothing of it lost or repeated).
struct HeardTone
{
    qint64 length = 0;
    bool unbroken = true;
};

HeardTone heardTone(const std::vector<qint16> &speech, qint64 from)
{
    const auto blocks = followTone({speech.begin() + std::ptrdiff_t(from), speech.end()}, kStartTone);
    const auto carries = [](const ToneBlock &block) { return block.levelDB > sineLevelDB(kStartLevel) - 30; };
    const auto first = std::find_if(blocks.begin(), blocks.end(), carries);
    const auto last = std::find_if(blocks.rbegin(), blocks.rend(), carries);
    HeardTone heard;
    if (first == blocks.end())
        return heard;
    const auto end = last.base();
    heard.length = (end - 1)->start + kToneBlock - first->start;
    // The first and the last block may carry only part of it.
    for (auto block = first + 1; block + 1 < end; ++block) {
        if (std::abs(block->levelDB - sineLevelDB(kStartLevel)) > 0.5 ||
            (block > first + 1 && std::abs(phaseStep((block - 1)->phaseDegrees, block->phaseDegrees)) > 5.0))
            heard.unbroken = false;
    }
    return heard;
}

struct StartCase
{
    const char *name;
    std::chrono::milliseconds length;
    int streams;
    bool lowLatency;
};

// Nothing plays when listening starts; then, one after another, each of `streams` streams plays a
// tone of `length` and ends. Every one is heard from within 100 ms of its start to its end, the
// meeting audio runs on (in silence) between them, and nothing is rebuilt.
class StreamStarts : public StreamStartTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(StreamStarts, EachStreamIsHeardFromNearItsStartToItsEnd)
{
    const StartCase &c = GetParam();
    LogCapture log;
    int seams = 0;
    QObject::connect(&m_capture, &AudioCapture::seam, &m_capture, [&](bool) { ++seams; });
    const auto started = runTask(m_capture.start(m_recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    // The output idle: nothing has played for a while. (What the sink had rendered ahead, up to
    // 2 s, before listening held its latency low plays out meanwhile.)
    ASSERT_TRUE(hearOn(2500 * kSamplesPerMs)) << "the meeting audio does not run on while nothing plays";

    const qint64 frames = c.length.count() * 48;
    for (int i = 0; i < c.streams; ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const qint64 before = heardSoFar();
        {
            ToneClient::Tone tone{kStartTone, kStartLevel};
            tone.lowLatency = c.lowLatency;
            tone.frames = frames;
            ToneClient player(tone);
            ASSERT_TRUE(player.playing());
            // Played out, and a little silence after it: the meeting audio runs on meanwhile.
            ASSERT_TRUE(hearOn(c.length.count() * kSamplesPerMs + 600 * kSamplesPerMs))
                << "the meeting audio stopped while a stream started";
        }
        ASSERT_TRUE(waitUntil([&] { return m_capture.recordedStreams().empty(); }));
        ASSERT_TRUE(hearOn(300 * kSamplesPerMs)) << "the meeting audio stopped after a stream ended";
        const auto speech = m_recorder.snapshot().speech;
        const HeardTone heard = heardTone(speech, before);
        EXPECT_GE(heard.length, c.length.count() * kSamplesPerMs - kStartLoss)
            << "heard " << heard.length / kSamplesPerMs << " ms of " << c.length.count() << " ms";
        EXPECT_LE(heard.length, c.length.count() * kSamplesPerMs + 2 * kToneBlock);
        EXPECT_TRUE(heard.unbroken);
    }
    EXPECT_EQ(seams, 0);
    EXPECT_EQ(m_capture.recording(), SystemAudioCapture::Recording::perStream);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("restarting the recording")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnAnIdleOutput, StreamStarts,
                         ::testing::Values(StartCase{"AToneAskingForNoLatency", 2000ms, 1, false},
                                           StartCase{"AShortSoundAlone", 300ms, 1, false},
                                           StartCase{"StreamsOneAfterAnother", 2000ms, 4, false},
                                           StartCase{"AToneAskingForLowLatency", 2000ms, 1, true}),
                         [](const ::testing::TestParamInfo<StartCase> &param) {
                             return std::string(param.param.name);
                         });

// Several other programs start playing beside one already playing: each new stream is recorded
// (on PipeWire too, which links a stream to its sink only after announcing it), the tone that
// plays all along has no gap longer than 50 ms however unevenly the server hands the records
// over, and the capture stays on the streams.
class SeveralStreams : public StreamStartTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(SeveralStreams, TheToneThatPlaysAllAlongHasNoGapAndTheCaptureStaysOnTheStreams)
{
    const int streams = GetParam();
    LogCapture log;
    ToneClient steady({kStartTone, kStartLevel});
    ASSERT_TRUE(steady.playing());
    const auto started = runTask(m_capture.start(m_recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    ASSERT_TRUE(waitForSound(m_recorder, 0.5));
    const qint64 from = heardSoFar();
    std::vector<std::unique_ptr<ToneClient>> others;
    for (int i = 1; i < streams; ++i) {
        others.push_back(std::make_unique<ToneClient>(ToneClient::Tone{blockTone(40 + 11 * i), kStartLevel}));
        ASSERT_TRUE(others.back()->playing());
    }
    ASSERT_TRUE(waitUntil([&] { return int(m_capture.recordedStreams().size()) == streams; }))
        << m_capture.recordedStreams().size() << " of " << streams << " streams recorded";
    ASSERT_TRUE(hearOn(5000 * kSamplesPerMs));
    const auto speech = m_recorder.snapshot().speech;
    EXPECT_EQ(m_capture.recording(), SystemAudioCapture::Recording::perStream);
    m_capture.stop();

    // A gap: a run of blocks that lost half the tone's level or more. Three of them in a row
    // mean more than 50 ms missing.
    const auto blocks = followTone({speech.begin() + std::ptrdiff_t(from), speech.end()}, kStartTone);
    ASSERT_GT(blocks.size(), 100u);
    int run = 0;
    int longest = 0;
    for (const ToneBlock &block : blocks) {
        run = block.levelDB < sineLevelDB(kStartLevel) - 6 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 3) << "a gap of " << longest << " blocks";
    EXPECT_TRUE(log.lines().filter(QStringLiteral("cannot be recorded here")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(BesideOneAlreadyPlaying, SeveralStreams, ::testing::Values(3, 5, 8),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return std::to_string(param.param) + "Streams";
                         });

} // namespace
} // namespace daloro::test
