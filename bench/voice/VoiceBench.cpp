#include "voice/LogMelVoiceModel.h"
#include "voice/VoiceClusterer.h"
#include "voice/VoicePrintEmbedder.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cmath>
#include <random>

using namespace daloro;

namespace {

// Speech-like audio: a buzzing source at a wandering pitch, shaped by two moving resonances, with
// short pauses.
std::vector<float> utterance(double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.01f);
    const size_t n = size_t(seconds * 16000);
    std::vector<float> out(n);
    double phase = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 16000;
        const double pitch = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        phase += pitch / 16000;
        const double source = (phase - std::floor(phase)) - 0.5;
        const double f = 500 + 300 * std::sin(2 * M_PI * 2.3 * t);
        const double r = 0.97, c = 2 * r * std::cos(2 * M_PI * f / 16000);
        const double y = source + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        const bool pause = std::fmod(t, 1.3) > 1.15;
        out[i] = pause ? noise(random) : float(0.02 * y) + noise(random);
    }
    return out;
}

void voicePrintOf5sUtterance(benchmark::State &state)
{
    const auto model = LogMelVoiceModel::load(QString::fromLatin1(LogMelVoiceModel::kBuiltInPath));
    if (!model.ok()) {
        state.SkipWithError("no model");
        return;
    }
    const std::vector<float> samples = utterance(5, 1);
    for (auto _ : state) {
        auto print = VoicePrintEmbedder::embedWith(**model, samples);
        benchmark::DoNotOptimize(print);
    }
    state.SetLabel("5 s of 16 kHz audio, one core");
}
BENCHMARK(voicePrintOf5sUtterance)->Unit(benchmark::kMillisecond);

// Labelling a whole run of lines: four speakers taking turns, prints scattered around each one's
// direction. The cost per line stays flat as the run grows (each voice keeps at most 20 lines and
// 8 confirmed prints), so the total grows linearly.
void clusteringLines(benchmark::State &state)
{
    const int lines = int(state.range(0));
    std::mt19937 random(3);
    std::normal_distribution<float> spread(0, 0.08f);
    std::vector<VoicePrint::Print> prints;
    for (int i = 0; i < lines; ++i) {
        VoicePrint::Print p(LogMelVoiceModel::kDimension, 0.0f);
        p[size_t(i % 4)] = 1;
        for (float &x : p)
            x += spread(random);
        prints.push_back(*VoicePrint::normalizedSum(std::vector<VoicePrint::Print>{p}));
    }
    for (auto _ : state) {
        VoiceClusterer clusterer;
        for (int i = 0; i < lines; ++i)
            benchmark::DoNotOptimize(
                clusterer.label(prints[size_t(i)], std::chrono::milliseconds(i % 3 ? 3000 : 1500)));
    }
    state.SetComplexityN(lines);
}
BENCHMARK(clusteringLines)
    ->RangeMultiplier(4)
    ->Range(16, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

} // namespace
