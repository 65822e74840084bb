#include "core/NameMatching.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

// The mention test on live texts without punctuation, the size a finished line or a whole live
// text reaches. The name occurs only as part of longer words, so every occurrence is found and
// rejected and the whole text is searched: the worst case. Cost must grow linearly with the text.

namespace {

QString textOfLength(const QStringList &words, QChar space, qsizetype length)
{
    QString text;
    text.reserve(length + 16);
    for (qsizetype i = 0; text.size() < length; ++i) {
        if (!text.isEmpty())
            text.append(space);
        text.append(words[i % words.size()]);
    }
    text.truncate(length);
    return text;
}

void runMention(benchmark::State &state, const QString &text, const QString &name)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(daloro::textMentionsName(text, name));
    state.SetItemsProcessed(state.iterations() * text.size());
    state.SetComplexityN(text.size());
}

void BM_MentionLatin(benchmark::State &state)
{
    const QStringList words = {
        QStringLiteral("we"),      QStringLiteral("should"),   QStringLiteral("ask"),
        QStringLiteral("Annabel"), QStringLiteral("and"),      QStringLiteral("Joanna"),
        QStringLiteral("about"),   QStringLiteral("the"),      QStringLiteral("quarterly"),
        QStringLiteral("numbers"), QStringLiteral("before"),   QStringLiteral("Hannah"),
        QStringLiteral("leaves"),  QStringLiteral("annually"),
    };
    runMention(state, textOfLength(words, u' ', state.range(0)), QStringLiteral("Anna"));
}

void BM_MentionJapanese(benchmark::State &state)
{
    // Not ASCII: every character takes the full folding path.
    const QStringList words = {
        QStringLiteral("会議の"),   QStringLiteral("資料を"),   QStringLiteral("鈴木一郎さんと"),
        QStringLiteral("確認して"), QStringLiteral("ください"), QStringLiteral("ｶﾞｲﾄﾞ"),
    };
    runMention(state, textOfLength(words, u'\u3000', state.range(0)), QStringLiteral("佐藤"));
}

} // namespace

BENCHMARK(BM_MentionLatin)->RangeMultiplier(10)->Range(100, 10'000)->Complexity(benchmark::oN);
BENCHMARK(BM_MentionJapanese)->RangeMultiplier(10)->Range(100, 10'000)->Complexity(benchmark::oN);
