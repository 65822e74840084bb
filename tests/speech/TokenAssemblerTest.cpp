/*
 * Feeds scripted service replies to SonioxTokenAssembler and checks the lines it finishes and the
 * live text it leaves. Final tokens gather across calls to ingest() until a sentence end, a
 * speaker change, an end marker, the length bound or flush() makes a line of them; non-final
 * tokens last until the next reply. An assembler therefore carries state from call to call, and
 * the order of replies is part of each expectation. lastSentenceBoundary() and utterance() are
 * called without an assembler, which lets one test build a plain reference from them.
 */
#include "speech/SonioxTokenAssembler.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

using namespace daloro;

namespace {

// A missing speaker is an empty optional, not an empty string; several cases depend on that
// difference. The last two fields, the start and end times, stay unset, so tests of times build
// their tokens by hand.
SonioxToken final_(QString text, std::optional<QString> speaker = {})
{
    return {std::move(text), true, std::move(speaker), {}, {}};
}

SonioxToken partial(QString text, std::optional<QString> speaker = {})
{
    return {std::move(text), false, std::move(speaker), {}, {}};
}

// One call to ingest() and what it must return. An empty list in emitted is itself an expectation:
// this reply must finish no line.
struct Reply
{
    QList<SonioxToken> tokens;
    QStringList emitted; // texts of the utterances this reply finishes
};

struct Case
{
    const char *name;
    std::vector<Reply> replies;
    QString liveText; // after the last reply
};

} // namespace

// Each case plays its replies in order into one assembler, so a later reply can settle what an
// earlier one left open.
TEST(TokenAssemblerTest, RepliesBecomeLinesAtSentenceEnds)
{
    // In the first case, reply one leaves "Hello" pending with " wor" as a guess. Reply two drops
    // the guess and adds " world", "." and " How"; the space that opens " How" settles the full
    // stop, so "Hello world." comes out and " How" stays, followed by the new guess " are".
    const std::vector<Case> cases = {
        {"sentence end once the next token shows a space",
         {{{final_("Hel"), final_("lo"), partial(" wor")}, {}},
          {{final_(" world"), final_("."), final_(" How"), partial(" are")}, {"Hello world."}}},
         " How are"},
        {"full stop at the end of a reply waits; an abbreviation does not cut",
         {{{final_("Mr"), final_(".")}, {}}, {{final_(" Smith")}, {}}},
         "Mr. Smith"},
        {"ideographic full stop cuts at once", {{{final_("こんにちは。")}, {"こんにちは。"}}}, ""},
        {"ideographic space after the full stop",
         {{{final_("はい。\u3000"), partial("次")}, {"はい。"}}},
         "次"},
        {"end marker cuts",
         {{{final_("Hello"), final_(" there"), final_("<end>"), partial("Next")}, {"Hello there"}}},
         "Next"},
        {"end marker with nothing pending", {{{final_("<end>")}, {}}}, ""},
        {"end marker after blank tokens", {{{final_("  "), final_("\n"), final_("<end>")}, {}}}, ""},
        {"non-final end marker is dropped",
         {{{final_("Hi"), partial("<end>"), partial(" there")}, {}}},
         "Hi there"},
        {"non-final tokens are replaced by the next reply",
         {{{partial("Hel"), partial("lo")}, {}}, {{partial("Help")}, {}}},
         "Help"},
        {"speaker change cuts before the new speaker",
         {{{final_("Hi", "1"), final_(" there", "1"), final_(" Yes", "2"), partial(" indeed")},
           {"Hi there"}}},
         " Yes indeed"},
        {"a token without speaker never cuts",
         {{{final_("Hi", "1"), final_(" there"), final_(" you", "1")}, {}}},
         "Hi there you"},
        {"speaker of the first speaking token decides",
         {{{final_("um"), final_(" Hi", "1"), final_(" so", "2")}, {"um Hi"}}},
         " so"},
        {"speaker change across replies",
         {{{final_("um"), final_(" Hi", "1")}, {}}, {{final_(" yes"), final_(" so", "2")}, {"um Hi yes"}}},
         " so"},
        {"the last boundary of a reply wins",
         {{{final_("One."), final_(" Two!"), final_(" Three")}, {"One. Two!"}}},
         " Three"},
        {"Dr. followed by a capital is no end",
         {{{final_("Dr"), final_("."), final_(" Who")}, {}}},
         "Dr. Who"},
        {"lower-case abbreviation too",
         {{{final_("see dr"), final_("."), final_(" Who")}, {}}},
         "see dr. Who"},
        {"etc. stays undecided, then is no end",
         {{{final_("apples etc.")}, {}}, {{final_(" The")}, {}}},
         "apples etc. The"},
        {"exclamation mark cuts before a letter", {{{final_("Done!"), final_("x")}, {"Done!"}}}, "x"},
        {"full stop before a letter does not", {{{final_("Done."), final_("x")}, {}}}, "Done.x"},
        {"number with a full stop in it", {{{final_("Note 1.2."), final_(" next")}, {}}}, "Note 1.2. next"},
        {"initial", {{{final_("J."), final_(" Smith")}, {}}}, "J. Smith"},
        {"decimal number is a word",
         {{{final_("He left at 5."), final_(" Then")}, {"He left at 5."}}},
         " Then"},
        {"lone full stop followed by a space", {{{final_("."), final_(" a")}, {"."}}}, " a"},
        {"closing quotation mark after the full stop: the cut comes before it",
         {{{final_("Hi."), final_("\u201D"), final_(" So")}, {"Hi."}}},
         "\u201D So"},
        {"trailing space token decides the full stop", {{{final_("Hello."), final_(" ")}, {"Hello."}}}, ""},
        {"live text keeps its spaces", {{{final_(" Hi "), partial(" there ")}, {}}}, " Hi  there "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh assembler for each case: pending tokens of one case would otherwise run into the
        // next.
        SonioxTokenAssembler assembler;
        for (size_t i = 0; i < c.replies.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "reply " << i);
            QStringList emitted;
            for (const SpeakerUtterance &u : assembler.ingest(c.replies[i].tokens))
                emitted << u.text;
            // Checked after each reply, so a line that comes out one reply early or late fails
            // even when the texts are right.
            EXPECT_EQ(emitted, c.replies[i].emitted);
        }
        EXPECT_EQ(assembler.liveText().first, c.liveText);
    }
}

// The line starts at 100, the time of the blank first token, although that blank is trimmed from
// the text. It ends at 480, from " you", because the full stop after it has no time. " Next" (900
// to 1000) only settles the full stop and adds nothing to the line.
TEST(TokenAssemblerTest, ALineTakesItsSpeakerAndTimesFromItsTokens)
{
    SonioxTokenAssembler assembler;
    const QList<SonioxToken> tokens = {
        {QStringLiteral(" "), true, {}, 100, {}},
        {QStringLiteral("Hi"), true, QStringLiteral("A"), 120, 300},
        {QStringLiteral(" you"), true, QStringLiteral("A"), {}, 480},
        {QStringLiteral("."), true, {}, {}, {}},
        {QStringLiteral(" Next"), true, QStringLiteral("A"), 900, 1000},
    };
    const auto utterances = assembler.ingest(tokens);
    // Must stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(utterances.size(), 1);
    EXPECT_EQ(utterances[0], (SpeakerUtterance{QStringLiteral("Hi you."), QStringLiteral("A"), 100, 480}));

    // Live speaker: the last token that has one, across finals and non-finals.
    (void)assembler.ingest(
        {partial(QStringLiteral(" is"), QStringLiteral("B")), partial(QStringLiteral(" here"))});
    EXPECT_EQ(assembler.liveText(),
              std::make_pair(QStringLiteral(" Next is here"), std::optional<QString>("B")));
}

// Flushing takes the non-final tokens into the line too, as no later reply will replace them.
TEST(TokenAssemblerTest, FlushingEndsTheLastLineAndLeavesNothing)
{
    SonioxTokenAssembler assembler;
    (void)assembler.ingest({final_(QStringLiteral("Good"), QStringLiteral("1")),
                            partial(QStringLiteral(" morning"), QStringLiteral("2"))});
    const auto last = assembler.flush();
    ASSERT_TRUE(last.has_value());
    // Non-finals join without the speaker check; the first speaker names the line.
    EXPECT_EQ(last->text, QStringLiteral("Good morning"));
    EXPECT_EQ(last->speaker, QStringLiteral("1"));
    EXPECT_TRUE(assembler.isEmpty());
    EXPECT_EQ(assembler.liveText().first, QString());
    // A second flush has nothing left and gives an empty optional, not an utterance with empty
    // text.
    EXPECT_FALSE(assembler.flush());

    (void)assembler.ingest({partial(QStringLiteral("  "))});
    // Blank pending text makes no line, yet the flush still clears it, as the next check shows.
    EXPECT_FALSE(assembler.flush());
    EXPECT_TRUE(assembler.isEmpty());
}

TEST(TokenAssemblerTest, TheLastSentenceBoundaryIsFoundAfterTrimmingSpacesButNotLineBreaks)
{
    // Hides the outer Case inside this test.
    struct Case
    {
        QStringList texts;
        // The index of the last token that belongs to the finished part, or nullopt when no
        // sentence end is settled.
        std::optional<qsizetype> expected;
    };
    // A full stop needs a space after it, in its own token or a later one, while "?" is enough
    // alone. Empty tokens settle nothing but count as positions: in "Hi.", "", " x" the space of "
    // x" settles the stop and the result is 1, the empty token, not 0.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{""}, std::nullopt},
        {{"Hi."}, std::nullopt},
        {{"Hi?"}, 0},
        {{"Hi.", ""}, std::nullopt},
        {{"Hi.", "", " x"}, 1},
        {{"Hi. ", "x"}, 0},
        {{"Hi.\t"}, 0},
        // Any space that is no line break is trimmed before the check, not only ' ' and tab.
        {{"Hi.\u00A0"}, 0},
        {{"\u306F\u3044\u3002\u3000"}, 0},
        {{"Hi.\u2009", "x"}, 0},
        // A line break is kept, so the text then ends in no full stop.
        {{"Hi.\n"}, std::nullopt},
        {{"   ", "."}, std::nullopt},
        {{"Ab.", " Cd.", " e"}, 1},
        {{"A.", " B.", " c"}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts.join(u'|').toStdString());
        QList<SonioxToken> tokens;
        for (const QString &text : c.texts)
            tokens.append(final_(text));
        EXPECT_EQ(SonioxTokenAssembler::lastSentenceBoundary(tokens), c.expected);
    }
}

// A service that never ends a sentence, one word per reply or many: the pending words are cut into
// a line once their text passes the bound, so no line and no live text outgrows it, and every word
// comes out once, in order.
TEST(TokenAssemblerTest, PendingTextIsCutAtTheBound)
{
    // Both sizes divide 3000, so each run feeds exactly the words " w0" to " w2999".
    for (const int wordsPerReply : {1, 1000}) {
        SCOPED_TRACE(wordsPerReply);
        SonioxTokenAssembler assembler;
        QString all;
        QString out;
        qsizetype lines = 0;
        qsizetype longest = 0;
        // The inner loop advances i, once for each word.
        for (int i = 0; i < 3000;) {
            QList<SonioxToken> reply;
            for (int w = 0; w < wordsPerReply; ++w, ++i) {
                const QString word = QStringLiteral(" w%1").arg(i);
                all += word;
                reply.append(final_(word, QStringLiteral("1")));
            }
            for (const SpeakerUtterance &line : assembler.ingest(reply)) {
                // A line comes out without its leading space; putting one back makes the joined
                // output comparable with the input.
                out += u' ' + line.text;
                ++lines;
                longest = std::max(longest, line.text.size());
            }
            // The live text counts as well, or words that pile up without being cut would go
            // unnoticed.
            longest = std::max(longest, assembler.liveText().first.size());
        }
        EXPECT_GE(lines, all.size() / (SonioxTokenAssembler::kMaxPendingLength + 6));
        // The longest word, such as " w2999", has 6 characters, so a text may pass the bound by
        // one word at most.
        EXPECT_LE(longest, SonioxTokenAssembler::kMaxPendingLength + 6);
        // One comparison covers lost, repeated and reordered words, including those still pending
        // at the end.
        EXPECT_EQ(out + assembler.liveText().first, all);
    }
}

// Sentence ends are looked for only from the last pending token on. Against a plain reference that
// looks at every pending token after every reply, random texts cut into random replies give the
// same lines and the same live text.
TEST(TokenAssemblerTest, LookingOnlyAtNewTokensFindsTheSameSentenceEnds)
{
    // The pieces mix words, abbreviations, an initial, stops, blanks, an empty token and a closing
    // quotation mark, so a full stop and what settles it often fall into different replies.
    const QStringList pieces = {QStringLiteral(" word"),  QStringLiteral("."),  QStringLiteral(" Mr"),
                                QStringLiteral(" "),      QStringLiteral("!"),  QStringLiteral("x"),
                                QStringLiteral("\u3002"), QStringLiteral(""),   QStringLiteral(" A"),
                                QStringLiteral("\u201D"), QStringLiteral("\t"), QStringLiteral(" etc.")};
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    QRandomGenerator random(42);
    for (int round = 0; round < 300; ++round) {
        QList<QList<SonioxToken>> replies;
        const int replyCount = 1 + int(random.bounded(8));
        for (int r = 0; r < replyCount; ++r) {
            QList<SonioxToken> reply;
            const int size = 1 + int(random.bounded(6));
            for (int t = 0; t < size; ++t)
                reply.append(final_(pieces[random.bounded(pieces.size())]));
            replies.append(reply);
        }

        SonioxTokenAssembler assembler;
        // The reference has no length cut, so the comparison relies on short texts: at most 8
        // replies of 6 tokens with 5 characters, 240 in all.
        QList<SonioxToken> pending; // the reference
        QString trace;
        for (const auto &reply : std::as_const(replies)) {
            for (const SonioxToken &token : reply)
                trace += token.text + u'|';
            trace += QStringLiteral("||");
            QStringList expected;
            pending.append(reply);
            // The boundary is an index, so adding 1 gives the number of tokens to take. They leave
            // the reference even if they make no line.
            if (const auto boundary = SonioxTokenAssembler::lastSentenceBoundary(pending)) {
                if (auto line = SonioxTokenAssembler::utterance(pending.first(*boundary + 1)))
                    expected << line->text;
                pending.remove(0, *boundary + 1);
            }
            QStringList got;
            for (const SpeakerUtterance &line : assembler.ingest(reply))
                got << line.text;
            // Stops at the first difference, since both sides would hold different pending tokens
            // from there on; the trace shows the tokens and where each reply ended.
            ASSERT_EQ(got, expected) << trace.toStdString();
        }
        QString live;
        for (const SonioxToken &token : std::as_const(pending))
            live += token.text;
        // Catches tokens lost or kept wrongly after the last cut, which no emitted line would
        // show.
        ASSERT_EQ(assembler.liveText().first, live) << trace.toStdString();
    }
}
