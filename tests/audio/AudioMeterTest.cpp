/*
 * Exercises two consumers of audio samples: a meter that sums up what it was given between
 * readings, and a chunker that turns a stream of 16-bit samples into fixed-size chunks with a
 * level. Both carry state from call to call, so the order of calls in each test matters. Taking a
 * reading starts the meter afresh, while the chunker keeps an unfinished remainder for the next
 * append.
 */
#include "audio/AudioMeter.h"
#include "audio/PCMChunker.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace daloro;

namespace {

// The decibel value of a zero amplitude, as log10 tends to minus infinity there.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

AudioBufferView int16View(const std::vector<qint16> &samples, int channels = 1)
{
    // The view is built from the address of plane, so plane must outlive this function. Each call
    // on a thread overwrites it: use one view before making the next, and keep the samples alive
    // meanwhile.
    static thread_local const void *plane = nullptr;
    plane = samples.data();
    return {{16000, channels, SampleType::int16, true}, qint64(samples.size()) / channels, {&plane, 1}};
}

} // namespace

TEST(AudioMeterTest, EachReadingCountsBuffersFramesAndPeakSinceTheLastOne)
{
    AudioMeter meter;
    auto empty = meter.take();
    EXPECT_EQ(empty.buffers, 0);
    EXPECT_EQ(empty.frames, 0);
    EXPECT_EQ(empty.peakDB, kMinusInfinity);

    // Digital silence counts as a buffer but leaves the peak at zero.
    meter.record(int16View(std::vector<qint16>(160, 0)));
    auto silent = meter.take();
    EXPECT_EQ(silent.buffers, 1);
    EXPECT_EQ(silent.frames, 160);
    EXPECT_EQ(silent.peakDB, kMinusInfinity);

    meter.record(int16View({100, -32768, 7}));
    meter.record(int16View({16384}));
    auto loud = meter.take();
    EXPECT_EQ(loud.buffers, 2);
    EXPECT_EQ(loud.frames, 4);
    // The peak comes from -32768, whose magnitude does not fit in a qint16. Against the reference
    // 32767 it lies just above 0 dB, by about 0.0003.
    EXPECT_NEAR(loud.peakDB, 20 * std::log10(32768.0 / 32767.0), 1e-6);
    EXPECT_EQ(meter.take().buffers, 0);
}

// Only channel 0 is looked at, in either sample type.
TEST(AudioMeterTest, OnlyChannelZeroIsMetered)
{
    AudioMeter meter;
    // Interleaved pairs: channel 0 peaks at 3276, about -20 dB. Counting channel 1 would give
    // about 0 dB.
    meter.record(int16View({3276, 32767, -3276, -32767}, 2));
    EXPECT_NEAR(meter.take().peakDB, 20 * std::log10(3276.0 / 32767.0), 1e-4);

    const std::vector<float> stereo = {0.5f, 1.0f, -0.25f, 1.0f};
    const void *plane = stereo.data();
    meter.record({{48000, 2, SampleType::float32, true}, 2, {&plane, 1}});
    EXPECT_NEAR(meter.take().peakDB, 20 * std::log10(0.5), 1e-6);

    const std::vector<float> left = {0.1f, -0.2f};
    const std::vector<float> right = {0.9f, 0.9f};
    const void *planes[] = {left.data(), right.data()};
    meter.record({{48000, 2, SampleType::float32, false}, 2, planes});
    EXPECT_NEAR(meter.take().peakDB, 20 * std::log10(0.2), 1e-5);
}

TEST(PCMChunkerTest, AudioIsCutIntoChunksAndTheRestIsKept)
{
    PCMChunker chunker;
    std::vector<qint16> samples(4000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(i * 7 - 14000);

    auto chunks = chunker.append(samples.data(), 4000);
    ASSERT_EQ(chunks.size(), 2u);
    // 4000 samples make two chunks of 1600 and leave 800.
    EXPECT_EQ(chunker.pendingCount(), 800);
    for (size_t c = 0; c < chunks.size(); ++c) {
        ASSERT_EQ(chunks[c].data.size(), 3200);
        EXPECT_DOUBLE_EQ(chunks[c].duration, 0.1);
        // The bytes are the samples in order, little-endian.
        for (size_t i = 0; i < 1600; ++i)
            ASSERT_EQ(qFromLittleEndian<qint16>(chunks[c].data.constData() + 2 * i), samples[c * 1600 + i]);
    }

    chunks = chunker.append(samples.data(), 800);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunker.pendingCount(), 0);
    EXPECT_EQ(qFromLittleEndian<qint16>(chunks[0].data.constData()), samples[3200]);
    // The first 800 samples of this chunk are the kept remainder; the new ones start after them,
    // at byte 1600.
    EXPECT_EQ(qFromLittleEndian<qint16>(chunks[0].data.constData() + 2 * 800), samples[0]);

    // A chunk completes on exactly its 1600th sample, however the samples arrive.
    for (int i = 0; i < 1599; ++i)
        ASSERT_TRUE(chunker.append(samples.data(), 1).empty());
    EXPECT_EQ(chunker.append(samples.data(), 1).size(), 1u);
    // A null pointer is accepted when the count is zero.
    EXPECT_TRUE(chunker.append(nullptr, 0).empty());
}

TEST(PCMChunkerTest, TheLevelOfAChunkIsItsRMSInDecibels)
{
    struct Case
    {
        const char *name;
        qint16 even, odd;
        double levelDB;
    };
    // Levels are relative to 32767, so a square wave of ±32767 is exactly 0 dB. The pair 1, 0 has
    // a mean square of 0.5, which gives about -93.3 dB.
    const Case cases[] = {
        {"zeros", 0, 0, kMinusInfinity},
        {"full scale square", 32767, -32767, 0.0},
        {"half scale", 16384, -16384, 20 * std::log10(16384.0 / 32767.0)},
        {"one quiet sample pair", 1, 0, 20 * std::log10(std::sqrt(0.5) / 32767.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PCMChunker chunker;
        std::vector<qint16> samples(1600);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % 2 ? c.odd : c.even;
        const auto chunks = chunker.append(samples.data(), 1600);
        ASSERT_EQ(chunks.size(), 1u);
        // Infinity minus infinity is NaN, so a tolerance has no meaning for the silent case.
        if (std::isinf(c.levelDB))
            EXPECT_EQ(chunks[0].levelDB, c.levelDB);
        else
            EXPECT_NEAR(chunks[0].levelDB, c.levelDB, 1e-9);
    }
}
