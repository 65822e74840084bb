#include "audio/AudioFormatConverter.h"
#include "audio/AudioMeter.h"
#include "audio/AudioRingBuffer.h"
#include "audio/PCMChunker.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace daloro;

namespace {

// A stereo signal whose channels do not cancel when mixed: a 440 Hz tone on the left, a 1 kHz tone
// on the right, at different levels.
std::vector<float> stereoTones(qint64 frames, double rate)
{
    std::vector<float> samples(size_t(2 * frames));
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        samples[size_t(2 * i)] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
        samples[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * std::numbers::pi * 1000.0 * t));
    }
    return samples;
}

// The converter's own resampler settings (high quality, transform blocks of 2^8 samples), with
// the phase response chosen: the floor is libsoxr alone at linear phase.
constexpr unsigned kLog2DftSize = 8;

struct Soxr
{
    soxr_t soxr = nullptr;

    Soxr(double inputRate, bool minimumPhase)
    {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality =
            soxr_quality_spec(SOXR_HQ, minimumPhase ? SOXR_MINIMUM_PHASE : SOXR_LINEAR_PHASE);
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        runtime.log2_min_dft_size = kLog2DftSize;
        runtime.log2_large_dft_size = kLog2DftSize;
        soxr = soxr_create(inputRate, 16000, 1, &error, &io, &quality, &runtime);
        if (error != nullptr)
            soxr = nullptr;
    }
    ~Soxr()
    {
        if (soxr != nullptr)
            soxr_delete(soxr);
    }
    Soxr(const Soxr &) = delete;
    Soxr &operator=(const Soxr &) = delete;

    // Feeds `in` whole; the frames released into `out`.
    size_t process(const std::vector<float> &in, std::vector<float> &out)
    {
        size_t consumed = 0;
        size_t produced = 0;
        while (consumed < in.size()) {
            size_t inDone = 0;
            size_t outDone = 0;
            soxr_process(soxr, in.data() + consumed, in.size() - consumed, &inDone, out.data() + produced,
                         out.size() - produced, &outDone);
            consumed += inDone;
            produced += outDone;
            if (inDone == 0 && outDone == 0)
                break;
        }
        return produced;
    }
};

} // namespace

// 48 kHz stereo float → 16 kHz mono 16-bit, in buffers of the given size. "rtf" is seconds of
// audio converted per second of CPU time on one core.
static void BM_Convert48kStereoFloat(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    const std::vector<float> samples = stereoTones(frames, 48000);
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

// The floor of a conversion: libsoxr alone resampling the same audio, already mixed to mono, at
// the converter's quality and transform size; linear phase (0) and minimum phase (1).
static void BM_Soxr48kMono(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    const std::vector<float> stereo = stereoTones(frames, 48000);
    std::vector<float> mono(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        mono[size_t(i)] = 0.5f * (stereo[size_t(2 * i)] + stereo[size_t(2 * i + 1)]);
    std::vector<float> out(size_t(frames / 3 + 64));
    Soxr resampler(48000, state.range(1) != 0);
    if (resampler.soxr == nullptr) {
        state.SkipWithError("libsoxr refused the settings");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(resampler.process(mono, out));
    state.counters["rtf"] = benchmark::Counter(double(frames) / 48000.0 * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Soxr48kMono)->ArgNames({"frames", "minimum_phase"})->ArgsProduct({{480, 4096}, {0, 1}});

// What minimum phase buys over linear phase at the same transform size, for 10 ms buffers of
// 48 kHz audio (clicks over silence, one a second for 20 s, each at another place of the 100 ms
// frame it falls into): how late each click's peak comes out of the resampler (peak_delay_ms), how
// much audio the resampler holds after each buffer on average and at most (held_ms, max_held_ms),
// how many buffers after the first 100 ms gave no output at all (empty_buffers) or missed their
// share of 160 frames by more than two (uneven_buffers), and what reaches the speech service: the
// time from a click until the 100 ms frame that carries its peak is complete and can be sent
// (click_to_frame_ms on average, max_click_to_frame_ms at most; half a frame of it is the wait
// for the frame to fill, the same for both).
static void BM_PhaseTradeoff(benchmark::State &state)
{
    constexpr qint64 kBuffer = 480;
    constexpr qint64 kSeconds = 20;
    constexpr qint64 kFrameSamples = 1600;
    const bool minimumPhase = state.range(0) != 0;
    // Click s, in input frames: half a second into second s, then 37 ms further per second (modulo
    // 100 ms), so that the clicks fall all over the frames.
    const auto clickAt = [](qint64 s) { return s * 48000 + 24000 + (s * 37 % 100) * 48; };
    std::vector<float> input(size_t(48000 * kSeconds), 0.0f);
    for (qint64 s = 0; s < kSeconds; ++s)
        input[size_t(clickAt(s))] = 1.0f;
    double peakDelayMs = 0;
    double heldMs = 0;
    double maxHeldMs = 0;
    double clickToFrameMs = 0;
    double maxClickToFrameMs = 0;
    int empty = 0;
    int uneven = 0;
    for (auto _ : state) {
        Soxr resampler(48000, minimumPhase);
        std::vector<float> output;
        // For each output frame of 100 ms, the input time (in ms) when it was complete.
        std::vector<double> frameReadyMs;
        std::vector<float> in(kBuffer);
        std::vector<float> out(kBuffer);
        double heldSum = 0;
        int buffers = 0;
        empty = 0;
        uneven = 0;
        maxHeldMs = 0;
        for (qint64 at = 0; at + kBuffer <= qint64(input.size()); at += kBuffer) {
            std::copy_n(input.begin() + at, kBuffer, in.begin());
            const size_t produced = resampler.process(in, out);
            output.insert(output.end(), out.begin(), out.begin() + qsizetype(produced));
            while (qint64(frameReadyMs.size() + 1) * kFrameSamples <= qint64(output.size()))
                frameReadyMs.push_back(double(at + kBuffer) / 48.0);
            if (at >= 4800 && produced == 0)
                ++empty;
            if (at >= 4800 && (produced + 2 < 160 || produced > 162))
                ++uneven;
            const double held = double(at + kBuffer) / 3.0 - double(output.size());
            heldSum += held;
            maxHeldMs = std::max(maxHeldMs, held / 16.0);
            ++buffers;
        }
        heldMs = heldSum / buffers / 16.0;
        double delays = 0;
        double toFrame = 0;
        maxClickToFrameMs = 0;
        for (qint64 s = 0; s < kSeconds - 1; ++s) {
            const qint64 expected = clickAt(s) / 3;
            const auto from = output.begin() + (expected - 160);
            const auto peak = std::max_element(from, from + 8000,
                                               [](float a, float b) { return std::abs(a) < std::abs(b); });
            delays += double(peak - output.begin() - expected) / 16.0;
            const auto frame = size_t((peak - output.begin()) / kFrameSamples);
            const double wait = frameReadyMs.at(frame) - double(clickAt(s)) / 48.0;
            toFrame += wait;
            maxClickToFrameMs = std::max(maxClickToFrameMs, wait);
        }
        peakDelayMs = delays / double(kSeconds - 1);
        clickToFrameMs = toFrame / double(kSeconds - 1);
    }
    state.counters["peak_delay_ms"] = peakDelayMs;
    state.counters["held_ms"] = heldMs;
    state.counters["max_held_ms"] = maxHeldMs;
    state.counters["empty_buffers"] = empty;
    state.counters["uneven_buffers"] = uneven;
    state.counters["click_to_frame_ms"] = clickToFrameMs;
    state.counters["max_click_to_frame_ms"] = maxClickToFrameMs;
}
BENCHMARK(BM_PhaseTradeoff)
    ->ArgName("minimum_phase")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
