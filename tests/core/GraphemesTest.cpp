#include "core/Graphemes.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

using daloro::GraphemeCursor;

namespace {

// Every boundary after the start, as the break iterator finds them walking the whole text.
QList<qsizetype> referenceBoundaries(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString copy(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    breaker->setText(copy);
    QList<qsizetype> out;
    breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; end = breaker->next())
        out.append(end);
    return out;
}

QList<qsizetype> cursorBoundaries(const QString &text)
{
    GraphemeCursor cursor(text);
    QList<qsizetype> out;
    for (qsizetype end = cursor.next(); end != -1; end = cursor.next())
        out.append(end);
    return out;
}

QString hex(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += QString::number(c.unicode(), 16).rightJustified(4, u'0') + u' ';
    return out;
}

} // namespace

TEST(GraphemeCursorTest, AgreesWithTheBreakRulesOnRandomTexts)
{
    // One or two characters of every kind the rules treat apart: plain letters of several
    // scripts, combining and spacing marks, prepended marks, joiners, emoji and their modifiers,
    // regional indicators, Hangul syllables and jamo, CR, LF, other controls, and lone surrogates.
    const QList<QString> pieces = {
        QStringLiteral("a"),
        QStringLiteral("."),
        QStringLiteral(" "),
        QStringLiteral("\u00E9"),     // precomposed
        QStringLiteral("\u0301"),     // combining acute
        QStringLiteral("\u3099"),     // combining voiced sound mark
        QStringLiteral("\u30AB"),     // katakana
        QStringLiteral("\u306E"),     // hiragana
        QStringLiteral("\u66F8"),     // kanji
        QStringLiteral("\uFF76"),     // half-width katakana
        QStringLiteral("\uFF9E"),     // half-width voiced mark (joins the character before)
        QStringLiteral("\u0915"),     // Devanagari letter
        QStringLiteral("\u094D"),     // virama
        QStringLiteral("\u093E"),     // spacing vowel sign
        QStringLiteral("\u0600"),     // prepended
        QStringLiteral("\u200D"),     // zero-width joiner
        QStringLiteral("\U0001F468"), // emoji
        QStringLiteral("\U0001F3FD"), // skin-tone modifier
        QStringLiteral("\u2764"),     // pictographic symbol below the supplementary planes
        QStringLiteral("\uFE0F"),     // variation selector
        QStringLiteral("\U0001F1EF"), // regional indicators
        QStringLiteral("\U0001F1F5"),
        QStringLiteral("\uAC00"), // Hangul LV
        QStringLiteral("\uAC01"), // Hangul LVT
        QStringLiteral("\u1100"), // jamo L, V, T
        QStringLiteral("\u1161"),
        QStringLiteral("\u11A8"),
        QStringLiteral("\r"),
        QStringLiteral("\n"),
        QStringLiteral("\u0085"),
        QStringLiteral("\U00020000"), // supplementary kanji
        QString(QChar(char16_t(0xD800))),
        QString(QChar(char16_t(0xDC00))),
    };
    QRandomGenerator random(1312);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Some plain text, so that the cursor is not walking a text of ASCII only.
        if (random.bounded(2) == 0)
            text += QStringLiteral("\u4F1A\u8B70");
        const int length = random.bounded(1, 12);
        for (int i = 0; i < length; ++i)
            text += pieces[random.bounded(int(pieces.size()))];
        const QList<qsizetype> expected = referenceBoundaries(text);
        ASSERT_EQ(cursorBoundaries(text), expected) << hex(text).toStdString();
        ASSERT_EQ(daloro::graphemeCount(text), expected.size()) << hex(text).toStdString();
    }
}

TEST(GraphemeCursorTest, WalksPlainAndMixedTexts)
{
    struct Case
    {
        QString text;
        QList<qsizetype> boundaries;
    };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("ab\r\nc"), {1, 2, 4, 5}},
        {QStringLiteral("\u4F1A\u8B70\u3067\u3059"), {1, 2, 3, 4}},
        {QStringLiteral("\uFF76\uFF9E\uFF78"), {2, 3}},
        {QStringLiteral("Cafe\u0301!"), {1, 2, 3, 5, 6}},
        {QStringLiteral("\U0001F468\u200D\U0001F469 ok"), {5, 6, 7, 8}},
        {QStringLiteral("\U0001F1EF\U0001F1F5\U0001F1EF"), {4, 6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cursorBoundaries(c.text), c.boundaries) << hex(c.text).toStdString();
}
