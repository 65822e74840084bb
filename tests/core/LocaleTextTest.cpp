/*
 * Checks two helpers that depend on the locale: LocaleContains, which looks for a query inside a
 * name, and the wording of past times by relativePast() and RelativePast. Both are driven by
 * tables of cases with explicit locales, so the results do not hang on the machine's settings.
 * Objects meant to be kept are also asked repeatedly, to show that one answer does not affect the
 * next.
 */
#include "core/LocaleText.h"

#include <gtest/gtest.h>

#include <iterator>

namespace daloro {
namespace {

TEST(LocaleContainsTest, IgnoresCaseAccentsAndWidthAndFollowsTheLocalesLetters)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A match may begin inside a word and run across a blank, as "nna k" does in "Anna Karlsson".
    // Each row has its own locale because the same letters can compare differently in another
    // language.
    const struct
    {
        const char *query;
        const char *name;
        bool found;
        QLocale locale;
    } cases[] = {
        {"", "Anna", true, english},
        {"ann", "Anna", true, english},
        {"ANN", "anna", true, english},
        {"jose", "José María", true, english},
        {"MARÍA", "José Maria", true, english},
        {"ｂｏｂ", "Bob", true, english}, // full-width letters
        {"nna k", "Anna Karlsson", true, english},
        {"anna", "Ann", false, english},
        {"zoë", "Chloe", false, english},
        {"田中", "田中 太郎", true, english},
        {"太郎", "田中", false, english},
        // In Swedish å is a letter of its own, not an a with a ring.
        {"a", "Åsa", true, english},
        {"aa", "Åsa", false, QLocale(QLocale::Swedish, QLocale::Sweden)},
    };
    for (const auto &c : cases) {
        const LocaleContains query(QString::fromUtf8(c.query), c.locale);
        EXPECT_EQ(query.isIn(QString::fromUtf8(c.name)), c.found) << c.query << " in " << c.name;
    }
    // One object asked many times keeps answering for each text.
    const LocaleContains query(QStringLiteral("an"), english);
    // The misses stand between two hits, so a search that kept its position or its last answer
    // would be noticed.
    EXPECT_TRUE(query.isIn(QStringLiteral("Dan")));
    EXPECT_FALSE(query.isIn(QStringLiteral("Bob")));
    EXPECT_FALSE(query.isIn(QString()));
    EXPECT_TRUE(query.isIn(QStringLiteral("Ana")));
}

TEST(RelativePastTest, TheLargestFieldThatDiffersInTheNamedForm)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A fixed moment keeps the table independent of the day the test runs.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-15T12:00:00"), Qt::ISODate);
    // Elapsed time decides, not the calendar day: 16 hours before noon is 20:00 the day before,
    // yet the text counts hours. Only at 24 hours does it turn to "yesterday", a name used in
    // place of "1 day ago". 400 days back is 11 May 2025, hence "last year".
    const struct
    {
        qint64 secondsBefore;
        const char *text;
    } cases[] = {
        {-3600, ""}, // in the future: the caller says "just now"
        {0, ""},
        {59, ""},
        {60, "1 minute ago"},
        {16 * 3600, "16 hours ago"},
        {24 * 3600, "yesterday"},
        {3 * 24 * 3600, "3 days ago"},
        {400 * 24 * 3600, "last year"},
    };
    for (const auto &c : cases) {
        // The offset is negated, so -3600 gives a moment one hour after now.
        EXPECT_EQ(relativePast(now.addSecs(-c.secondsBefore), now, english).toStdString(), c.text)
            << c.secondsBefore << " s before";
    }
    // One kept formatter says the same, whatever it said before: the cases forwards, then backwards.
    const RelativePast kept(english);
    for (const bool backwards : {false, true}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Backwards, i = 0 picks the last of the eight rows, index 7, so that rows also follow
            // different neighbours than on the first pass.
            const auto &c = cases[backwards ? std::size(cases) - 1 - i : i];
            EXPECT_EQ(kept(now.addSecs(-c.secondsBefore), now).toStdString(), c.text)
                << c.secondsBefore << " s before, kept formatter";
        }
    }
    // The words come from the locale passed in, German here.
    EXPECT_EQ(relativePast(now.addSecs(-2 * 3600), now, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("vor 2 Stunden"));
}

} // namespace
} // namespace daloro
