#include "audio/AudioFormatConverter.h"
#include "audio/AudioMeter.h"
#include "audio/AudioRingBuffer.h"
#include "audio/PCMChunker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace daloro;

namespace {

std::vector<float> stereoSine(qint64 frames, double rate)
{
    std::vector<float> samples(size_t(2 * frames));
    for (qint64 i = 0; i < frames; ++i) {
        const auto x = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
        samples[size_t(2 * i)] = x;
        samples[size_t(2 * i + 1)] = -x;
    }
    return samples;
}

} // namespace

// 48 kHz stereo float → 16 kHz mono 16-bit, in buffers of the given size. "rtf" is seconds of
// audio converted per second of CPU time on one core.
static void BM_Convert48kStereoFloat(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    const std::vector<float> samples = stereoSine(frames, 48000);
    const void *planes[] = {samples.data()};
    const AudioBufferView view{{48000, 2, SampleType::float32, true}, frames, planes};
    AudioFormatConverter converter;
    for (auto _ : state) {
        auto out = converter.convert(view);
        benchmark::DoNotOptimize(out);
    }
    state.counters["rtf"] = benchmark::Counter(double(frames) / 48000.0 * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert48kStereoFloat)->Arg(480)->Arg(4096);

// What the capture thread does with 100 ms of converted audio besides converting it: meter,
// recent-audio ring and chunker.
static void BM_MeterRingChunker100ms(benchmark::State &state)
{
    std::vector<qint16> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(8000 * std::sin(double(i) / 5.0));
    const AudioBuffer buffer = AudioBuffer::speech(samples);
    AudioMeter meter;
    AudioRingBuffer ring(120, 16000);
    PCMChunker chunker;
    for (auto _ : state) {
        meter.record(buffer.view());
        ring.append(samples.data(), qint64(samples.size()));
        auto chunks = chunker.append(samples.data(), qint64(samples.size()));
        benchmark::DoNotOptimize(chunks);
    }
    benchmark::DoNotOptimize(meter.take());
}
BENCHMARK(BM_MeterRingChunker100ms);
