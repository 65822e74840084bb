#include "audio/AudioFormatConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace daloro;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Feeds `frames` frames of a stereo float sine (interleaved) through the converter in buffers of
// `bufferFrames` and returns everything that came out, in order.
std::vector<qint16> convertStereoSine(AudioFormatConverter &converter, double rate, double frequency,
                                      double amplitude, qint64 frames, qint64 bufferFrames,
                                      qint64 phaseStart = 0)
{
    std::vector<qint16> out;
    const AudioFormat format{rate, 2, SampleType::float32, true};
    std::vector<float> buffer;
    for (qint64 start = 0; start < frames; start += bufferFrames) {
        const qint64 n = std::min(bufferFrames, frames - start);
        buffer.resize(size_t(2 * n));
        for (qint64 i = 0; i < n; ++i) {
            const auto x =
                float(amplitude * std::sin(kTwoPi * frequency * double(phaseStart + start + i) / rate));
            buffer[size_t(2 * i)] = x;
            buffer[size_t(2 * i + 1)] = x;
        }
        const void *planes[] = {buffer.data()};
        const auto converted = converter.convert({format, n, planes});
        if (!converted)
            continue;
        EXPECT_EQ(converted->format(), AudioFormat::speech());
        const auto samples = converted->int16Samples();
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

struct SineFit
{
    double amplitude = 0;
    double worstResidual = 0; // largest distance of a sample from the fitted sine, full scale 1
};

// Least-squares fit of a sine of the given frequency at 16 kHz to samples [from, to).
SineFit fitSine(const std::vector<qint16> &samples, size_t from, size_t to, double frequency)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = std::sin(kTwoPi * frequency * double(i) / 16000.0);
        const double c = std::cos(kTwoPi * frequency * double(i) / 16000.0);
        const double y = samples[i] / 32768.0;
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    SineFit fit{std::hypot(a, b), 0};
    for (size_t i = from; i < to; ++i) {
        const double model = a * std::sin(kTwoPi * frequency * double(i) / 16000.0) +
                             b * std::cos(kTwoPi * frequency * double(i) / 16000.0);
        fit.worstResidual = std::max(fit.worstResidual, std::abs(samples[i] / 32768.0 - model));
    }
    return fit;
}

} // namespace

// A 1 kHz sine at 48 kHz stereo float arrives as a 1 kHz sine of the same level at 16 kHz,
// whatever the buffer size: any seam between buffers (a lost or repeated sample, a reset of the
// resampler) would show as a residual far above the quantisation noise.
TEST(AudioFormatConverterTest, ASineSurvivesStreamingAtAnyBufferSize)
{
    for (const qint64 bufferFrames : {qint64(480), qint64(4096), qint64(1)}) {
        SCOPED_TRACE(bufferFrames);
        AudioFormatConverter converter;
        const qint64 inputFrames = 48000 * 2; // two seconds
        const auto out = convertStereoSine(converter, 48000, 1000, 0.5, inputFrames, bufferFrames);
        // The resampler may hold back a few ms, never more.
        EXPECT_GE(out.size(), size_t(32000 - 400));
        EXPECT_LE(out.size(), size_t(32000));
        // Skip the resampler's start-up; after it, the output is the sine delayed by a constant.
        const SineFit fit = fitSine(out, 1000, out.size(), 1000);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.005);
        EXPECT_LT(fit.worstResidual, 0.002);
    }
}

TEST(AudioFormatConverterTest, TheSameSignalGivesTheSameSamplesWhateverTheBufferSize)
{
    AudioFormatConverter small;
    AudioFormatConverter large;
    const auto a = convertStereoSine(small, 48000, 440, 0.8, 48000, 480);
    const auto b = convertStereoSine(large, 48000, 440, 0.8, 48000, 4096);
    const size_t n = std::min(a.size(), b.size());
    ASSERT_GT(n, size_t(15000));
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 1);
}

// A new input format gets a new resampler: 44.1 kHz audio after 48 kHz audio must come out at
// the right pitch, which it would not if the 48 kHz resampler were kept.
TEST(AudioFormatConverterTest, AFormatChangeStartsANewResampler)
{
    AudioFormatConverter converter;
    (void)convertStereoSine(converter, 48000, 1000, 0.5, 48000, 4800);

    std::vector<qint16> out;
    const AudioFormat format{44100, 1, SampleType::int16, true};
    std::vector<qint16> buffer(4410);
    for (int block = 0; block < 20; ++block) {
        for (size_t i = 0; i < buffer.size(); ++i) {
            const double t = double(block * 4410 + qint64(i)) / 44100.0;
            buffer[i] = qint16(std::lrint(16384 * std::sin(kTwoPi * 1000 * t)));
        }
        const void *planes[] = {buffer.data()};
        if (const auto converted = converter.convert({format, 4410, planes})) {
            const auto samples = converted->int16Samples();
            out.insert(out.end(), samples.begin(), samples.end());
        }
    }
    ASSERT_GT(out.size(), size_t(30000));
    const SineFit fit = fitSine(out, 1000, out.size(), 1000);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.005);
    EXPECT_LT(fit.worstResidual, 0.002);
}

// Channels are averaged; layouts (interleaved, planar) and sample types all mix the same way.
TEST(AudioFormatConverterTest, ChannelsAreAveragedInEveryLayoutAndSampleType)
{
    // At 16 kHz there is no resampling, so the mix is exact.
    std::vector<qint16> left(160, 1000), right(160, 3000);
    std::vector<qint16> interleaved;
    for (size_t i = 0; i < 160; ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    std::vector<float> leftF(160, 0.25f), rightF(160, -0.75f);

    struct Case
    {
        const char *name;
        AudioFormat format;
        std::vector<const void *> planes;
        qint16 expected;
    };
    const std::vector<Case> cases = {
        {"int16 interleaved", {16000, 2, SampleType::int16, true}, {interleaved.data()}, 2000},
        {"int16 planar", {16000, 2, SampleType::int16, false}, {left.data(), right.data()}, 2000},
        {"float planar", {16000, 2, SampleType::float32, false}, {leftF.data(), rightF.data()}, -8192},
        {"int16 planar mono", {16000, 1, SampleType::int16, false}, {right.data()}, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioFormatConverter converter;
        const auto out = converter.convert({c.format, 160, c.planes});
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(out->frames(), 160);
        for (const qint16 s : out->int16Samples())
            ASSERT_EQ(s, c.expected);
    }
}

TEST(AudioFormatConverterTest, TheTargetFormatIsCopiedAndBadBuffersGiveNothing)
{
    AudioFormatConverter converter;
    std::vector<qint16> samples = {1, -2, 32767, -32768};
    const void *planes[] = {samples.data()};
    const auto copy = converter.convert({AudioFormat::speech(), 4, planes});
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(static_cast<const void *>(copy->int16Samples().data()),
              static_cast<const void *>(samples.data()));
    EXPECT_EQ(std::vector<qint16>(copy->int16Samples().begin(), copy->int16Samples().end()), samples);

    const void *none[] = {nullptr};
    EXPECT_FALSE(converter.convert({AudioFormat::speech(), 4, none}));
    EXPECT_FALSE(converter.convert({AudioFormat::speech(), 0, planes}));
    EXPECT_FALSE(converter.convert({{48000, 0, SampleType::float32, true}, 4, planes}));
    EXPECT_FALSE(converter.convert({{0, 1, SampleType::float32, true}, 4, planes}));
    // Planar stereo needs two planes.
    EXPECT_FALSE(converter.convert({{48000, 2, SampleType::int16, false}, 4, planes}));
}

TEST(AudioFormatConverterTest, TheOutputCapacityHoldsTheResampledBufferWithMargin)
{
    EXPECT_EQ(AudioFormatConverter::outputCapacity(4800, 48000), 1632);
    EXPECT_EQ(AudioFormatConverter::outputCapacity(4410, 44100), 1632);
    EXPECT_EQ(AudioFormatConverter::outputCapacity(1, 48000), 33);
}

// Full-scale and out-of-range floats clip instead of wrapping around.
TEST(AudioFormatConverterTest, LoudFloatInputClipsInsteadOfWrappingAround)
{
    AudioFormatConverter converter;
    std::vector<float> samples = {1.0f, -1.0f, 4.0f, -4.0f, std::nanf("")};
    const void *planes[] = {samples.data()};
    const auto out = converter.convert({{16000, 1, SampleType::float32, true}, 5, planes});
    ASSERT_TRUE(out.has_value());
    const std::vector<qint16> expected = {32767, -32768, 32767, -32768, 0};
    EXPECT_EQ(std::vector<qint16>(out->int16Samples().begin(), out->int16Samples().end()), expected);
}

// A copied buffer owns its samples: its view must not point into the original.
TEST(AudioBufferTest, CopiesOwnTheirSamples)
{
    std::vector<float> left = {0.5f, 0.25f}, right = {-0.5f, -0.25f};
    const void *planes[] = {left.data(), right.data()};
    std::optional<AudioBuffer> original =
        AudioBuffer::copyOf({{48000, 2, SampleType::float32, false}, 2, planes});
    AudioBuffer copy = *original;
    AudioBuffer assigned;
    assigned = copy;
    original.reset();
    left.assign(2, 9.0f);
    for (const AudioBuffer *buffer : {&copy, &assigned}) {
        const AudioBufferView view = buffer->view();
        ASSERT_EQ(view.planes.size(), 2u);
        EXPECT_EQ(static_cast<const float *>(view.planes[0])[1], 0.25f);
        EXPECT_EQ(static_cast<const float *>(view.planes[1])[0], -0.5f);
    }
    EXPECT_NE(copy.view().planes[0], assigned.view().planes[0]);
}

// The output keeps in step with the input: after the first few buffers, no buffer runs ahead of
// its input, and the resampler never holds back more than the case allows (10 to 17 ms at the usual
// device rates, more where the rate is far from 16 kHz; a resampler working in large blocks gave
// 1,468 or 1,958 frames for 4,800 at 48 kHz, and nothing for two 10 ms buffers in three). A buffer
// need not give exactly its share: the audio leaves in whole 100 ms frames, so only what is held
// back delays it. What stays inside at the end comes out at flush, so that no audio is lost at a
// stop or a pause.
TEST(AudioFormatConverterTest, EachBufferGivesItsShareAndFlushGivesTheRest)
{
    const struct
    {
        double rate;
        qint64 bufferFrames;
        double mostHeldMs;
    } cases[] = {{48000, 4800, 20}, {48000, 480, 20}, {44100, 4410, 20},
                 {44100, 441, 20},  {96000, 960, 32}, {8000, 80, 55}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, buffers of " << c.bufferFrames);
        AudioFormatConverter converter;
        const AudioFormat format{c.rate, 1, SampleType::float32, true};
        const std::vector<float> silence(size_t(c.bufferFrames), 0.25f);
        const void *planes[] = {silence.data()};
        const double share = double(c.bufferFrames) * 16000.0 / c.rate;
        const int buffers = 40;
        qint64 total = 0;
        for (int i = 0; i < buffers; ++i) {
            const auto converted = converter.convert({format, c.bufferFrames, planes});
            total += converted ? converted->frames() : 0;
            // The first few milliseconds may be held back while the resampler fills.
            if (i * share >= 16000.0 * 0.04) {
                const double inside = (i + 1) * share - double(total);
                EXPECT_GE(inside, -2.0) << "buffer " << i;
                EXPECT_LE(inside, 16.0 * c.mostHeldMs) << "buffer " << i;
            }
        }
        const double held = buffers * share - double(total);
        EXPECT_LE(held, 16.0 * c.mostHeldMs) << "held back before the flush";
        const auto rest = converter.flush();
        if (rest)
            total += rest->frames();
        EXPECT_NEAR(double(total), buffers * share, 2.0);
        // Flushed, it holds nothing more.
        EXPECT_FALSE(converter.flush());
    }
}
