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
BENCHMARK(BM_AssemblerIngestWithPendingFinals)->Arg(10)->Arg(100)->Arg(1000)->Complexity();
