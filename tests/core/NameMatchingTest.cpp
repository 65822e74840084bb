#include "core/NameMatching.h"

#include <gtest/gtest.h>

using daloro::parseNameVariants;
using daloro::textMentionsName;

namespace {

std::string show(const QString &text)
{
    return text.toStdString();
}

} // namespace

TEST(NameVariants, SplitsOnTheThreeSeparatorsAndTrims)
{
    struct Case
    {
        QString typed;
        QStringList names;
    };
    const Case cases[] = {
        // Each separator works on its own, empty pieces go, a trailing blank is trimmed.
        {QStringLiteral("Anna, 安娜、ＡＮＮＡ，, Ann "),
         {QStringLiteral("Anna"), QStringLiteral("安娜"), QStringLiteral("ＡＮＮＡ"), QStringLiteral("Ann")}},
        {QStringLiteral(" ,、，  \n\t, "), {}},
        {QString(), {}},
        // No de-duplication and no change of case: the settings do their own.
        {QStringLiteral("Anna,anna,Anna"),
         {QStringLiteral("Anna"), QStringLiteral("anna"), QStringLiteral("Anna")}},
        // Unicode blanks and line breaks are trimmed from the ends only.
        {QStringLiteral("\u3000Mary Jane\u00A0\r\n,\u2003Bob\u0085"),
         {QStringLiteral("Mary Jane"), QStringLiteral("Bob")}},
        // Other punctuation does not separate.
        {QStringLiteral("Jean-Luc; J.L. / JL"), {QStringLiteral("Jean-Luc; J.L. / JL")}},
        // A comma carrying a combining mark is another character, not a separator.
        {QStringLiteral("Anna,\u0301Bob"), {QStringLiteral("Anna,\u0301Bob")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseNameVariants(c.typed), c.names) << show(c.typed);
}

TEST(NameMention, FindsTheNameAsAWordOfItsOwn)
{
    struct Case
    {
        QString text;
        QString name;
        bool mentioned;
    };
    const Case cases[] = {
        {QStringLiteral("Hi Anna!"), QStringLiteral("Anna"), true},
        {QStringLiteral("anna, can you check?"), QStringLiteral("Anna"), true},
        {QStringLiteral("Anna"), QStringLiteral("Anna"), true},
        {QStringLiteral("Anna's slides"), QStringLiteral("Anna"), true},
        {QStringLiteral("Tom@example.com wrote"), QStringLiteral("Tom"), true},
        {QStringLiteral("line one\r\nAnna\r\n"), QStringLiteral("Anna"), true},
        // Only ASCII letters block: digits, other scripts and accented letters do not.
        {QStringLiteral("ANNA2 is here"), QStringLiteral("Anna"), true},
        {QStringLiteral("Annaé"), QStringLiteral("Anna"), true},
        {QStringLiteral("Annae\u0301"), QStringLiteral("Anna"), true},
        {QStringLiteral("鈴木さん、どう思いますか"), QStringLiteral("鈴木"), true},
        {QStringLiteral("김민수님 안녕하세요"), QStringLiteral("김민수"), true},
        {QStringLiteral("Annabel said"), QStringLiteral("Anna"), false},
        {QStringLiteral("Joanna said"), QStringLiteral("Anna"), false},
        {QStringLiteral("Hi Anna"), QString(), false},
        {QString(), QStringLiteral("Anna"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textMentionsName(c.text, c.name), c.mentioned) << show(c.text) << " / " << show(c.name);
}

TEST(NameMention, IgnoresCaseAndWidthAndEncodingButNotAccents)
{
    struct Case
    {
        QString text;
        QString name;
        bool mentioned;
    };
    const Case cases[] = {
        {QStringLiteral("thanks anna"), QStringLiteral("ＡＮＮＡ"), true},
        {QStringLiteral("ＡＮＮＡさん"), QStringLiteral("anna"), true},
        // Half-width katakana with a separate voiced mark is the same as the full-width letter.
        {QStringLiteral("ｶﾞｸさん"), QStringLiteral("ガク"), true},
        // Precomposed and decomposed accents are the same text, either way round.
        {QStringLiteral("José said"), QStringLiteral("Jose\u0301"), true},
        {QStringLiteral("Jose\u0301 said"), QStringLiteral("José"), true},
        {QStringLiteral("JOSÉ said"), QStringLiteral("josé"), true},
        // An accent is never ignored, whether the text spells it precomposed or decomposed.
        {QStringLiteral("José said"), QStringLiteral("Jose"), false},
        {QStringLiteral("Jose\u0301 said"), QStringLiteral("Jose"), false},
        {QStringLiteral("Jose said"), QStringLiteral("José"), false},
        // Part of a Hangul syllable is not the syllable.
        {QStringLiteral("한국 사람"), QStringLiteral("하"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textMentionsName(c.text, c.name), c.mentioned) << show(c.text) << " / " << show(c.name);
}

TEST(NameMention, ResumesAfterARejectedOccurrence)
{
    // The first occurrence is followed by a letter; the second one counts.
    EXPECT_TRUE(textMentionsName(u"Annabel and Anna agree", u"Anna"));
    EXPECT_FALSE(textMentionsName(u"Annabel and Joanna agree", u"Anna"));
    // After a rejected occurrence the search goes on from its end, so an occurrence overlapping
    // it is never looked at, even one that would count on its own.
    EXPECT_FALSE(textMentionsName(u"ba1a1a", u"a1a"));
    EXPECT_TRUE(textMentionsName(u"ba1a a1a", u"a1a"));
    // A long run of near-misses is walked once, and the one hit at the end is found.
    const QString text = QStringLiteral("Annx").repeated(500) + QStringLiteral("Annabel Anna");
    EXPECT_TRUE(textMentionsName(text, u"Anna"));
}
