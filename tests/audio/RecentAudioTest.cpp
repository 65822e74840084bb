#include "audio/AudioRingBuffer.h"
#include "audio/AudioSeams.h"
#include "audio/VoiceSampleAccumulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace daloro;

namespace {

// Samples whose value tells their absolute index (modulo 30000, well inside 16 bits).
std::vector<qint16> indexed(qint64 from, qint64 count)
{
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        samples[size_t(i)] = qint16((from + i) % 30000);
    return samples;
}

float asRead(qint64 index)
{
    return float(index % 30000) / 32767.0f;
}

} // namespace

TEST(AudioRingBufferTest, AnAppendLongerThanTheRingKeepsItsNewestSamples)
{
    AudioRingBuffer ring(120, 16000);
    ASSERT_EQ(ring.capacity(), 1920000);
    const auto samples = indexed(0, 2000000);
    ring.append(samples.data(), qint64(samples.size()));
    EXPECT_EQ(ring.written(), 2000000);

    const auto read = ring.read(80000, 80010);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 10u);
    for (qint64 i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ((*read)[size_t(i)], asRead(80000 + i));
    EXPECT_FALSE(ring.read(79999, 80010));
    const auto last = ring.read(1999999, 2000000);
    ASSERT_TRUE(last.has_value());
    EXPECT_FLOAT_EQ(last->front(), asRead(1999999));
}

TEST(AudioRingBufferTest, ReadsAtTheEdgesOfWhatIsKeptGiveExactlyTheSamplesWritten)
{
    AudioRingBuffer ring(1, 1000); // 1000 samples
    // Appends of odd sizes wrap the storage several times.
    qint64 written = 0;
    for (const qint64 count : {qint64(700), qint64(333), qint64(999), qint64(1), qint64(1000), qint64(611)}) {
        const auto samples = indexed(written, count);
        ring.append(samples.data(), count);
        written += count;
    }
    ASSERT_EQ(ring.written(), written);

    struct Case
    {
        qint64 from, to;
        bool present;
    };
    const qint64 oldest = written - 1000;
    const Case cases[] = {
        {oldest, written, true},            // everything held
        {oldest - 1, written, false},       // one sample already overwritten
        {oldest, written + 1, false},       // one sample not yet written
        {written - 1, written, true},       // the newest sample
        {100, 100, false},                  // empty
        {written - 5, written - 10, false}, // reversed
        {-5, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        const auto read = ring.read(c.from, c.to);
        ASSERT_EQ(read.has_value(), c.present);
        if (!read)
            continue;
        ASSERT_EQ(qint64(read->size()), c.to - c.from);
        for (qint64 i = c.from; i < c.to; ++i)
            ASSERT_FLOAT_EQ((*read)[size_t(i - c.from)], asRead(i));
    }
}

TEST(AudioRingBufferTest, StorageGrowsWithTheAudioAndWrapsOnceFullWithoutGrowingFurther)
{
    // Two whole blocks and a partial third: the edges of blocks and of the storage fall apart.
    constexpr qint64 kBlock = AudioRingBuffer::kBlockSamples;
    const qint64 capacity = 2 * kBlock + 7000;
    AudioRingBuffer ring(1, capacity);
    ASSERT_EQ(ring.capacity(), capacity);
    EXPECT_EQ(ring.heldSamples(), 0);

    struct Step
    {
        qint64 count;
        qint64 held; // after the append
    };
    const Step steps[] = {
        {1, kBlock},                  // the first sample makes one block, no more
        {kBlock - 2, kBlock},         // the block filled to one short of its end
        {2, 2 * kBlock},              // crosses into the second block
        {kBlock + 6999, capacity},    // reaches the last sample of the storage exactly
        {1, capacity},                // wraps to the first position
        {3 * kBlock + 123, capacity}, // longer than the ring: only the newest are kept
        {kBlock / 2, capacity},       // wraps again from the middle
    };
    qint64 written = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "after " << written << " + " << step.count);
        const auto samples = indexed(written, step.count);
        ring.append(samples.data(), step.count);
        written += step.count;
        ASSERT_EQ(ring.written(), written);
        EXPECT_EQ(ring.heldSamples(), step.held);

        // Everything still held reads back exactly, across every block edge and the wrap.
        const qint64 oldest = std::max<qint64>(0, written - capacity);
        const auto read = ring.read(oldest, written);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(qint64(read->size()), written - oldest);
        for (qint64 i = oldest; i < written; ++i)
            ASSERT_FLOAT_EQ((*read)[size_t(i - oldest)], asRead(i)) << "sample " << i;
        EXPECT_FALSE(ring.read(oldest - 1, written));
    }

    // After a reset the storage made stays and is written from its start again.
    ring.reset();
    const auto next = indexed(0, kBlock + 5);
    ring.append(next.data(), kBlock + 5);
    EXPECT_EQ(ring.heldSamples(), capacity);
    const auto read = ring.read(kBlock - 2, kBlock + 5);
    ASSERT_TRUE(read.has_value());
    for (qint64 i = kBlock - 2; i < kBlock + 5; ++i)
        EXPECT_FLOAT_EQ((*read)[size_t(i - (kBlock - 2))], asRead(i));
}

TEST(AudioRingBufferTest, TwoMinutesOfRecentAudioHoldOnlyWhatWasHeard)
{
    // Ten seconds into a session the ring holds ten seconds (and at most a block more), not two
    // minutes; after three minutes it holds two minutes.
    AudioRingBuffer ring(120, 16000);
    const auto second = indexed(0, 16000);
    for (int s = 0; s < 10; ++s)
        ring.append(second.data(), 16000);
    EXPECT_GE(ring.heldSamples(), 160000);
    EXPECT_LT(ring.heldSamples(), 160000 + AudioRingBuffer::kBlockSamples);
    for (int s = 10; s < 180; ++s)
        ring.append(second.data(), 16000);
    EXPECT_EQ(ring.heldSamples(), ring.capacity());
    const auto whole = ring.read(180 * 16000 - ring.capacity(), 180 * 16000);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(qint64(whole->size()), ring.capacity());
}

TEST(AudioRingBufferTest, AResetRestartsTheIndex)
{
    AudioRingBuffer ring(1, 100);
    const auto first = indexed(0, 150);
    ring.append(first.data(), 150);
    ring.reset();
    EXPECT_EQ(ring.written(), 0);
    EXPECT_FALSE(ring.read(0, 1));
    const std::vector<qint16> next = {-7, 8};
    ring.append(next.data(), 2);
    const auto read = ring.read(0, 2);
    ASSERT_TRUE(read.has_value());
    EXPECT_FLOAT_EQ((*read)[0], -7 / 32767.0f);
    EXPECT_FLOAT_EQ((*read)[1], 8 / 32767.0f);
}

TEST(AudioSeamsTest, AnOpenSeamKeepsItsStartAndAnEndWithNoneOpenDoesNothing)
{
    AudioSeams seams;
    seams.begin(5000);
    EXPECT_EQ(seams.openedAt(), 0);
    seams.end(6000);
    seams.begin(20000);
    seams.begin(25000); // an open seam keeps its start
    seams.end(30000);
    seams.end(31000); // nothing open: nothing happens
    ASSERT_EQ(seams.closed().size(), 2u);
    EXPECT_EQ(seams.closed()[1], (SampleRange{12000, 34000}));
    EXPECT_FALSE(seams.openedAt());

    for (qint64 i = 0; i < 10; ++i) {
        seams.begin(100000 * (i + 1));
        seams.end(100000 * (i + 1));
    }
    ASSERT_EQ(seams.closed().size(), 8u);
    EXPECT_EQ(seams.closed().front().start, 300000 - 8000);
    EXPECT_EQ(seams.closed().back().start, 1000000 - 8000);
}

TEST(AudioSeamsTest, TheLongestCleanRangeAvoidsEverySeamWithItsMargins)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<qint64, qint64>> closed; // begin and end written counts
        std::optional<qint64> openAt;                  // written count of an open seam
        qint64 from, to;
        SampleRange expected;
    };
    // begin(w) opens at w - 8000, end(w) closes at w + 4000.
    const std::vector<Case> cases = {
        {"no seams", {}, {}, 0, 48000, {0, 48000}},
        {"two seams", {{18000, 8000}, {38000, 27000}}, {}, 0, 48000, {12000, 30000}},
        {"equal gaps: the first wins", {{24000, 16000}, {44000, 36000}}, {}, 0, 48000, {0, 16000}},
        {"open seam bounds the range", {}, 48000, 0, 48000, {0, 40000}},
        {"covered entirely", {{8000, 60000}}, {}, 0, 48000, {0, 0}},
        {"seam outside the range", {{108000, 200000}}, {}, 0, 48000, {0, 48000}},
        {"seam inside the tail", {{48000, 44000}}, {}, 0, 48000, {0, 40000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioSeams seams;
        for (const auto &[began, ended] : c.closed) {
            seams.begin(began);
            seams.end(ended);
        }
        if (c.openAt)
            seams.begin(*c.openAt);
        EXPECT_EQ(seams.longestCleanRange(c.from, c.to), c.expected);
    }
}

TEST(VoiceSampleAccumulatorTest, AClipIsReleasedAtTenAndTwentySecondsOfEachSpeaker)
{
    VoiceSampleAccumulator voices;
    const std::vector<float> block(100000, 0.5f);
    EXPECT_FALSE(voices.add(block, QStringLiteral("1")));
    auto clip = voices.add(block, QStringLiteral("1"));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->speaker, QStringLiteral("1"));
    EXPECT_EQ(clip->samples.size(), 200000u);

    // Another speaker is counted separately.
    EXPECT_FALSE(voices.add(block, QStringLiteral("2")));

    const std::vector<float> twice(200000, 0.25f);
    clip = voices.add(twice, QStringLiteral("1"));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->samples.size(), 320000u);
    EXPECT_EQ(clip->samples.back(), 0.25f);
    EXPECT_FALSE(voices.add(twice, QStringLiteral("1")));
    EXPECT_EQ(voices.collected(QStringLiteral("1")), 320000);
}

TEST(VoiceSampleAccumulatorTest, OneLongAdditionReleasesOneClip)
{
    VoiceSampleAccumulator voices;
    const std::vector<float> long_(400000, 0.1f);
    const auto clip = voices.add(long_, QStringLiteral("A"));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->samples.size(), 320000u);
    EXPECT_FALSE(voices.add(long_, QStringLiteral("A")));
}
