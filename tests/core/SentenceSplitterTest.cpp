#include "core/SentenceSplitter.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

std::string show(const QStringList &list)
{
    std::string out = "[";
    for (const QString &s : list)
        out += "<" + s.toStdString() + ">";
    return out + "]";
}

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        out.append(text.sliced(from, to - from));
        from = to;
    }
    return out;
}

bool isSpaceCharacter(QStringView c)
{
    return QChar::isSpace(c.front().unicode());
}

// The rule read word for word, on whole characters, with no regard for cost.
bool literalSentenceEnd(QStringView candidate, QStringView nextCharacter)
{
    const QList<QStringView> chars = characters(candidate);
    if (chars.isEmpty())
        return false;
    const auto in = [](QStringView c, std::span<const char16_t> set) {
        return c.size() == 1 && std::ranges::find(set, c.front().unicode()) != set.end();
    };
    if (in(chars.back(), sentenceTerminators()))
        return true;
    if (chars.back() != u".")
        return false;
    if (!nextCharacter.isEmpty() && !isSpaceCharacter(nextCharacter) && !in(nextCharacter, sentenceClosers()))
        return false;
    QList<QList<QStringView>> pieces{{}};
    for (qsizetype i = 0; i + 1 < chars.size(); ++i) {
        if (isSpaceCharacter(chars[i]))
            pieces.append(QList<QStringView>());
        else
            pieces.back().append(chars[i]);
    }
    pieces.removeIf([](const QList<QStringView> &piece) { return piece.isEmpty(); });
    const QList<QStringView> word = pieces.isEmpty() ? QList<QStringView>{} : pieces.back();
    QString wordText;
    for (QStringView c : word)
        wordText += c;
    if (word.size() == 1) {
        const QString c = wordText;
        const bool single = c.size() == 1 || (c.size() == 2 && c.front().isHighSurrogate());
        if ((single && QChar::isUpper(c.toUcs4().front())) || (c.toUpper() == c && c.toLower() != c))
            return false;
    }
    if (word.contains(u"."))
        return false;
    return std::ranges::find(sentenceAbbreviations(), QStringView(wordText.toLower())) ==
           sentenceAbbreviations().end();
}

QString randomText(QRandomGenerator &random, int maxPieces)
{
    // Pieces that exercise every branch: initials, abbreviations, dotted words, white space of
    // several kinds, closers, terminators, and characters of several code points (combining and
    // prepended marks, surrogate pairs, CR LF).
    static const QStringList pieces = {
        QStringLiteral("a"),          QStringLiteral("J"),          QStringLiteral("Mr"),
        QStringLiteral("st"),         QStringLiteral("e"),          QStringLiteral("5"),
        QStringLiteral("."),          QStringLiteral("."),          QStringLiteral("."),
        QStringLiteral(" "),          QStringLiteral(" "),          QStringLiteral("\t"),
        QStringLiteral("\r\n"),       QStringLiteral("\u3000"),     QStringLiteral("!"),
        QStringLiteral("\uFF1F"),     QStringLiteral("\u3002"),     QStringLiteral(")"),
        QStringLiteral("\u201D"),     QStringLiteral("\u300C"),     QStringLiteral("\u0301"),
        QStringLiteral("\u0600"),     QStringLiteral("\u00C9"),     QStringLiteral("\u0130"),
        QStringLiteral("\U0001D400"), QStringLiteral("\U0001F44D"), QStringLiteral("\u24B6"),
    };
    QString text;
    const int length = random.bounded(1, maxPieces);
    for (int i = 0; i < length; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

// The splitting steps read word for word on a list of whole characters.
QList<SentenceRange> literalRanges(QStringView text)
{
    const QList<QStringView> chars = characters(text);
    QList<qsizetype> starts; // UTF-16 start of each character, and the text's end
    qsizetype offset = 0;
    for (QStringView c : chars) {
        starts.append(offset);
        offset += c.size();
    }
    starts.append(offset);
    const auto member = [](QStringView c, bool closersToo) {
        if (c.size() != 1)
            return false;
        const char16_t u = c.front().unicode();
        return std::ranges::find(sentenceTerminators(), u) != sentenceTerminators().end() ||
               (closersToo && std::ranges::find(sentenceClosers(), u) != sentenceClosers().end());
    };
    QList<SentenceRange> ranges;
    const auto emitRange = [&](qsizetype from, qsizetype to) {
        const QList<QStringView> trimmed =
            characters(text.sliced(starts[from], starts[to] - starts[from]).trimmed());
        const bool onlyStops =
            std::ranges::all_of(trimmed, [&](QStringView c) { return c == u"." || member(c, false); });
        if (!trimmed.isEmpty() && !onlyStops)
            ranges.append({starts[from], starts[to]});
    };
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < chars.size()) {
        const qsizetype after = i + 1;
        const QStringView next = after < chars.size() ? chars[after] : QStringView();
        if (!isSentenceEnd(text.sliced(starts[start], starts[after] - starts[start]), next)) {
            i = after;
            continue;
        }
        qsizetype end = after;
        while (end < chars.size() && member(chars[end], true))
            ++end;
        emitRange(start, end);
        start = end;
        i = end;
    }
    emitRange(start, chars.size());
    return ranges;
}

} // namespace

TEST(SentenceEndTest, Rules)
{
    struct Case
    {
        const char *candidate;
        const char *next; // nullptr: nothing follows
        bool end;
    };
    const Case cases[] = {
        {"", nullptr, false},
        {"", " ", false},
        // Terminators end a sentence whatever follows.
        {"Really?", "x", true},
        {"Stop!", nullptr, true},
        {"本当\u3002", "次", true},
        {"本当\uFF1F", "\u300C", true},
        {"本当\uFF01", nullptr, true},
        {"full\uFF0E", "x", true},
        // Other last characters never do.
        {"Hello", " ", false},
        {"Hello,", " ", false},
        {"Hello\u201D", " ", false},
        // A full stop needs white space, a closer or nothing after it.
        {"Hello.", " ", true},
        {"Hello.", "\n", true},
        {"Hello.", "\u3000", true},
        {"Hello.", nullptr, true},
        {"Hello.", "\u201D", true},
        {"Hello.", ")", true},
        {"Hello.", "\"", true},
        {"Hello.", "\u00BB", true},
        {"Hello.", "\u300D", true},
        {"Hello.", "World", false},
        {"3.", "14", false},
        {"Hello.", ".", false},
        {"Hello.", "\u300C", false}, // an opening bracket is no closer
        // The word before the full stop.
        {"He left at 5.", " ", true},
        {"J.", " ", false},
        {"Called J.", nullptr, false},
        {"É.", " ", false},
        {"\u00C9.", " ", false},
        {"E\u0301.", " ", false}, // one character of two code points, upper-case
        {"j.", " ", true},
        {"Jo.", " ", true},
        {"e.g.", " ", false},
        {"U.S.", " ", false},
        {"Wait...", " ", false},
        {"Mr.", " ", false},
        {"Talk to MR.", " ", false},
        {"Mrs.", " ", false},
        {"etc.", nullptr, false},
        {"approx.", " ", false},
        {"Sra.", " ", false},
        {"Mlle.", " ", false},
        {"bzw.", " ", false},
        {"Mister.", " ", true},
        {"approxi.", " ", true},
        {"Hello .", " ", true}, // the word is the last non-empty piece
        {"Mr .", " ", false},
        {"J \t.", " ", false},
        {".", " ", true}, // the empty word
        {"  .", " ", true},
    };
    for (const Case &c : cases) {
        const QString candidate = u8(c.candidate);
        const QString next = c.next ? u8(c.next) : QString();
        EXPECT_EQ(isSentenceEnd(candidate, next), c.end)
            << "candidate <" << c.candidate << "> next <" << (c.next ? c.next : "none") << ">";
    }
}

TEST(SentenceEndTest, OnlyTheFirstCharacterOfTheFollowingTextCounts)
{
    EXPECT_TRUE(isSentenceEnd(u"Hello.", u" How are you"));
    EXPECT_TRUE(isSentenceEnd(u"Hello.", u"\u201D she said"));
    EXPECT_FALSE(isSentenceEnd(u"Hello.", u"How"));
    // A closer carrying a combining mark is another character, not a closer.
    EXPECT_FALSE(isSentenceEnd(u"Hello.", u"\u201D\u0301"));
}

TEST(SentenceEndTest, MarksMergedIntoAnotherCharacterAreNotPunctuation)
{
    // The Arabic number sign prepends itself to the next character: its full stop and exclamation
    // mark are not characters of their own.
    EXPECT_FALSE(isSentenceEnd(u"ab\u0600!", u" "));
    EXPECT_FALSE(isSentenceEnd(u"ab\u0600.", u" "));
    // A full stop merged into the word's last character does not make a dotted word.
    EXPECT_TRUE(isSentenceEnd(u"x\u0600.y.", u" "));
}

TEST(SentenceEndTest, AgreesWithTheLiteralRuleOnRandomTexts)
{
    QRandomGenerator random(20261213);
    for (int round = 0; round < 4000; ++round) {
        const QString text = randomText(random, 10);
        // Every prefix that ends on a character boundary, with what follows it.
        const QList<QStringView> chars = characters(text);
        qsizetype end = 0;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            end += chars[i].size();
            const QStringView candidate = QStringView(text).first(end);
            const QStringView next = i + 1 < chars.size() ? chars[i + 1] : QStringView();
            ASSERT_EQ(isSentenceEnd(candidate, QStringView(text).sliced(end)),
                      literalSentenceEnd(candidate, next))
                << "candidate <" << candidate.toString().toStdString() << "> next <"
                << next.toString().toStdString() << ">";
        }
    }
}

TEST(SentenceEndTest, SlicesOfALongerTextAnswerAsWholeTexts)
{
    const QString text = QStringLiteral("Mr. Smith met Dr. J. Jones at 5. Then they left.");
    // Every prefix as a view into the same buffer gives the answer of a copy of that prefix.
    for (qsizetype n = 1; n < text.size(); ++n) {
        const QStringView prefix = QStringView(text).first(n);
        const QStringView next = QStringView(text).sliced(n, 1);
        EXPECT_EQ(isSentenceEnd(prefix, next), isSentenceEnd(prefix.toString(), next.toString())) << n;
    }
}

TEST(SentenceSplitterTest, Splits)
{
    struct Case
    {
        const char *text;
        std::vector<const char *> sentences;
    };
    const std::vector<Case> cases = {
        {"Hello world. How are you? Fine", {"Hello world.", "How are you?", "Fine"}},
        {"Mr. X arrived. Thanks", {"Mr. X arrived.", "Thanks"}},
        {"I live on Main St. It is nice.", {"I live on Main St. It is nice."}},
        {"J. R. called.", {"J. R. called."}},
        {"The value is 3.14 today.", {"The value is 3.14 today."}},
        {"e.g. this", {"e.g. this"}},
        {"Wait... what", {"Wait... what"}},
        {"Hello!!! World", {"Hello!!!", "World"}},
        {"He said \u201CStop!\u201D and left.", {"He said \u201CStop!\u201D", "and left."}},
        {"本当ですか？「はい」。次", {"本当ですか？", "「はい」。", "次"}},
        {"What?..", {"What?"}},
        {"Really?!) Yes.", {"Really?!)", "Yes."}},
        {"(Done.) Next", {"(Done.)", "Next"}},
        {"Hi. \"Hey.\" Bye", {"Hi.", "\"Hey.\"", "Bye"}},
        {"  One.\n\nTwo.  ", {"One.", "Two."}},
        {"End.", {"End."}},
        {"Sí. ¿Qué? Ja.", {"Sí.", "¿Qué?", "Ja."}},
        {"Fin. !!! Suite", {"Fin.", "Suite"}},
        {"!!!", {}},
        {"...", {}},
        {"   ", {}},
        {"", {}},
        {"? . !", {}},
    };
    for (const Case &c : cases) {
        QStringList expected;
        for (const char *s : c.sentences)
            expected.append(u8(s));
        const QStringList actual = splitSentences(u8(c.text));
        EXPECT_EQ(actual, expected) << "<" << c.text << "> gave " << show(actual);
    }
}

TEST(SentenceSplitterTest, AgreesWithTheLiteralStepsOnRandomTexts)
{
    QRandomGenerator random(1213);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(random, 24);
        ASSERT_EQ(sentenceRanges(text), literalRanges(text)) << "<" << text.toStdString() << ">";
    }
}

TEST(SentenceSplitterTest, RangesAreUntrimmedAndCoverTheSentences)
{
    const QString text = QStringLiteral(" One.  Two? ..");
    const QList<SentenceRange> ranges = sentenceRanges(text);
    // The trailing ".." after "Two?" is dropped; the white space stays inside the ranges.
    EXPECT_EQ(ranges, (QList<SentenceRange>{{0, 5}, {5, 11}}));
}

TEST(SentenceSplitterTest, CharactersOfSeveralCodePointsStayWhole)
{
    // Emoji with modifiers and joiners, letters with combining marks, and a terminator that
    // carries a combining mark (so is no terminator).
    const QString text =
        QStringLiteral("Cafe\u0301 \U0001F44D\U0001F3FD. Ok!\u0301 next \U0001F468\u200D\U0001F469! End");
    EXPECT_EQ(splitSentences(text), (QStringList{QStringLiteral("Cafe\u0301 \U0001F44D\U0001F3FD."),
                                                 QStringLiteral("Ok!\u0301 next \U0001F468\u200D\U0001F469!"),
                                                 QStringLiteral("End")}));
}

TEST(SentenceSplitterTest, LastSentences)
{
    struct Case
    {
        const char *text;
        qsizetype count;
        const char *expected;
    };
    const Case cases[] = {
        {"One. Two. Three.", 2, "Two. Three."},
        {"One. Two. Three.", 1, "Three."},
        {"One. Two. Three.", 3, "One. Two. Three."},
        {"One. Two. Three.", 7, "One. Two. Three."},
        {"One.", 2, "One."},
        {"One. Two and", 2, "One. Two and"},
        {"One. Two. Three and ", 2, "Two. Three and"},
        // Runs to the end of the text, also past dropped pieces.
        {"One. Two? ..", 1, "Two? .."},
        {"!!!", 2, ""},
        {"...", 2, ""},
        {"   ", 2, ""},
        {"", 2, ""},
        {"One. Two.", 0, "Two."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lastSentences(u8(c.text), c.count), u8(c.expected)) << "<" << c.text << "> " << c.count;
}

TEST(SentenceSplitterTest, LongTextsWithoutAnyBoundary)
{
    // Long stretches where every full stop is tested and refused: abbreviations, initials and
    // dotted words repeated without end must still come back whole.
    QString abbreviations;
    QString dotted;
    for (int i = 0; i < 2000; ++i) {
        abbreviations += QStringLiteral("Mr. J. ");
        dotted += QStringLiteral("A.)");
    }
    EXPECT_EQ(splitSentences(abbreviations), QStringList{abbreviations.trimmed()});
    EXPECT_EQ(splitSentences(dotted), QStringList{dotted});
}
