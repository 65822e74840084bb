#include "speech/SonioxTokenAssembler.h"

#include <benchmark/benchmark.h>

using namespace daloro;

// One live update (a reply of revisable tokens only) while N final tokens wait for the end of
// their sentence: the assembler looks for a sentence end across all of them, so the cost should
// grow linearly with N, never quadratically.
static void BM_AssemblerIngestWithPendingFinals(benchmark::State &state)
{
    const auto pending = state.range(0);
    SonioxTokenAssembler assembler;
    QList<SonioxToken> finals;
    for (qint64 i = 0; i < pending; ++i)
        finals.append({i % 2 ? QStringLiteral(" word") : QStringLiteral(" Mr. x"), true, QStringLiteral("1"),
                       i * 100, i * 100 + 80});
    (void)assembler.ingest(finals);
    if (assembler.finals().size() != pending)
        state.SkipWithError("the pending finals were cut");

    const QList<SonioxToken> live = {{QStringLiteral(" and"), false, {}, {}, {}},
                                     {QStringLiteral(" so"), false, {}, {}, {}},
                                     {QStringLiteral(" on"), false, {}, {}, {}}};
    for (auto _ : state) {
        auto finished = assembler.ingest(live);
        benchmark::DoNotOptimize(finished);
        auto text = assembler.liveText();
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(pending);
}
BENCHMARK(BM_AssemblerIngestWithPendingFinals)->Arg(10)->Arg(100)->Arg(300)->Complexity();

// A service that sends one final word per reply and never ends a sentence: each reply should cost
// the same however many came before (the pending text is cut at its bound, and only new tokens are
// looked at for a sentence end).
static void BM_AssemblerOneWordReplies(benchmark::State &state)
{
    const auto replies = state.range(0);
    const QList<SonioxToken> word = {{QStringLiteral(" word"), true, QStringLiteral("1"), {}, {}}};
    for (auto _ : state) {
        SonioxTokenAssembler assembler;
        for (qint64 i = 0; i < replies; ++i) {
            auto finished = assembler.ingest(word);
            benchmark::DoNotOptimize(finished);
            auto text = assembler.liveText();
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetComplexityN(replies);
}
BENCHMARK(BM_AssemblerOneWordReplies)->Arg(1000)->Arg(8000)->Arg(32000)->Complexity(benchmark::oN);
