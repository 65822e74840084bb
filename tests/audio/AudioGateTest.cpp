#include "audio/AudioGate.h"

#include <gtest/gtest.h>

#include <vector>

using namespace daloro;

namespace {

constexpr qint64 kGateHold = 10;

// A mono gate fed numbered frames (1, 2, 3, …), keeping what it hands on.
struct GateHarness
{
    GateHarness()
        : gate({48000, 1, SampleType::float32, true}, kGateHold, [this](const AudioBufferView &buffer) {
            pieces.push_back(buffer.frames);
            const float *samples = buffer.float32Channel0();
            out.insert(out.end(), samples, samples + buffer.frames);
        })
    {}

    void feed(qint64 frames)
    {
        std::vector<float> samples;
        for (qint64 i = 0; i < frames; ++i)
            samples.push_back(float(++next));
        const void *plane = samples.data();
        gate.push({{48000, 1, SampleType::float32, true}, frames, {&plane, 1}});
    }

    std::vector<float> out;
    std::vector<qint64> pieces;
    int next = 0;
    AudioGate gate;
};

std::vector<float> range(int from, int to)
{
    std::vector<float> values;
    for (int v = from; v <= to; ++v)
        values.push_back(float(v));
    return values;
}

TEST(AudioGateTest, HandsAudioOnOneHoldLateUnchangedInPiecesOfAtMostTheHold)
{
    GateHarness h;
    h.feed(6);
    EXPECT_TRUE(h.out.empty());
    h.feed(30);
    // 36 in, 10 held back.
    EXPECT_EQ(h.out, range(1, 26));
    EXPECT_EQ(h.gate.held(), kGateHold);
    for (const qint64 piece : h.pieces)
        EXPECT_LE(piece, kGateHold);
}

// A drop takes what was held back when it began and all that comes while it lasts; once it ends,
// one hold more goes, then the rest passes in order.
TEST(AudioGateTest, ADropTakesTheHoldBeforeItAndTheHoldAfterIt)
{
    GateHarness h;
    h.feed(25); // 1..15 out, 16..25 held
    h.gate.setDropping(true);
    h.feed(40); // 26..65 dropped
    EXPECT_EQ(h.gate.held(), 0);
    h.gate.setDropping(false);
    h.feed(4);  // 66..69 dropped (the hold after)
    h.feed(20); // 70..75 dropped, 76..89 in: 76..79 out, 80..89 held
    std::vector<float> expected = range(1, 15);
    const auto after = range(76, 79);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(h.out, expected);
    EXPECT_EQ(h.gate.held(), kGateHold);

    // The end of a drop asked for again, with none under way, changes nothing.
    h.gate.setDropping(false);
    h.feed(1);
    EXPECT_EQ(h.out.back(), 80.0f);
}

} // namespace
