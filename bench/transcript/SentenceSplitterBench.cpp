#include "core/SentenceSplitter.h"

#include <QString>
#include <benchmark/benchmark.h>

// The splitter runs on every live-text update: its cost must grow linearly with the text. Each
// benchmark reports its complexity over 100, 1,000 and 10,000 characters.

namespace {

// `pattern` repeated and cut to exactly `length` UTF-16 units.
QString repeated(QStringView pattern, qsizetype length)
{
    QString text;
    text.reserve(length + pattern.size());
    while (text.size() < length)
        text.append(pattern);
    text.truncate(length);
    return text;
}

// Speech as the recogniser hands it over while someone talks on without pauses.
QString unpunctuated(qsizetype length)
{
    return repeated(u"so we were thinking that maybe the next release could ship the new export ", length);
}

// The same in Japanese, written without spaces: every character takes the non-ASCII paths of the
// character walk.
QString unpunctuatedJapanese(qsizetype length)
{
    return repeated(u"\u6B21\u306E\u30EA\u30EA\u30FC\u30B9\u3067\u65B0\u3057\u3044\u66F8\u304D"
                    u"\u51FA\u3057\u6A5F\u80FD\u3092\u51FA\u305B\u308B\u304B\u3082\u3057\u308C"
                    u"\u306A\u3044\u3068\u8003\u3048\u3066\u3044\u307E\u3057\u305F",
                    length);
}

// Ordinary sentences with abbreviations, initials, decimals, closers and CJK terminators.
QString punctuated(qsizetype length)
{
    return repeated(u"Mr. J. Smith said the rate is 3.5 percent. Really? \u201CYes!\u201D "
                    u"We met Dr. Lee (again.) e.g. today. \u672C\u5F53\u3067\u3059\u304B\uFF1F ",
                    length);
}

// Nothing but full stops that must each be examined and refused: the slowest text per character.
QString denseStops(qsizetype length)
{
    return repeated(u"Mr. J. e.g. A.)", length);
}

template<QString (*Make)(qsizetype)> void lastTwoSentences(benchmark::State &state)
{
    const QString text = Make(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(daloro::lastSentences(text, 2));
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template<QString (*Make)(qsizetype)> void splitAll(benchmark::State &state)
{
    const QString text = Make(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(daloro::splitSentences(text));
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(lastTwoSentences<unpunctuated>)->Arg(100)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN);
BENCHMARK(lastTwoSentences<unpunctuatedJapanese>)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Complexity(benchmark::oN);
BENCHMARK(lastTwoSentences<punctuated>)->Arg(100)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN);
BENCHMARK(lastTwoSentences<denseStops>)->Arg(100)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN);
BENCHMARK(splitAll<unpunctuated>)->Arg(100)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN);
BENCHMARK(splitAll<punctuated>)->Arg(100)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN);
