#include "platform/ApertiumEngine.h"
#include "support/BenchSupport.h"
#include "support/MeetingSentences.h"

#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

// Instant English → Spanish translation of 200 distinct meeting sentences, one at a time, each
// answered before the next is written (as the translator's queue does):
//  - Persistent: through one warm pipeline, as the application translates; also the pipeline's
//    start (start_ms: its programs load their data and answer) and the first sentence after it
//    (first_ms).
//  - ProcessPerSentence: one `apertium eng-spa` process per sentence, the naive floor that loads
//    the dictionaries every time (the first 20 sentences).
// Reports the per-sentence latency's median and 99th percentile (counters p50_ms and p99_ms).
// Needs the apertium-eng-spa pair (scripts/bootstrap installs it).

namespace {

using namespace daloro;

void report(benchmark::State &state, const std::vector<double> &latencies)
{
    state.counters["p50_ms"] = bench::percentile(latencies, 0.50);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
    state.counters["sentences"] = static_cast<double>(latencies.size());
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Persistent(benchmark::State &state)
{
    ApertiumEngine engine(std::make_shared<SystemClock>(), nullptr);
    // Started (and its dictionaries loaded) once, outside the measured sentences.
    const auto started = std::chrono::steady_clock::now();
    auto session = engine.makeSession(MeetingLanguage::english, MeetingLanguage::spanish, {});
    state.counters["start_ms"] = msSince(started);
    if (!session) {
        state.SkipWithError("apertium-eng-spa is not installed");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const QString &sentence : bench::meetingSentences()) {
            const auto start = std::chrono::steady_clock::now();
            const auto translation = session->translate(sentence, {});
            latencies.push_back(msSince(start));
            if (!translation) {
                state.SkipWithError("a sentence was not translated");
                return;
            }
            benchmark::DoNotOptimize(translation->data());
        }
    }
    report(state, latencies);
    state.counters["first_ms"] = latencies.empty() ? 0 : latencies.front();
}
BENCHMARK(BM_Persistent)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ProcessPerSentence(benchmark::State &state)
{
    std::vector<double> latencies;
    for (auto _ : state) {
        // The first 20 only: each one loads the dictionaries (a second or two).
        for (const QString &sentence : bench::meetingSentences().mid(0, 20)) {
            const auto start = std::chrono::steady_clock::now();
            QProcess process;
            process.start(QStringLiteral("apertium"), {QStringLiteral("-u"), QStringLiteral("eng-spa")});
            process.write(sentence.toUtf8());
            process.closeWriteChannel();
            if (!process.waitForFinished(60000) || process.exitCode() != 0) {
                state.SkipWithError("apertium eng-spa failed");
                return;
            }
            const QByteArray translation = process.readAllStandardOutput();
            latencies.push_back(msSince(start));
            benchmark::DoNotOptimize(translation.data());
        }
    }
    report(state, latencies);
}
BENCHMARK(BM_ProcessPerSentence)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
