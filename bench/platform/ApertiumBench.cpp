#include "platform/ApertiumEngine.h"
#include "support/BenchSupport.h"

#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

// Instant English → Spanish translation of 100 typical meeting sentences, one at a time, each
// answered before the next is written (as the translator's queue does):
//  - Persistent: through one warm pipeline, as the application translates.
//  - ProcessPerSentence: one `apertium eng-spa` process per sentence, the naive floor that loads
//    the dictionaries every time.
// Reports the per-sentence latency's median and 99th percentile (counters p50_ms and p99_ms).
// Needs the apertium-eng-spa pair (scripts/bootstrap installs it).

namespace {

using namespace daloro;

const QStringList &sentences()
{
    static const QStringList kSentences = [] {
        const char *const base[] = {
            "Good morning, everyone.",
            "Can you hear me now?",
            "Let's get started with the first item on the agenda.",
            "Could you share your screen, please?",
            "I think we should move the deadline to next Friday.",
            "The budget for the next quarter is still under review.",
            "Does anyone have any questions so far?",
            "I agree with what Maria said about the design.",
            "We need to talk to the customer before we decide.",
            "The new release is planned for the end of the month.",
            "Sorry, I was on mute.",
            "Can we go back to the previous slide?",
            "The numbers look better than last year.",
            "I will send the minutes after the meeting.",
            "Who is going to take care of the testing?",
            "We have three open issues left.",
            "Let me check with the team and get back to you.",
            "That sounds like a good plan to me.",
            "I am not sure that is the right approach.",
            "Thank you all for joining today.",
            "The server was down for two hours on Monday.",
            "We should hire two more developers this year.",
            "Please update the document before Wednesday.",
            "Is the contract ready to be signed?",
            "Our sales grew by ten percent in March.",
        };
        QStringList list;
        for (int round = 0; list.size() < 100; ++round) {
            for (const char *sentence : base) {
                if (list.size() == 100)
                    break;
                // Later rounds vary the sentence a little, as live speech does.
                QString text = QString::fromUtf8(sentence);
                if (round % 2 == 1)
                    text.prepend(QStringLiteral("Well, "));
                if (round >= 2)
                    text.replace(u'.', QStringLiteral(" again."));
                list.append(text);
            }
        }
        return list;
    }();
    return kSentences;
}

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
    auto session = engine.makeSession(MeetingLanguage::english, MeetingLanguage::spanish);
    if (!session) {
        state.SkipWithError("apertium-eng-spa is not installed");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const QString &sentence : sentences()) {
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
}
BENCHMARK(BM_Persistent)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ProcessPerSentence(benchmark::State &state)
{
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const QString &sentence : sentences()) {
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
