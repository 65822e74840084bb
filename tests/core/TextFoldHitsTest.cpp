#include "core/TextFold.h"

#include <gtest/gtest.h>

namespace daloro {
namespace {

using Hits = QList<TextFold::Hit>;

// Where a search marks its hits: the same folding as "contains", every occurrence from the start
// without overlaps, widened to whole user-perceived characters.
TEST(TextFoldHits, MarksEveryOccurrenceOnWholeCharacters)
{
    const struct
    {
        const char *what;
        QString text;
        QString query;
        Hits hits;
    } cases[] = {
        // Occurrences side by side are each marked; inside a run they do not overlap.
        {"twice in a word", QStringLiteral("banana"), QStringLiteral("an"), {{1, 2}, {3, 2}}},
        {"a run of three", QStringLiteral("xaaay"), QStringLiteral("aa"), {{1, 2}}},
        // Case, accents and width are ignored; the marks cover the text as written.
        {"case", QStringLiteral("The Budget"), QStringLiteral("bUDGET"), {{4, 6}}},
        {"a precomposed accent", QStringLiteral("un café"), QStringLiteral("cafe"), {{3, 4}}},
        {"a combining accent stays with its letter",
         QStringLiteral("cafe\u0301!"),
         QStringLiteral("cafe"),
         {{0, 5}}},
        {"full-width letters", QStringLiteral("\uFF21\uFF22\uFF23d"), QStringLiteral("abc"), {{0, 3}}},
        {"a full-width query", QStringLiteral("xabc"), QStringLiteral("\uFF41\uFF42\uFF43"), {{1, 3}}},
        {"a ligature", QStringLiteral("\uFB01ne"), QStringLiteral("in"), {{0, 2}}},
        // Japanese and Chinese: each character is its own; kana voicing marks fold away.
        {"kanji twice", QStringLiteral("東京タワーと東京駅"), QStringLiteral("東京"), {{0, 2}, {6, 2}}},
        {"a voiced kana", QStringLiteral("ガラス"), QStringLiteral("カラ"), {{0, 2}}},
        // An emoji sequence is never cut.
        {"part of an emoji sequence",
         QStringLiteral("a\U0001F469\u200D\U0001F4BBb"),
         QStringLiteral("\U0001F469"),
         {{1, 5}}},
        {"a flag", QStringLiteral("\U0001F1EF\U0001F1F5 go"), QStringLiteral("\U0001F1EF"), {{0, 4}}},
        // Nothing to mark.
        {"no occurrence", QStringLiteral("hello"), QStringLiteral("xyz"), {}},
        {"an empty query", QStringLiteral("hello"), QString(), {}},
        {"an empty text", QString(), QStringLiteral("a"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Hits found = TextFold(c.query).hits(c.text);
        ASSERT_EQ(found.size(), c.hits.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].start, c.hits[i].start) << i;
            EXPECT_EQ(found[i].length, c.hits[i].length) << i;
        }
    }
}

// Marks and "contains" agree: a text has a hit exactly when it contains the query.
TEST(TextFoldHits, AgreeWithContains)
{
    const QStringList texts = {QStringLiteral("Ça va? ÇA VA!"), QStringLiteral("naïve Naive"),
                               QStringLiteral("ｶﾀｶﾅ カタカナ"), QStringLiteral("straße STRASSE"),
                               QStringLiteral("🇯🇵🇯🇵")};
    const QStringList queries = {QStringLiteral("ca"), QStringLiteral("naive"), QStringLiteral("カタ"),
                                 QStringLiteral("ss"), QStringLiteral("🇯🇵"),    QStringLiteral("q")};
    for (const QString &text : texts)
        for (const QString &query : queries) {
            const TextFold fold(query);
            EXPECT_EQ(!fold.hits(text).isEmpty(), fold.isIn(text))
                << text.toStdString() << " / " << query.toStdString();
        }
}

} // namespace
} // namespace daloro
