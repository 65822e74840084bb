#include "audio/StreamMixer.h"
#include "core/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

using namespace daloro;

namespace {

using namespace std::chrono_literals;

constexpr qint64 kFragment = 100;
constexpr Clock::Duration kMixHold = 30ms;

// Each stream's samples carry its name and their own number, so that the mix (a sum) can be read
// back: stream s (0, 1 or 2) plays the values (n mod 99 + 1) · 100^s for its n-th sample, and a
// sum of three such values is exact in a float and splits back into the three.
float valueOf(int stream, qint64 n)
{
    float scale = 1;
    for (int i = 0; i < stream; ++i)
        scale *= 100;
    return float(n % 99 + 1) * scale;
}

// What each stream contributed at one mixed frame: 0 for none, else its sample's value mod 99 + 1.
std::vector<int> split(float mixed, int streams)
{
    auto rest = qint64(mixed);
    std::vector<int> parts;
    for (int s = 0; s < streams; ++s) {
        parts.push_back(int(rest % 100));
        rest /= 100;
    }
    return parts;
}

// Drives a mono mixer (a fragment of 100 frames, a hold of 30 ms on a fake clock) and keeps
// everything it hands on.
class MixHarness
{
public:
    explicit MixHarness(int channels = 1)
        : mixer({48000, channels, SampleType::float32, true}, kFragment, kMixHold, clock,
                [this, channels](const AudioBufferView &buffer) {
                    pieces.push_back(buffer.frames);
                    const float *samples = buffer.float32Channel0();
                    out.insert(out.end(), samples, samples + buffer.frames * channels);
                })
    {}

    // The next `frames` frames of stream `s`, numbered on from its last delivery.
    void deliver(int s, qint64 frames)
    {
        std::vector<float> samples;
        for (qint64 i = 0; i < frames; ++i)
            samples.push_back(valueOf(s, sent[s]++));
        mixer.push(quint32(s), samples.data(), frames);
    }

    // Each stream's sample numbers (mod 99, plus 1) as the mix carries them, and where.
    struct Heard
    {
        std::vector<int> values;
        std::vector<qint64> at;
    };
    [[nodiscard]] std::map<int, Heard> heard(int streams) const
    {
        std::map<int, Heard> result;
        for (size_t i = 0; i < out.size(); ++i) {
            const auto parts = split(out[i], streams);
            for (int s = 0; s < streams; ++s) {
                if (parts[size_t(s)] != 0) {
                    result[s].values.push_back(parts[size_t(s)]);
                    result[s].at.push_back(qint64(i));
                }
            }
        }
        return result;
    }

    std::vector<float> out;
    std::vector<qint64> pieces;
    std::map<int, qint64> sent;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    StreamMixer mixer;
};

// Every frame a stream delivered is in the mix exactly once and in order, or still waits in its
// queue: nothing repeated, nothing dropped, whatever the others did.
void expectEachFrameOnce(const MixHarness &mix, int streams)
{
    const auto heard = mix.heard(streams);
    for (int s = 0; s < streams; ++s) {
        SCOPED_TRACE("stream " + std::to_string(s));
        const auto it = heard.find(s);
        const std::vector<int> values = it == heard.end() ? std::vector<int>() : it->second.values;
        const qint64 sent = mix.sent.contains(s) ? mix.sent.at(s) : 0;
        ASSERT_EQ(qint64(values.size()) + mix.mixer.queued(quint32(s)), sent);
        for (size_t n = 0; n < values.size(); ++n)
            ASSERT_EQ(values[n], int(n % 99 + 1)) << "frame " << n;
    }
}

TEST(StreamMixerTest, OneStreamPassesThroughCutIntoFragments)
{
    MixHarness mix;
    mix.mixer.add(0);
    mix.deliver(0, 250);
    EXPECT_EQ(mix.pieces, (std::vector<qint64>{100, 100, 50}));
    mix.deliver(0, 30);
    EXPECT_EQ(mix.mixer.position(), 280);
    EXPECT_EQ(mix.mixer.queued(0), 0);
    expectEachFrameOnce(mix, 1);
}

TEST(StreamMixerTest, StreamsInStepAreSummedSampleBySampleAndNothingWaits)
{
    MixHarness mix(2);
    for (quint32 s : {0u, 1u})
        mix.mixer.add(s);
    // Stereo: each frame is two samples, both channels mixed alike.
    const std::vector<float> a = {1, -1, 2, -2, 3, -3};
    const std::vector<float> b = {100, -100, 200, -200, 300, -300};
    mix.mixer.push(0, a.data(), 3);
    EXPECT_TRUE(mix.out.empty()) << "the first waits for the second";
    mix.mixer.push(1, b.data(), 3);
    EXPECT_EQ(mix.out, (std::vector<float>{101, -101, 202, -202, 303, -303}));
    EXPECT_EQ(mix.mixer.queued(0) + mix.mixer.queued(1), 0);
}

// The cases below run a script over three streams (all added first) and check what the mix made
// of it: as much as was handed on, where each stream's first frame landed, and whether each
// stream's frames sit side by side from there (no stretch of silence cut into it).
struct Step
{
    enum Kind { deliver, wait, pause, play, leave } kind;
    int stream = 0;
    // Frames delivered, or milliseconds waited.
    qint64 amount = 0;
};

struct ScriptCase
{
    const char *name;
    std::vector<Step> steps;
    qint64 handedOn;
    // Where each stream's first frame landed in the mix (-1: nowhere).
    std::vector<qint64> firstAt;
    // Which streams are heard unbroken from their first frame on (of those heard at all).
    std::vector<bool> unbroken = {true, true, true};
};

void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class StreamMixerScriptTest : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(StreamMixerScriptTest, HandsOnWhatIsReadyAndNeverRepeatsOrDrops)
{
    const ScriptCase &c = GetParam();
    MixHarness mix;
    for (quint32 s : {0u, 1u, 2u})
        mix.mixer.add(s);
    for (const Step &step : c.steps) {
        switch (step.kind) {
        case Step::deliver:
            mix.deliver(step.stream, step.amount);
            EXPECT_EQ(mix.mixer.overdue(), 0) << "nothing waits more than its hold";
            break;
        case Step::wait:
            mix.clock->advance(std::chrono::milliseconds(step.amount));
            break;
        case Step::pause:
            mix.mixer.setWaitedFor(quint32(step.stream), false);
            break;
        case Step::play:
            mix.mixer.setWaitedFor(quint32(step.stream), true);
            break;
        case Step::leave:
            mix.mixer.remove(quint32(step.stream));
            break;
        }
    }
    EXPECT_EQ(mix.mixer.position(), c.handedOn);
    expectEachFrameOnce(mix, 3);
    const auto heard = mix.heard(3);
    for (int s = 0; s < 3; ++s) {
        const auto it = heard.find(s);
        EXPECT_EQ(it == heard.end() ? -1 : it->second.at.front(), c.firstAt[size_t(s)]) << "stream " << s;
        if (c.unbroken[size_t(s)] && it != heard.end()) {
            const auto &at = it->second.at;
            EXPECT_EQ(at.back() - at.front() + 1, qint64(at.size())) << "stream " << s << " has a gap";
        }
    }
    for (const qint64 piece : mix.pieces)
        EXPECT_LE(piece, kFragment);
}

constexpr auto D = Step::deliver;
constexpr auto W = Step::wait;

// Streams 0 and 1 deliver 40 frames each, every 10 ms, `rounds` times.
std::vector<Step> inStep(int rounds)
{
    std::vector<Step> steps;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            steps.push_back({W, 0, 10});
        steps.push_back({D, round % 2, 40});
        steps.push_back({D, 1 - round % 2, 40});
    }
    return steps;
}

std::vector<Step> concat(std::vector<Step> first, const std::vector<Step> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, StreamMixerScriptTest,
    ::testing::Values(
        // In step, in any order: every round goes out whole once the last of it is in, each
        // stream's frames at the same places.
        ScriptCase{"InStep",
                   {{D, 0, 40}, {D, 2, 40}, {D, 1, 40}, {W, 0, 10}, {D, 1, 40}, {D, 0, 40}, {D, 2, 40}},
                   80,
                   {0, 0, 0}},
        // One stream silent from the start (a record that has not delivered yet): the others'
        // audio goes on once it has waited its hold (30 ms), with their next delivery.
        ScriptCase{"OneSilent", inStep(6), 120, {0, 0, -1}},
        // One that goes quiet: the others' audio goes on once it has waited its hold (30 ms), with
        // their next delivery, the quiet one silent there.
        ScriptCase{"OneGoesQuiet", concat({{D, 2, 40}}, inStep(6)), 120, {0, 0, 0}},
        // After a stall of the server, one stream's burst comes just before the others': no one
        // is taken for late, and both go out side by side.
        ScriptCase{"BurstsAfterAStall",
                   concat({{Step::leave, 2}},
                          {{D, 0, 40}, {D, 1, 40}, {W, 0, 50}, {D, 0, 200}, {W, 0, 1}, {D, 1, 200}}),
                   240,
                   {0, 0, -1}},
        // The late one's audio, when it comes, follows on from where the mix has got to, and the
        // others lose nothing.
        ScriptCase{"LateThenBurst", concat(inStep(6), {{W, 0, 5}, {D, 2, 200}}), 240, {0, 0, 120}},
        // A paused stream (PipeWire records nothing of it) holds nothing back.
        ScriptCase{"PausedHoldsNothing", concat({{Step::pause, 2}}, inStep(2)), 80, {0, 0, -1}},
        // A stream that plays again is waited for again, from where the mix is.
        ScriptCase{"PlaysAgain",
                   concat(concat({{Step::pause, 2}}, inStep(1)),
                          {{Step::play, 2}, {W, 0, 10}, {D, 0, 40}, {D, 1, 40}, {D, 2, 40}}),
                   80,
                   {0, 0, 40}},
        // A stream that leaves holds nothing back, and what it delivered still goes out, in place.
        ScriptCase{"LeavesWithAudioQueued",
                   {{D, 0, 50}, {D, 1, 50}, {D, 2, 20}, {Step::leave, 1}, {D, 2, 30}, {D, 0, 10}},
                   50,
                   {0, 0, 0}},
        // Once the others have left, the one that stays waits for nobody.
        ScriptCase{
            "AllLeave", {{D, 0, 70}, {Step::leave, 1}, {Step::leave, 2}, {D, 0, 10}}, 80, {0, -1, -1}}),
    [](const ::testing::TestParamInfo<ScriptCase> &param) { return std::string(param.param.name); });

// A stream the mix went on without that then delivers again has a short silence in it: the mix
// counts those gaps, and says once when they come often (here three within a second), which is
// how a server that hands its streams over too unevenly shows. A stream's first audio coming late
// (a record that has just connected) and a paused stream's are no gap.
TEST(StreamMixerTest, GapsInAStreamThatDeliversAgainAreCountedAndOftenRaiseTheAlarm)
{
    struct Case
    {
        const char *name;
        // Milliseconds from one round of deliveries to the next.
        int spacing;
        bool firstIsLate;
        bool paused;
        // Gaps this soon after the streams joined do not count towards the alarm.
        Clock::Duration settling;
        qint64 gaps;
        int alarms;
    };
    const Case cases[] = {
        {"late again and again", 100, false, false, 0ms, 4, 1},
        {"late now and then", 600, false, false, 0ms, 4, 0},
        {"late only at first", 100, true, false, 0ms, 0, 0},
        {"paused", 100, false, true, 0ms, 0, 0},
        // Gaps at 35 and 135 ms fall within the settling time after the joins, 235 and 335 ms do
        // not: two of four count, and raise no alarm.
        {"late while settling", 100, false, false, 200ms, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        mix.mixer.add(0);
        mix.mixer.add(1);
        int alarms = 0;
        mix.mixer.setUnevenAlarm(3, 1s, c.settling, [&] { ++alarms; });
        if (!c.firstIsLate) {
            mix.deliver(0, 40);
            mix.deliver(1, 40);
        }
        if (c.paused)
            mix.mixer.setWaitedFor(1, false);
        for (int round = 0; round < (c.firstIsLate ? 1 : 4); ++round) {
            // Stream 0 every 10 ms; stream 1 only 35 ms after stream 0's first of the round, and
            // less than it: by then that first has waited its hold, and the mix went on without
            // stream 1 every round.
            for (int i = 0; i < 4; ++i) {
                mix.deliver(0, 40);
                mix.clock->advance(i < 3 ? 10ms : 5ms);
            }
            // Paused, on PipeWire, it delivers nothing at all.
            if (!c.paused)
                mix.deliver(1, 120);
            mix.clock->advance(std::chrono::milliseconds(c.spacing) - 35ms);
        }
        expectEachFrameOnce(mix, 2);
        EXPECT_EQ(mix.mixer.gaps(), c.gaps);
        EXPECT_EQ(alarms, c.alarms);
    }
}

// Two streams that deliver in step, the one's audio ahead of the other's in the mix: it came before
// the other's first audio, or after a burst that followed a late delivery. Delivered every 20 ms
// (a loaded machine), the queued lead has waited longer than the hold by the time the next round
// comes, yet neither stream has gone quiet: the mix never goes on without one of them, and
// neither has a silence cut into it.
TEST(StreamMixerTest, AStreamThatKeepsDeliveringIsNeverGoneOnWithout)
{
    struct Case
    {
        const char *name;
        // Before the rounds in step.
        std::vector<Step> first;
        // Gaps before the rounds (the late delivery's, where there is one).
        qint64 gapsBefore;
    };
    const Case cases[] = {
        {"a lead from before the other's first audio",
         {{D, 0, 40}, {W, 0, 10}, {D, 0, 40}, {W, 0, 10}, {D, 0, 40}, {W, 0, 10}, {D, 0, 40}, {D, 1, 40}},
         0},
        {"a lead after a late burst",
         {{D, 0, 40},
          {D, 1, 40},
          {W, 0, 10},
          {D, 0, 40},
          {W, 0, 10},
          {D, 0, 40},
          {W, 0, 10},
          {D, 0, 40},
          {W, 0, 10},
          {D, 0, 40},
          {W, 0, 5},
          {D, 1, 160}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        mix.mixer.add(0);
        mix.mixer.add(1);
        for (const Step &step : c.first) {
            if (step.kind == Step::wait)
                mix.clock->advance(std::chrono::milliseconds(step.amount));
            else
                mix.deliver(step.stream, step.amount);
        }
        EXPECT_EQ(mix.mixer.gaps(), c.gapsBefore);
        const qint64 before = mix.mixer.position();
        for (int round = 0; round < 100; ++round) {
            mix.clock->advance(20ms);
            mix.deliver(round % 2, 40);
            mix.deliver(1 - round % 2, 40);
        }
        EXPECT_EQ(mix.mixer.gaps(), c.gapsBefore);
        expectEachFrameOnce(mix, 2);
        // Both heard unbroken through the rounds.
        const auto heard = mix.heard(2);
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE("stream " + std::to_string(s));
            std::vector<qint64> at;
            std::copy_if(heard.at(s).at.begin(), heard.at(s).at.end(), std::back_inserter(at),
                         [&](qint64 position) { return position >= before; });
            ASSERT_FALSE(at.empty());
            EXPECT_EQ(at.back() - at.front() + 1, qint64(at.size()));
        }
    }
}

// While nothing plays, the streams deliver nothing, yet the mix runs on in silence at the pace of
// real time, a fragment short of it, as a recording of the whole output would: the listener hears
// the last stream end. What paused streams still deliver counts towards it, a playing stream
// stops it, and a suspended device (which a recording of the output would not hear) hands on
// nothing.
TEST(StreamMixerTest, WhileNothingPlaysTheTickHandsOnSilenceInRealTime)
{
    // 48 frames a millisecond; ticks every 10 ms for 500 ms.
    constexpr qint64 kRealTime = 500 * 48;
    struct Case
    {
        const char *name;
        std::function<void(MixHarness &)> before;
        // Delivered by stream 0 at every tick (0: nothing).
        qint64 eachTick;
        bool suspended;
        // Frames handed on over the ticks, and how many of them silence the mix added.
        qint64 handedOn;
        qint64 silence;
    };
    const Case cases[] = {
        {"no stream", [](MixHarness &) {}, 0, false, kRealTime - kFragment, kRealTime - kFragment},
        {"the last stream left",
         [](MixHarness &mix) {
             mix.mixer.add(0);
             mix.deliver(0, 300);
             mix.mixer.remove(0);
         },
         0, false, kRealTime - kFragment, kRealTime - kFragment},
        // A paused stream that PulseAudio records as silence: 5 ms of it every 10 ms.
        {"a paused stream delivers half",
         [](MixHarness &mix) {
             mix.mixer.add(0);
             mix.mixer.setWaitedFor(0, false);
         },
         240, false, kRealTime - kFragment, kRealTime - kFragment - 50 * 240},
        {"a stream plays", [](MixHarness &mix) { mix.mixer.add(0); }, 480, false, 50 * 480, 0},
        {"suspended", [](MixHarness &) {}, 0, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        c.before(mix);
        mix.mixer.setSilenceWhileIdle(!c.suspended);
        const qint64 start = mix.mixer.position();
        const qint64 sentBefore = mix.sent[0];
        mix.mixer.tick();
        for (int i = 0; i < 50; ++i) {
            mix.clock->advance(10ms);
            if (c.eachTick > 0)
                mix.deliver(0, c.eachTick);
            mix.mixer.tick();
        }
        EXPECT_EQ(mix.mixer.position() - start, c.handedOn);
        EXPECT_EQ(mix.mixer.position() - start - (mix.sent[0] - sentBefore), c.silence);
        // Whether it asks to be ticked again soon.
        EXPECT_EQ(mix.mixer.tick(), c.silence > 0);
        expectEachFrameOnce(mix, 1);
        for (const qint64 piece : mix.pieces)
            EXPECT_LE(piece, kFragment);
    }
}

// Audio that has waited its hold for a stream gone quiet goes on with the next tick when no
// delivery comes to take it on: the others' last audio is not held back until something plays.
TEST(StreamMixerTest, ATickHandsOnWhatWaitedForAQuietStream)
{
    MixHarness mix;
    mix.mixer.add(0);
    mix.mixer.add(1);
    mix.deliver(0, 40);
    mix.deliver(1, 40);
    mix.clock->advance(10ms);
    mix.deliver(0, 40);
    mix.mixer.tick();
    EXPECT_EQ(mix.mixer.position(), 40) << "stream 1 may yet deliver";
    mix.clock->advance(30ms);
    mix.mixer.tick();
    EXPECT_EQ(mix.mixer.position(), 80);
    expectEachFrameOnce(mix, 2);
}

// Random schedules: deliveries of random sizes in random order at random moments, streams
// falling silent for a while and then delivering a burst, pausing, leaving and joining again.
// Whatever happens, each frame goes out once and in order, and nothing waits beyond its hold.
TEST(StreamMixerTest, RandomSchedulesKeepEveryFrameOnceAndNothingWaitsLong)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        MixHarness mix;
        std::map<int, bool> present;
        for (int s = 0; s < 3; ++s) {
            mix.mixer.add(quint32(s));
            present[s] = true;
        }
        for (int round = 0; round < 300; ++round) {
            const int s = int(random() % 3);
            const unsigned what = random() % 20;
            mix.clock->advance(std::chrono::milliseconds(random() % 16));
            if (what < 14) {
                if (present[s]) {
                    mix.deliver(s, qint64(random() % 120) + 1);
                    ASSERT_EQ(mix.mixer.overdue(), 0);
                }
            } else if (what < 16) {
                mix.mixer.setWaitedFor(quint32(s), random() % 2 == 0);
            } else if (what < 18) {
                mix.mixer.remove(quint32(s));
                present[s] = false;
            } else {
                mix.mixer.add(quint32(s));
                present[s] = true;
            }
        }
        expectEachFrameOnce(mix, 3);
        EXPECT_EQ(qint64(mix.out.size()), mix.mixer.position());
    }
}

// Just after a stream joins, or a paused one plays again, a server may hand another stream over
// late for a moment (PipeWire relinks its graph). Within the settling time the mix waits for a
// stream that has delivered up to its longest hold, and carries it without a gap; later the same
// lateness is a gap at the hold. A stream that has not delivered yet holds the others back no
// longer than the hold, settling or not.
TEST(StreamMixerTest, JustAfterAStreamJoinsALateStreamIsWaitedForUpToTheLongestHold)
{
    enum class Before { join, playAgain, nothing };
    struct Case
    {
        const char *name;
        Before before;
        qint64 gaps;
    };
    const Case cases[] = {
        {"late just after a join", Before::join, 0},
        {"late just after a paused stream plays again", Before::playAgain, 0},
        {"late long after the last change", Before::nothing, 1},
    };
    constexpr qint64 kPerTick = 480; // 10 ms
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        mix.mixer.setAdaptiveHold(400ms, 30s, 1s);
        mix.mixer.setUnevenAlarm(3, 10s, 1s, [] {});
        mix.mixer.add(0);
        mix.mixer.add(1);
        // Stream 2 joins and is paused (it delivers nothing, and is not waited for).
        mix.mixer.add(2);
        mix.mixer.setWaitedFor(2, false);
        // In step for longer than the settling time.
        for (int i = 0; i < 200; ++i) {
            mix.clock->advance(10ms);
            mix.deliver(0, kPerTick);
            mix.deliver(1, kPerTick);
        }
        // Stream 3 joins, or stream 2 plays again; neither delivers.
        if (c.before == Before::join)
            mix.mixer.add(3);
        else if (c.before == Before::playAgain)
            mix.mixer.setWaitedFor(2, true);
        // Stream 1 is 150 ms late, then hands its audio over at once.
        for (int i = 0; i < 15; ++i) {
            mix.clock->advance(10ms);
            mix.deliver(0, kPerTick);
        }
        mix.deliver(1, 15 * kPerTick);
        for (int i = 0; i < 20; ++i) {
            mix.clock->advance(10ms);
            mix.deliver(0, kPerTick);
            mix.deliver(1, kPerTick);
        }
        EXPECT_EQ(mix.mixer.gaps(), c.gaps);
        expectEachFrameOnce(mix, 3);
        const auto heard = mix.heard(3);
        const auto &at = heard.at(1).at;
        const bool unbroken = std::adjacent_find(at.begin(), at.end(),
                                                 [](qint64 a, qint64 b) { return b != a + 1; }) == at.end();
        EXPECT_EQ(unbroken, c.gaps == 0);
        // The silent one holds the others back no more than the hold (and a delivery).
        EXPECT_GE(mix.mixer.position(), mix.sent[0] - 4 * kPerTick);
    }
}

} // namespace

// A record that is slow to deliver its first audio, or stops delivering, holds the meeting audio
// back no longer than its wait: then the tick hands on silence up to real time (a fragment short
// of it), and the stream's audio, when it comes, follows on without a frame lost. A stream that
// keeps delivering never has silence cut into it.
TEST(StreamMixerTest, AStreamThatDoesNotDeliverHoldsTheSilenceBackOnlyForItsWait)
{
    struct Case
    {
        const char *name;
        // Stream 0 delivers 10 ms every 10 ms from the start, until this many ms (0: never).
        int deliversUntil;
        // The tick at which the first silence goes on (-1: none): the one at which the wait ran
        // out, making up for what it held back.
        int silenceFrom;
    };
    const Case cases[] = {
        {"no first audio", 0, 80},
        {"stalled after its first audio", 100, 100 + 500},
        {"delivers all along", 1000, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        mix.mixer.setLongestWaits(80ms, 500ms);
        mix.mixer.add(0);
        std::optional<int> silenceAt;
        bool tickedSoon = true;
        for (int ms = 10; ms <= 1000; ms += 10) {
            mix.clock->advance(10ms);
            if (ms <= c.deliversUntil)
                mix.deliver(0, 480);
            const qint64 before = mix.mixer.position();
            const bool soon = mix.mixer.tick();
            if (!silenceAt && mix.mixer.position() > before)
                silenceAt = ms;
            // Until the first audio came, the mix asks to be looked at again within a fragment.
            if (c.deliversUntil == 0 && ms < 80)
                tickedSoon = tickedSoon && soon;
        }
        EXPECT_TRUE(tickedSoon);
        if (c.silenceFrom < 0) {
            EXPECT_FALSE(silenceAt.has_value()) << "silence at " << *silenceAt << " ms";
        } else {
            ASSERT_TRUE(silenceAt.has_value());
            EXPECT_EQ(*silenceAt, c.silenceFrom);
        }
        // The late audio, when it comes, goes on after the silence.
        mix.deliver(0, 480);
        expectEachFrameOnce(mix, 1);
    }
}

// An uneven server: stream 0 delivers every 10 ms, stream 1 the same audio a round at a time,
// `lateness` ms after the round began. The hold grows to a little more than
// the lateness seen, up to its longest and no further, so the mix soon stops going on without
// stream 1 and the alarm stays quiet. After a long while without a gap the hold shrinks back.
TEST(StreamMixerTest, TheHoldGrowsWithTheLatenessSeenUpToItsLongest)
{
    struct Case
    {
        const char *name;
        int lateness;
        int spacing;
        qint64 mostGaps;
        int alarms;
    };
    const Case cases[] = {
        {"35 ms late", 35, 100, 1, 0},
        {"120 ms late", 120, 200, 2, 0},
        // Beyond the longest hold: the hold stays there, the added latency bounded.
        {"260 ms late", 260, 400, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        mix.mixer.setAdaptiveHold(200ms, 5s, 0ms);
        int alarms = 0;
        mix.mixer.setUnevenAlarm(3, 10s, 0ms, [&] { ++alarms; });
        mix.mixer.add(0);
        mix.mixer.add(1);
        mix.deliver(0, 40);
        mix.deliver(1, 40);
        std::vector<std::tuple<int, int, int>> events;
        for (int at = 10; at < 10 + 8 * c.spacing; at += 10)
            events.emplace_back(at, 0, 10);
        for (int round = 0; round < 8; ++round)
            events.emplace_back(10 + round * c.spacing + c.lateness, 1, c.spacing);
        std::stable_sort(events.begin(), events.end());
        int now = 0;
        for (const auto &[at, stream, frames] : events) {
            mix.clock->advance(std::chrono::milliseconds(at - now));
            now = at;
            mix.deliver(stream, frames);
        }
        EXPECT_LE(mix.mixer.gaps(), c.mostGaps);
        EXPECT_GE(mix.mixer.gaps(), 1);
        EXPECT_EQ(alarms, c.alarms);
        EXPECT_LE(mix.mixer.hold(), 200ms);
        EXPECT_GT(mix.mixer.hold(), kMixHold);
        expectEachFrameOnce(mix, 2);

        // In step from now on: no gap for a long while, and the hold shrinks back step by step.
        for (int round = 0; round < 400; ++round) {
            mix.clock->advance(40ms);
            mix.deliver(0, 40);
            mix.deliver(1, 40);
        }
        EXPECT_EQ(mix.mixer.hold(), kMixHold);
    }
}

// The mix keeps the output's time while streams come and go, as a recording of the whole output
// would: a stream's first audio goes where it was played, after the silence before it, however
// long its record took to deliver (within a fragment, or after its first wait ran out), and the
// silence after a stream ends runs on from where real time has got to, so that no meeting time is
// lost over many such changes. (A mix that starts each stretch of silence afresh from its last
// audio, a fragment short, and puts a new stream's first audio straight after the silence before
// it loses tens of milliseconds of the meeting at each change.) The silence makes up for no more
// than a second at once: a loop thread that stood still for long (a machine asleep) does not
// flood the listener with the silence it missed. That holds also where the caller takes a stream
// that has just started for paused a moment (PipeWire's pulse server lists one so at first), and
// its audio then runs on unbroken: the silence before it ends with its first audio, and none is
// cut into it once it is waited for.
TEST(StreamMixerTest, TheMixKeepsTheOutputsTimeWhileStreamsComeAndGo)
{
    constexpr qint64 kPerMs = 48;
    struct Case
    {
        const char *name;
        // From a stream's joining to its record's first delivery, how long it plays, and how
        // long nothing plays after it (ms).
        int firstAudioAfter;
        int plays;
        int idle;
        // From its first audio, how long it is taken for paused (0: waited for from the start).
        int pausedFor = 0;
    };
    const Case cases[] = {
        {"first audio within a fragment", 40, 500, 300},
        {"first audio after its wait ran out", 150, 500, 300},
        {"short sounds close together", 20, 100, 50},
        {"taken for paused as it starts", 40, 500, 300, 30},
        {"taken for paused until after its first audio", 150, 500, 300, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixHarness mix;
        mix.mixer.setLongestWaits(80ms, 500ms);
        int now = 0;
        // 10 ms at a time: stream 0 delivers what played in them (if it plays), then the tick.
        const auto step = [&](bool delivers) {
            mix.clock->advance(10ms);
            now += 10;
            if (delivers)
                mix.deliver(0, 10 * kPerMs);
            mix.mixer.tick();
        };
        // Where each stream's first audio went in the mix, and when it was played.
        std::vector<std::pair<qint64, int>> firsts;
        for (int stream = 0; stream < 10; ++stream) {
            for (int ms = 0; ms < c.idle; ms += 10)
                step(false);
            mix.mixer.add(0);
            if (c.pausedFor > 0)
                mix.mixer.setWaitedFor(0, false);
            for (int ms = 10; ms < c.firstAudioAfter; ms += 10)
                step(false);
            firsts.emplace_back(mix.sent[0], now);
            for (int ms = c.firstAudioAfter; ms < c.plays + 10; ms += 10) {
                if (c.pausedFor > 0 && ms == c.firstAudioAfter + c.pausedFor)
                    mix.mixer.setWaitedFor(0, true);
                step(true);
            }
            mix.mixer.remove(0);
        }
        for (int ms = 0; ms < c.idle; ms += 10)
            step(false);

        expectEachFrameOnce(mix, 1);
        const auto heard = mix.heard(1);
        // How far the furthest of them is from where it was played.
        qint64 furthest = 0;
        size_t which = 0;
        for (size_t i = 0; i < firsts.size(); ++i) {
            const auto [frame, playedAt] = firsts[i];
            const qint64 off = heard.at(0).at[size_t(frame)] - playedAt * kPerMs;
            if (std::abs(off) > std::abs(furthest)) {
                furthest = off;
                which = i;
            }
        }
        EXPECT_LE(std::abs(furthest), kFragment) << "stream " << which << " is " << furthest << " frames off";
        // Each stream's audio side by side, from its first frame to its last: no silence cut in.
        for (size_t i = 0; i < firsts.size(); ++i) {
            const qint64 end = i + 1 < firsts.size() ? firsts[i + 1].first : mix.sent[0];
            const auto &at = heard.at(0).at;
            for (qint64 frame = firsts[i].first + 1; frame < end; ++frame)
                ASSERT_EQ(at[size_t(frame)], at[size_t(frame) - 1] + 1)
                    << "stream " << i << ", frame " << frame;
        }
        // Nothing of the time lost: the silence a fragment short of real time, and no further.
        EXPECT_NEAR(double(mix.mixer.position()), double(now * kPerMs - kFragment), double(kFragment));

        // The loop thread stood still for a minute: a second of silence at once, then real time on
        // from there.
        const qint64 before = mix.mixer.position();
        mix.clock->advance(60s);
        mix.mixer.tick();
        EXPECT_LE(mix.mixer.position() - before, 2000 * kPerMs);
        EXPECT_GE(mix.mixer.position() - before, 1900 * kPerMs);
        const qint64 after = mix.mixer.position();
        for (int ms = 0; ms < 100; ms += 10)
            step(false);
        EXPECT_NEAR(double(mix.mixer.position() - after), double(100 * kPerMs), double(kFragment));
    }
}

// A suspended device delivers nothing, and the mix hands on nothing for the time it slept: a
// stream's first audio after it woke follows straight on from where the mix was, also where it
// comes before word that the device woke, and the silence then runs on in real time from the
// wake-up.
TEST(StreamMixerTest, ADeviceAsleepAddsNoTimeToTheMix)
{
    MixHarness mix;
    mix.mixer.setLongestWaits(80ms, 500ms);
    for (int ms = 0; ms < 200; ms += 10) {
        mix.clock->advance(10ms);
        mix.mixer.tick();
    }
    mix.mixer.setSilenceWhileIdle(false);
    const qint64 asleep = mix.mixer.position();
    mix.clock->advance(5s);
    mix.mixer.tick();
    EXPECT_EQ(mix.mixer.position(), asleep);

    mix.mixer.add(0);
    mix.clock->advance(10ms);
    mix.deliver(0, 480);
    EXPECT_EQ(mix.mixer.position(), asleep + 480) << "silence before the stream's first audio";
    mix.mixer.setSilenceWhileIdle(true);
    for (int ms = 0; ms < 100; ms += 10) {
        mix.clock->advance(10ms);
        mix.deliver(0, 480);
        mix.mixer.tick();
    }
    mix.mixer.remove(0);
    for (int ms = 0; ms < 100; ms += 10) {
        mix.clock->advance(10ms);
        mix.mixer.tick();
    }
    EXPECT_EQ(mix.mixer.position(), asleep + 480 + 200 * 48 - kFragment);
    expectEachFrameOnce(mix, 1);
}
