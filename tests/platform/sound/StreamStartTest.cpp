// Another program's sound is in the meeting audio where it belongs in time, from within 100 ms of
// its start to its end, also where the output was idle and the program asks the server for no
// particular latency (the server then renders up to about 2 s ahead, of which a record that
// connects after the stream started would hear nothing), and the meeting audio runs on without a
// stop or a rebuild while such streams come and go.

#include "MeetingCaptureTest.h"
#include "ToneClient.h"

#include "core/Clock.h"
#include "platform/SystemAudioCapture.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

constexpr double kStartLevel = 0.2;
constexpr double kStartTone = blockTone(31);
// Speech samples a millisecond.
constexpr qint64 kSamplesPerMs = 16;
// How much of a stream's start may be missed.
constexpr auto kStartLoss = 100ms;
constexpr qint64 kStartLossSamples = kStartLoss.count() * kSamplesPerMs;
// How late a stream's audio may sit in the meeting audio: what of its start may be missed, and the
// most the mix holds the others back for a late stream.
const std::chrono::milliseconds kLateBound = kStartLoss + SystemAudioTimings().longestHold;
// Added to that where the time it was handed over is read on the wall clock: a loaded machine may
// be slow to run the capture's threads and the test's.
constexpr auto kBusyMachine = 1000ms;

class StreamStartTest : public MeetingCaptureTest
{
};

// The stretch of the meeting audio (speech samples) over which a tone is heard: from the first
// block that carries any of it to the end of the last, and whether it runs on unbroken in between
// (at its level, its phase without a jump: nothing of it lost or repeated).
struct HeardTone
{
    qint64 first = 0;
    qint64 length = 0;
    bool unbroken = true;
    // Where it first broke (into it), and how.
    std::string broke;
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
    heard.first = from + first->start;
    heard.length = (end - 1)->start + kToneBlock - first->start;
    // The first and the last block may carry only part of it.
    for (auto block = first + 1; block + 1 < end; ++block) {
        const double level = block->levelDB - sineLevelDB(kStartLevel);
        const double turn =
            block > first + 1 ? phaseStep((block - 1)->phaseDegrees, block->phaseDegrees) : 0.0;
        if (heard.unbroken && (std::abs(level) > 0.5 || std::abs(turn) > 5.0)) {
            heard.unbroken = false;
            std::ostringstream how;
            how << "at " << (block->start - first->start) / kSamplesPerMs << " ms: level " << level
                << " dB, phase turned " << turn << " degrees";
            heard.broke = how.str();
        }
    }
    return heard;
}

// The tone a stream of `length` played from `playedFrom` carried, in what the meeting audio heard
// from `before` on: from within the start loss to its end, unbroken, and beginning no later than
// `lateBound` after where the meeting audio had got to when the player started the stream.
void expectHeardWhereItWasPlayed(const Recorder::Snapshot &heard, qint64 before,
                                 std::chrono::milliseconds length,
                                 std::chrono::steady_clock::time_point playedFrom,
                                 std::chrono::milliseconds lateBound, HeardTone *tone)
{
    const qint64 lengthSamples = length.count() * kSamplesPerMs;
    *tone = heardTone(heard.speech, before);
    ASSERT_GT(tone->length, 0) << "not heard at all";
    EXPECT_GE(tone->length, lengthSamples - kStartLossSamples)
        << "heard " << tone->length / kSamplesPerMs << " ms of " << length.count() << " ms";
    EXPECT_LE(tone->length, lengthSamples + 2 * kToneBlock);
    EXPECT_TRUE(tone->unbroken) << tone->broke;
    const qint64 then = heard.speechBy(playedFrom);
    EXPECT_LE(tone->first - then, lateBound.count() * kSamplesPerMs)
        << "it begins " << (tone->first - then) / kSamplesPerMs
        << " ms into the meeting audio after its start";
}

qint64 toMs(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

struct StartCase
{
    const char *name;
    std::chrono::milliseconds length;
    int streams;
    bool lowLatency;
    // How long listening has gone on when the first stream starts.
    std::chrono::milliseconds listenedFor = std::chrono::milliseconds(2500);
};

void PrintTo(const StartCase &c, std::ostream *out)
{
    *out << c.name;
}

// Nothing plays when listening starts; then, one after another, each of `streams` streams plays a
// tone of `length` and ends. Each is in the meeting audio where it belongs in time: from within
// 100 ms of its start to its end, no later than the mix's longest hold, its first audio handed on
// that soon after the player started it, and as far from the one before as it was played; the
// meeting audio runs on (in silence) between them, and nothing is rebuilt. (A record of the stream
// that connects while the output renders up to 2 s ahead hears nothing of what was rendered before,
// and a mix that waits for it without handing anything on stops the meeting audio meanwhile: the
// stream then reaches the listener late, and the meeting audio has lost that time for good.)
class StreamStarts : public StreamStartTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(StreamStarts, EachStreamIsHeardFromNearItsStartToItsEnd)
{
    const StartCase &c = GetParam();
    // PulseAudio's null sink, which renders as far ahead as its latency (2 s where no client asked
    // for less), still plays what it rendered before listening held its latency low, and can take
    // back only as much as its new latency when a stream starts: a stream that starts meanwhile is
    // played that much later, and heard where it is played. PipeWire renders nothing ahead.
    const auto lateBound =
        kLateBound + (c.listenedFor < std::chrono::seconds(2) && !onPipeWire() ? 2000ms : 0ms);
    LogCapture log;
    int seams = 0;
    QObject::connect(&m_capture, &AudioCapture::seam, &m_capture, [&](bool) { ++seams; });
    const auto started = runTask(m_capture.start(m_recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    // The output idle: nothing has played for a while, or listening has only just started (the
    // sink may still hold what it rendered ahead, up to 2 s, before listening held its latency
    // low).
    ASSERT_TRUE(hearOn(c.listenedFor.count() * kSamplesPerMs))
        << "the meeting audio does not run on while nothing plays";

    const qint64 frames = c.length.count() * 48;
    const qint64 length = c.length.count() * kSamplesPerMs;
    // The stream before: when its player started it, and where it begins in the meeting audio.
    std::optional<std::pair<std::chrono::steady_clock::time_point, qint64>> previous;
    for (int i = 0; i < c.streams; ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const qint64 before = heardSoFar();
        std::optional<std::chrono::steady_clock::time_point> playedFrom;
        {
            ToneClient::Tone tone{kStartTone, kStartLevel};
            tone.lowLatency = c.lowLatency;
            tone.frames = frames;
            ToneClient player(tone);
            ASSERT_TRUE(player.playing());
            // Played out (the player then ends its stream, as paplay does, however late the output
            // plays it), and a little silence after it: the meeting audio runs on meanwhile.
            ASSERT_TRUE(hearOn(length)) << "the meeting audio stopped while a stream started";
            ASSERT_TRUE(waitUntil([&] { return m_capture.recordedStreams().empty(); }, 5s));
            ASSERT_TRUE(hearOn(600 * kSamplesPerMs)) << "the meeting audio stopped after a stream ended";
            playedFrom = player.started();
        }
        ASSERT_TRUE(playedFrom.has_value());
        ASSERT_TRUE(waitUntil([&] { return m_capture.recordedStreams().empty(); }));
        ASSERT_TRUE(hearOn(300 * kSamplesPerMs)) << "the meeting audio stopped after a stream ended";
        const auto heard = m_recorder.snapshot();
        if (pipeWireLeftTheTapOut())
            GTEST_SKIP() << kLeftTheTapOut;
        HeardTone tone;
        ASSERT_NO_FATAL_FAILURE(
            expectHeardWhereItWasPlayed(heard, before, c.length, *playedFrom, lateBound, &tone));
        // When its first audio was handed on.
        const auto handedOver = heard.handedOverAt(tone.first);
        ASSERT_TRUE(handedOver.has_value());
        EXPECT_LE(*handedOver - *playedFrom, lateBound + kBusyMachine)
            << "its first audio was handed on " << toMs(*handedOver - *playedFrom) << " ms after it started";
        // As far from the stream before in the meeting audio as it was played: no meeting time
        // lost (or added) between them.
        if (previous) {
            const qint64 played = toMs(*playedFrom - previous->first);
            const qint64 apart = (tone.first - previous->second) / kSamplesPerMs;
            EXPECT_LE(std::abs(apart - played), kLateBound.count())
                << "played " << played << " ms after the one before, " << apart
                << " ms after it in the meeting audio";
        }
        previous.emplace(*playedFrom, tone.first);
    }
    EXPECT_EQ(seams, 0);
    EXPECT_EQ(m_capture.recording(), SystemAudioCapture::Recording::perStream);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("restarting the recording")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    OnAnIdleOutput, StreamStarts,
    ::testing::Values(StartCase{"AToneAskingForNoLatency", 2000ms, 1, false},
                      StartCase{"AShortSoundAlone", 300ms, 1, false},
                      StartCase{"StreamsOneAfterAnother", 2000ms, 4, false},
                      StartCase{"AToneAskingForLowLatency", 2000ms, 1, true},
                      StartCase{"AToneJustAfterListeningStarts", 2000ms, 1, false, 100ms}),
    [](const ::testing::TestParamInfo<StartCase> &param) { return std::string(param.param.name); });

// The main thread may be busy for a while (a long layout, say) just as another program plays a
// short sound: the capture hears of the stream on its own thread and records it from there, so the
// sound is heard whole, where it was played, though the main thread learns of it only once it has
// ended. (A record opened once the main thread hears of the stream would hear none of it.)
TEST_F(StreamStartTest, AShortSoundIsHeardWholeWhileTheMainThreadIsBusy)
{
    LogCapture log;
    const auto started = runTask(m_capture.start(m_recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    // The output idle: what an earlier player left rendered ahead has played out.
    ASSERT_TRUE(hearOn(2500 * kSamplesPerMs)) << "the meeting audio does not run on while nothing plays";

    const auto length = 300ms;
    const qint64 lengthSamples = length.count() * kSamplesPerMs;
    const qint64 before = heardSoFar();
    std::optional<std::chrono::steady_clock::time_point> playedFrom;
    {
        // From here the main thread handles no event until the sound has ended and the meeting
        // audio has run on past it.
        ToneClient player({.frequency = kStartTone,
                           .amplitude = kStartLevel,
                           .lowLatency = false,
                           .frames = length.count() * 48});
        ASSERT_TRUE(player.playing());
        const qint64 until = heardSoFar() + lengthSamples + 600 * kSamplesPerMs;
        const auto busyUntil = std::chrono::steady_clock::now() + 20s;
        while (heardSoFar() < until && std::chrono::steady_clock::now() < busyUntil)
            std::this_thread::yield();
        ASSERT_GE(heardSoFar(), until) << "the meeting audio stopped while the main thread was busy";
        playedFrom = player.started();
    }
    ASSERT_TRUE(playedFrom.has_value());
    ASSERT_TRUE(waitUntil([&] { return m_capture.recordedStreams().empty(); }));
    ASSERT_TRUE(hearOn(300 * kSamplesPerMs)) << "the meeting audio stopped after the stream ended";
    const auto heard = m_recorder.snapshot();
    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    HeardTone tone;
    ASSERT_NO_FATAL_FAILURE(
        expectHeardWhereItWasPlayed(heard, before, length, *playedFrom, kLateBound, &tone));
    EXPECT_EQ(m_capture.recording(), SystemAudioCapture::Recording::perStream);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("restarting the recording")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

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
