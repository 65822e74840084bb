/*
 * Feeds hand-written JSON to the reply readers of BackendTranslator and checks the records that
 * come out, then makes the same kinds of calls against an emulated backend and checks what was
 * sent and returned. The reader tests need no connection: they pass snake_case text through
 * data(), or a QJsonObject already written in camelCase, the form the readers look keys up in. The
 * wire tests script an answer for a path where they need a special one, run a call to its end and
 * then read the requests the emulator recorded. A reader either yields a complete record or fails
 * as a whole, so success is asserted before a field is touched.
 */
#include "assistant/BackendTranslator.h"
#include "backend/BackendJson.h"
#include "backend/BackendTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace daloro;
using namespace daloro::test;

namespace {

// A reply's "data" as BackendClient hands it over: keys turned into camelCase.
QJsonValue data(const char *json)
{
    // Text that does not parse gives an empty object here, so a typo in a test's JSON shows up as
    // a missing required key and not as a parse error.
    return BackendJson::decodeKeys(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Parses a recorded request body without decodeKeys, so the keys stay spelled as they went over
// the wire and a test can check the snake_case names themselves.
QJsonObject bodyOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Gives expectations the optional type they are compared with. some("") holds an empty string and
// so differs from std::nullopt, a difference the "for you" checks depend on.
std::optional<QString> some(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// The reader keeps the addressee as the reply spelled it and decides separately whether it means
// the user. That holds for the word "Listener" even with no names given, and for one of the user's
// names regardless of case. "Ana-san" still matches "Ana" because the name ends at the hyphen,
// while "Anaya" goes on with letters and does not.
TEST(BackendTranslatorReplies, TranslationNotesAndAddresseesCountEmptyAsAbsentAndMatchTheUsersNames)
{
    const QStringList ana{QStringLiteral("Ana")};
    struct Case
    {
        // Printed with each failed check, as the loop has no other way to tell which row went
        // wrong.
        const char *json;
        QStringList names;
        std::optional<QString> note;
        std::optional<QString> addressee;
        // Expected separately from the addressee: in the last row "Ana" is kept as the addressee,
        // yet with an empty name list it does not stand for the user.
        bool toUser;
    };
    const Case cases[] = {
        {R"({"translation":"Hi","note":"","addressed_to":""})", ana, std::nullopt, std::nullopt, false},
        {R"({"translation":"Hi"})", ana, std::nullopt, std::nullopt, false},
        {R"({"translation":"Hi","note":null,"addressed_to":null})", ana, std::nullopt, std::nullopt, false},
        {R"({"translation":"Hi","note":"polite no","addressed_to":"Listener"})",
         {},
         some("polite no"),
         some("Listener"),
         true},
        // Not trimmed: a space before the word keeps it from standing for the user.
        {R"({"translation":"Hi","addressed_to":" listener"})", {}, std::nullopt, some(" listener"), false},
        {R"({"translation":"Hi","addressed_to":"ana"})", ana, std::nullopt, some("ana"), true},
        {R"({"translation":"Hi","addressed_to":"Ana-san"})", ana, std::nullopt, some("Ana-san"), true},
        {R"({"translation":"Hi","addressed_to":"Anaya"})", ana, std::nullopt, some("Anaya"), false},
        {R"({"translation":"Hi","addressed_to":"Ana"})", {}, std::nullopt, some("Ana"), false},
    };
    for (const Case &c : cases) {
        const auto read = BackendTranslator::readTranslation(data(c.json), c.names);
        // ASSERT ends the test on a failed read, which keeps the lines below from dereferencing an
        // empty result. The EXPECT checks after it let the remaining rows run.
        ASSERT_TRUE(read) << c.json;
        EXPECT_EQ(read->translation, QStringLiteral("Hi"));
        EXPECT_EQ(read->note, c.note) << c.json;
        EXPECT_EQ(read->addressee, c.addressee) << c.json;
        EXPECT_EQ(read->toUser, c.toUser) << c.json;
    }
}

// Presence decides which list is used, not content: an empty "points" still wins over filled
// "bullets". Falling back on an empty list would bring back text that the reply had replaced with
// nothing.
TEST(BackendTranslatorReplies, CatchUpPointsFallBackToBulletsOnlyWhenMissing)
{
    using Point = CatchUpSummary::Point;
    const auto empty = BackendTranslator::readCatchUp(data(R"({"points":[],"bullets":["a","b"]})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->points.isEmpty());

    // Each bullet turns into a point without a speaker, so callers handle one list type whichever
    // key the reply used.
    const auto bullets = BackendTranslator::readCatchUp(data(R"({"bullets":["a","b"]})"));
    ASSERT_TRUE(bullets);
    EXPECT_EQ(bullets->points,
              (QList<Point>{{std::nullopt, QStringLiteral("a")}, {std::nullopt, QStringLiteral("b")}}));

    // An empty speaker is read as absent, the same rule as for notes and addressees, but the point
    // itself stays in the list.
    const auto points = BackendTranslator::readCatchUp(
        data(R"({"points":[{"speaker":"","text":"x"},{"speaker":"Ana","text":"y"}],"bullets":[]})"));
    ASSERT_TRUE(points);
    EXPECT_EQ(points->points,
              (QList<Point>{{std::nullopt, QStringLiteral("x")}, {some("Ana"), QStringLiteral("y")}}));

    // Who it came from only counts with what it was; an empty "for you" is still one.
    const auto fromOnly = BackendTranslator::readCatchUp(data(R"({"bullets":[],"for_you_from":"Bo"})"));
    ASSERT_TRUE(fromOnly);
    EXPECT_EQ(fromOnly->forYou, std::nullopt);
    EXPECT_EQ(fromOnly->forYouFrom, std::nullopt);
    // Here the empty text must survive as some(""), because its mere presence is what lets the
    // sender "Bo" count. Reading it as absent, as is done for a speaker, would drop both fields.
    const auto emptyForYou =
        BackendTranslator::readCatchUp(data(R"({"bullets":[],"for_you":"","for_you_from":"Bo"})"));
    ASSERT_TRUE(emptyForYou);
    EXPECT_EQ(emptyForYou->forYou, some(""));
    EXPECT_EQ(emptyForYou->forYouFrom, some("Bo"));
}

TEST(BackendTranslatorReplies, CatchUpAndSummaryTextsArePlainBoundedLines)
{
    using Point = CatchUpSummary::Point;
    // Direction overrides, line breaks and other controls become blanks; a name of nothing else is
    // absent.
    QJsonArray points;
    // Traced through: the override and the bell after "Budget" become blanks and merge with the
    // space that follows, "\r\n" becomes one blank, and the tab at the end is trimmed. That leaves
    // "Budget approved below", and "Ana" for the speaker.
    points.append(QJsonObject{{"speaker", QStringLiteral("\u202EAna\u202C\n")},
                              {"text", QStringLiteral("Budget\u202E\u0007 approved\r\nbelow\t")}});
    // The speaker holds only a direction mark and a bell, so nothing is left of it and it must be
    // absent instead of blank. The 5000 characters of text are there to exceed the length limit.
    points.append(QJsonObject{{"speaker", QStringLiteral("\u200F\u0007")}, {"text", QString(5000, u'x')}});
    // Brings the list to 502 points, well past the limit, while the two points under test stay in
    // front and survive the cut.
    for (int i = 0; i < 500; ++i)
        points.append(QJsonObject{{"text", QStringLiteral("more")}});
    // Built directly in camelCase because it does not pass through data(). The empty "bullets" has
    // to be there: a reply without that key fails even when it has points.
    const QJsonObject reply{{"points", points},
                            {"bullets", QJsonArray()},
                            {"forYou", QStringLiteral("Can you\u2067 send it?\n")},
                            {"forYouFrom", QStringLiteral("Bo\u202E\u0001")}};
    const auto read = BackendTranslator::readCatchUp(reply);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->points.size(), BackendTranslator::kMaxCatchUpPoints);
    EXPECT_EQ(read->points[0], (Point{some("Ana"), QStringLiteral("Budget approved below")}));
    EXPECT_EQ(read->points[1].speaker, std::nullopt);
    // The ellipsis counts towards the limit: the cut keeps one character less than the maximum and
    // puts U+2026 in the last place, so the result is exactly as long as allowed.
    EXPECT_EQ(read->points[1].text,
              QString(BackendTranslator::kMaxCatchUpTextLength - 1, u'x') + QChar(0x2026));
    EXPECT_EQ(read->forYou, some("Can you send it?"));
    EXPECT_EQ(read->forYouFrom, some("Bo"));

    // Bullets the same way.
    QJsonArray bullets;
    // The override sits between two letters with no space around it, so the expected "a b" shows
    // that such a character is replaced by a blank and not simply removed, which would join the
    // words.
    for (int i = 0; i < 60; ++i)
        bullets.append(QStringLiteral("a\u202Eb"));
    const auto fromBullets = BackendTranslator::readCatchUp(QJsonObject{{"bullets", bullets}});
    ASSERT_TRUE(fromBullets);
    ASSERT_EQ(fromBullets->points.size(), BackendTranslator::kMaxCatchUpPoints);
    EXPECT_EQ(fromBullets->points[0], (Point{std::nullopt, QStringLiteral("a b")}));

    // A summary's title and an action item's owner are names.
    const auto summary = BackendTranslator::readSummary(
        data(R"({"summary":"s","key_points":[],"decisions":[],"for_you":[],"title":"Plan\u202e\n",
                 "action_items":[{"owner":"\u0007","text":"t"}]})"),
        1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->title, some("Plan"));
    ASSERT_TRUE(summary->actionItems);
    // An owner made only of a bell character is absent, while the item itself is kept for its
    // text.
    EXPECT_EQ(summary->actionItems->at(0).owner, std::nullopt);
}

// Suggested replies and summaries are bounded as the catch-up is: counts, lengths, and no control
// or direction character in what they show. One-line texts (a suggestion, a key point, an item and
// its note) are plain lines; a composed reply and a summary's overview keep their line breaks only.
TEST(BackendTranslatorReplies, RepliesAndSummariesAreBoundedPlainTexts)
{
    // Mixes an override, a null, a tab, an escape character and a line break into readable words.
    // QStringLiteral takes its length from the literal, so the null in the middle does not end the
    // string. Only the escape character itself is a control: the "[2J" behind it is ordinary text
    // and stays in the expected results.
    const QString hostile = QStringLiteral("Sure\u202E,\u0000 at\tnoon\u001b[2J\r\nthen");
    const QString huge(200000, u'w');

    QJsonArray replies;
    replies.append(
        QJsonObject{{"text", hostile}, {"romanization", QStringLiteral("\u200F\n")}, {"meaning", huge}});
    // Makes 1001 replies with the hostile one first, so the count limit and the cleaning of text
    // are checked on the same list.
    for (int i = 0; i < 1000; ++i)
        replies.append(QJsonObject{{"text", QStringLiteral("ok")}, {"meaning", QStringLiteral("ok")}});
    const auto suggested = BackendTranslator::readReplies(QJsonObject{{"replies", replies}});
    ASSERT_TRUE(suggested);
    ASSERT_EQ(suggested->size(), BackendTranslator::kMaxSuggestedReplies);
    // Suggestions are single lines, so the "\r\n" before "then" becomes one blank here. The
    // composed replies further down keep it as a line break.
    EXPECT_EQ(suggested->at(0).text, QStringLiteral("Sure , at noon [2J then"));
    EXPECT_EQ(suggested->at(0).romanization, std::nullopt);
    EXPECT_EQ(suggested->at(0).meaning,
              QString(BackendTranslator::kMaxReplyTextLength - 1, u'w') + QChar(0x2026));

    // The same object serves all three tones, which shows that casual, polite and formal go
    // through the same cleaning.
    const QJsonObject tone{
        {"text", hostile}, {"romanization", QStringLiteral("Shua\n\n\n\nthen")}, {"meaning", huge}};
    const auto composed =
        BackendTranslator::readComposed(QJsonObject{{"casual", tone}, {"polite", tone}, {"formal", tone}});
    ASSERT_TRUE(composed);
    for (const SuggestedReply &reply : {composed->casual, composed->polite, composed->formal}) {
        // The line break survives in a composed reply, but "\r\n" is reduced to a plain "\n". The
        // tab and the other controls still become blanks.
        EXPECT_EQ(reply.text, QStringLiteral("Sure , at noon [2J\nthen"));
        // Four line breaks in a row shrink to two, so one blank line can separate paragraphs but a
        // reply cannot push its text far down.
        EXPECT_EQ(reply.romanization, some("Shua\n\nthen"));
        EXPECT_EQ(reply.meaning.size(), BackendTranslator::kMaxReplyTextLength);
    }

    QJsonArray points;
    QJsonArray items;
    // Only the first element is hostile; the other 999 are filler to exceed the limit. Each item's
    // first note consists of controls alone and must come out absent.
    for (int i = 0; i < 1000; ++i) {
        points.append(i == 0 ? hostile : QStringLiteral("point"));
        items.append(QJsonObject{{"text", i == 0 ? hostile : QStringLiteral("item")},
                                 {"note", i == 0 ? QStringLiteral("\u0007\u202E") : QStringLiteral("n")}});
    }
    // The overview starts with the cases to be cleaned and ends in the huge run, so one string
    // checks both the line break rules and the length limit.
    const QJsonObject reply{
        {"summary", QStringLiteral("Agreed:\u0000 ship\u202E it.\n\n\n\nNext\r\nweek.") + huge},
        {"keyPoints", points},
        {"decisions", points},
        {"forYou", points},
        {"decisionItems", items},
        {"openQuestions", items},
        {"forYouItems", items},
        {"actionItems", items}};
    const auto summary = BackendTranslator::readSummary(reply, 3);
    ASSERT_TRUE(summary);
    // The null and the space after it merge into one blank, four line breaks become two, and
    // "\r\n" becomes "\n". The trailing "www" is the start of the huge run, so nothing was lost in
    // between.
    EXPECT_TRUE(summary->summary.startsWith(QStringLiteral("Agreed: ship it.\n\nNext\nweek.www")));
    EXPECT_EQ(summary->summary.size(), BackendTranslator::kMaxSummaryTextLength);
    for (const QList<QString> &list : {summary->keyPoints, summary->decisions, summary->forYou}) {
        ASSERT_EQ(list.size(), BackendTranslator::kMaxSummaryItems);
        EXPECT_EQ(list.at(0), QStringLiteral("Sure , at noon [2J then"));
    }
    // These lists are optional, unlike the plain string lists above, so each must be shown to be
    // present before its size is read.
    for (const auto &list : {summary->decisionItems, summary->openQuestions, summary->forYouItems}) {
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), BackendTranslator::kMaxSummaryItems);
        EXPECT_EQ(list->at(0).text, QStringLiteral("Sure , at noon [2J then"));
        EXPECT_EQ(list->at(0).note, std::nullopt);
    }
    // Checked apart from the loop because action items are a record type of their own, with an
    // owner.
    ASSERT_TRUE(summary->actionItems);
    ASSERT_EQ(summary->actionItems->size(), BackendTranslator::kMaxSummaryItems);
    EXPECT_EQ(summary->actionItems->at(0).text, QStringLiteral("Sure , at noon [2J then"));
}

// A list past its bound is not read: an element beyond it that would fail the reply (a missing
// required key, a value of the wrong kind) goes unseen, as it would cost its decoding.
TEST(BackendTranslatorReplies, ElementsPastABoundAreNotDecoded)
{
    // Returns an array of kept + 1 elements whose last one, at index kept, is bad. With the limit
    // passed as kept, the bad element is the very first one past the bound, so reading a single
    // element too many would fail the reply.
    const auto padded = [](qsizetype kept, const QJsonValue &good, const QJsonValue &bad) {
        QJsonArray array;
        for (qsizetype i = 0; i < kept; ++i)
            array.append(good);
        array.append(bad);
        return array;
    };
    const QJsonObject point{{"text", QStringLiteral("p")}};
    // Both lists carry a bad tail: the point has a numeric speaker and no text, and the last
    // bullet is a number. Within the bound either would fail the read, so success means that
    // neither was decoded.
    const auto catchUp = BackendTranslator::readCatchUp(QJsonObject{
        {"points", padded(BackendTranslator::kMaxCatchUpPoints, point, QJsonObject{{"speaker", 1}})},
        {"bullets", padded(BackendTranslator::kMaxCatchUpPoints, QStringLiteral("b"), 7)}});
    ASSERT_TRUE(catchUp);
    EXPECT_EQ(catchUp->points.size(), BackendTranslator::kMaxCatchUpPoints);

    const QJsonObject reply{{"text", QStringLiteral("t")}, {"meaning", QStringLiteral("m")}};
    // The empty object lacks both "text" and "meaning", which a reply needs.
    EXPECT_TRUE(BackendTranslator::readReplies(
        QJsonObject{{"replies", padded(BackendTranslator::kMaxSuggestedReplies, reply, QJsonObject{})}}));

    const QJsonObject item{{"text", QStringLiteral("i")}};
    // A default QJsonValue is null, which is not a string. The records on the next line end in an
    // object without "text" in the same way.
    const QJsonArray strings = padded(BackendTranslator::kMaxSummaryItems, QStringLiteral("s"), QJsonValue());
    const QJsonArray records = padded(BackendTranslator::kMaxSummaryItems, item, QJsonObject{{"line", 1}});
    EXPECT_TRUE(BackendTranslator::readSummary(QJsonObject{{"summary", QStringLiteral("S")},
                                                           {"keyPoints", strings},
                                                           {"decisions", strings},
                                                           {"forYou", strings},
                                                           {"decisionItems", records},
                                                           {"openQuestions", records},
                                                           {"forYouItems", records},
                                                           {"actionItems", records}},
                                               2));
}

TEST(BackendTranslatorReplies, SummaryLineNumbersBecomeIndexesOnlyInsideTheLinesSent)
{
    const auto read = BackendTranslator::readSummary(
        data(R"({"summary":"S","key_points":["k"],"decisions":[],"for_you":[],"title":"",
                 "open_questions":[{"text":"q1","line":1},{"text":"q5","line":5,"note":""},
                                   {"text":"q0","line":0},{"text":"q6","line":6},{"text":"qm","line":-3},
                                   {"text":"qn","note":"n"}],
                 "decision_items":[],
                 "action_items":[{"owner":"","text":"a","line":2,"done":true}]})"),
        5);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, std::nullopt);
    // The count comes from the argument, not from the reply. It is also the upper bound for the
    // line numbers.
    EXPECT_EQ(read->lineCount, 5);
    // The reply reader leaves the creation time unset.
    EXPECT_EQ(read->createdAt, std::nullopt);
    // An empty list that was sent stays an empty list, while "for_you_items", which the reply left
    // out, is absent. A caller can tell "none found" from "not provided".
    EXPECT_EQ(read->decisionItems, QList<MeetingSummary::Item>());
    EXPECT_EQ(read->forYouItems, std::nullopt);
    using Item = MeetingSummary::Item;
    EXPECT_EQ(read->openQuestions, (QList<Item>{{QStringLiteral("q1"), std::nullopt, 0},
                                                {QStringLiteral("q5"), std::nullopt, 4},
                                                {QStringLiteral("q0"), std::nullopt, std::nullopt},
                                                {QStringLiteral("q6"), std::nullopt, std::nullopt},
                                                {QStringLiteral("qm"), std::nullopt, std::nullopt},
                                                {QStringLiteral("qn"), some("n"), std::nullopt}}));
    ASSERT_TRUE(read->actionItems);
    EXPECT_EQ(*read->actionItems,
              (QList<MeetingSummary::ActionItem>{{std::nullopt, QStringLiteral("a"), 1, std::nullopt}}));

    // Zero lines is accepted, and a reply with none of the optional keys still reads.
    const auto none = BackendTranslator::readSummary(
        data(R"({"summary":"S","key_points":[],"decisions":[],"for_you":[]})"), 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->lineCount, 0);
}

// The three spellings of "no romanization" (an empty string, null and no key at all) must give the
// same absent value, so that callers have one case to test. The null form is tried in a suggestion
// and the missing key in the polite tone.
TEST(BackendTranslatorReplies, RomanizationEmptyOrNullIsAbsentInSuggestionsAndEveryTone)
{
    const auto replies = BackendTranslator::readReplies(data(
        R"({"replies":[{"text":"t1","romanization":"","meaning":"m1"},{"text":"t2","romanization":null,"meaning":"m2"},
                       {"text":"t3","romanization":"r3","meaning":"m3"}]})"));
    ASSERT_TRUE(replies);
    EXPECT_EQ(*replies, (QList<SuggestedReply>{{QStringLiteral("t1"), std::nullopt, QStringLiteral("m1")},
                                               {QStringLiteral("t2"), std::nullopt, QStringLiteral("m2")},
                                               {QStringLiteral("t3"), some("r3"), QStringLiteral("m3")}}));
    // No suggestions is a valid answer: the result is an empty list, not a failure.
    const auto none = BackendTranslator::readReplies(data(R"({"replies":[]})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    const auto composed = BackendTranslator::readComposed(
        data(R"({"casual":{"text":"c","romanization":"","meaning":"m"},"polite":{"text":"p","meaning":"m"},
                 "formal":{"text":"f","romanization":"rf","meaning":"m"}})"));
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->casual.romanization, std::nullopt);
    EXPECT_EQ(composed->polite.romanization, std::nullopt);
    EXPECT_EQ(composed->formal.romanization, some("rf"));
}

// A reader does not repair or skip a broken part. One bad element inside the bounds is enough to
// reject the reply, so a caller does not get a record with a silent gap in it.
TEST(BackendTranslatorReplies, AMissingNullOrMistypedRequiredKeyFailsTheWholeReply)
{
    // In turn: the required "bullets" is missing although points are there, it is null, it holds a
    // number, and a point has a speaker but no text.
    const char *catchUps[] = {R"({"points":[{"text":"a"}]})", R"({"bullets":null})", R"({"bullets":[1]})",
                              R"({"points":[{"speaker":"A"}],"bullets":[]})"};
    for (const char *json : catchUps)
        EXPECT_FALSE(BackendTranslator::readCatchUp(data(json))) << json;
    // The last one is about kind, not range: 1.5 lies within the 3 lines given below, but a line
    // must be a whole number. An out-of-range whole number would only lose its index.
    const char *summaries[] = {
        R"({"summary":"S","key_points":[],"decisions":[]})",
        R"({"summary":"S","key_points":[],"decisions":[],"for_you":[],"action_items":[{"line":1}]})",
        R"({"summary":"S","key_points":[],"decisions":[],"for_you":[],"open_questions":[{"text":"q","line":1.5}]})"};
    for (const char *json : summaries)
        EXPECT_FALSE(BackendTranslator::readSummary(data(json), 3)) << json;
    // The "formal" tone is missing. All three are required, so two good ones do not make a result.
    EXPECT_FALSE(BackendTranslator::readComposed(
        data(R"({"casual":{"text":"c","meaning":"m"},"polite":{"text":"p","meaning":"m"}})")));
    EXPECT_FALSE(BackendTranslator::readReplies(data(R"({"replies":[{"text":"t"}]})")));
    EXPECT_FALSE(BackendTranslator::readTranslation(data(R"({"translation":null})"), {}));
    EXPECT_FALSE(BackendTranslator::readTranslation(data(R"({"note":"n"})"), {}));
}

// ---- over the wire ------------------------------------------------------------------------------

namespace {

// Adds a translator with short time-outs to the backend fixture, so that a test with a silent
// backend ends quickly.
class BackendTranslatorWire : public BackendTest
{
protected:
    // Builds a new translator on every call, so the tests cannot come to rely on state kept from
    // one call to the next.
    BackendTranslator translator() const
    {
        const std::chrono::milliseconds t = kShortTimeout;
        // The same limit is used for all five time-outs, so their order does not matter here.
        return BackendTranslator(client(), {t, t, t, t, t});
    }
};

ContextPair pair(const char *label, const char *original, const char *translation)
{
    return {QString::fromUtf8(label), QString::fromUtf8(original), QString::fromUtf8(translation)};
}

} // namespace

// Sends one call with an almost empty context and one with a full context, then compares the
// recorded bodies. The first shows which keys are present when there is nothing to say, the second
// how the nested records are spelled.
TEST_F(BackendTranslatorWire, BodiesCarryEveryKeyInSnakeCaseAndNoGlossaryIds)
{
    TranslationContext context;
    context.source = MeetingLanguage::spanish;
    context.target = MeetingLanguage::english;
    context.userNames = {QStringLiteral("Ana")};
    const auto plain =
        run(translator().translate(QStringLiteral("Hola Ana"), QStringLiteral("Speaker 1"), context, {}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->translation, QStringLiteral("[en] Hola Ana"));
    EXPECT_TRUE(plain->toUser);

    // The entry gets a random id that must stay on this side. The exact comparison of the glossary
    // below would fail if it were sent.
    context.glossary = {
        GlossaryEntry{QUuid::createUuid(), QStringLiteral("sprint"), QStringLiteral("esprint")}};
    context.recent = {pair("Bo", "uno", "one")};
    context.meetingNotes = QStringLiteral("notes");
    context.explainSubtext = true;
    ASSERT_TRUE(run(translator().translate(QStringLiteral("dos"), QStringLiteral("Bo"), context, {})));

    const auto sent = emulator.requests(QStringLiteral("/v1/translate"));
    // The requests are read by position, plain call first, so the count has to be certain before
    // they are indexed.
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject bare = bodyOf(sent[0].body);
    // Comparing the whole object catches an extra key as well as a missing one. Empty lists, empty
    // notes and a false flag are sent explicitly instead of being left out.
    EXPECT_EQ(bare, (QJsonObject{{QStringLiteral("sentence"), QStringLiteral("Hola Ana")},
                                 {QStringLiteral("speaker"), QStringLiteral("Speaker 1")},
                                 {QStringLiteral("source"), QStringLiteral("es")},
                                 {QStringLiteral("target"), QStringLiteral("en")},
                                 {QStringLiteral("recent"), QJsonArray()},
                                 {QStringLiteral("glossary"), QJsonArray()},
                                 {QStringLiteral("meeting_notes"), QString()},
                                 {QStringLiteral("user_names"), QJsonArray{QStringLiteral("Ana")}},
                                 {QStringLiteral("explain_subtext"), false}}));
    const QJsonObject full = bodyOf(sent[1].body);
    const QJsonArray glossary{QJsonObject{{QStringLiteral("term"), QStringLiteral("sprint")},
                                          {QStringLiteral("translation"), QStringLiteral("esprint")}}};
    EXPECT_EQ(full.value(QLatin1String("glossary")), glossary);
    const QJsonArray recent{QJsonObject{{QStringLiteral("label"), QStringLiteral("Bo")},
                                        {QStringLiteral("original"), QStringLiteral("uno")},
                                        {QStringLiteral("translation"), QStringLiteral("one")}}};
    EXPECT_EQ(full.value(QLatin1String("recent")), recent);
    EXPECT_EQ(full.value(QLatin1String("explain_subtext")), true);
    EXPECT_EQ(sent[1].header("content-type"), QByteArray("application/json"));
}

// Runs the four services other than translate against the emulator's standard answers, so a
// mixed-up path or reader would show as a failed read or a wrong value.
TEST_F(BackendTranslatorWire, EachServiceAnswersThroughItsOwnPathWithItsReplyMapped)
{
    const QList<ContextPair> lines{pair("Bo", "uno", "one"), pair("Ana", "dos", "two")};
    const auto es = MeetingLanguage::spanish;
    const auto en = MeetingLanguage::english;

    const auto caught = run(translator().catchUp(lines, es, en, {}, QString()));
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->points.size(), 2);

    const auto summary = run(translator().summarize(lines, es, en, {}, QString()));
    ASSERT_TRUE(summary);
    // Equals the number of lines passed in, which summarize hands on as the bound for line
    // numbers.
    EXPECT_EQ(summary->lineCount, 2);
    ASSERT_TRUE(summary->actionItems);
    // value(0) gives a default item when the list is empty, so the check fails cleanly instead of
    // reading past the end. The 1 is an index and means the second line, "Ana".
    EXPECT_EQ(summary->actionItems->value(0).line, 1);

    // The line to answer and the lines before it are separate arguments: "Ana" is the question and
    // "Bo" the context.
    const auto replies =
        run(translator().suggestReplies(lines[1], {lines[0]}, es, en, {}, QStringLiteral("me"), QString()));
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->size(), 2);
    const auto repliesBody = bodyOf(emulator.requests(QStringLiteral("/v1/replies")).value(0).body);
    EXPECT_EQ(repliesBody.value(QLatin1String("about_you")), QStringLiteral("me"));
    EXPECT_TRUE(repliesBody.value(QLatin1String("question")).isObject());

    const auto composed =
        run(translator().compose(QStringLiteral("ok"), lines, es, en, {}, QString(), QString()));
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->casual.text, QStringLiteral("ok"));
}

TEST_F(BackendTranslatorWire, ServiceErrorsReachTheCallerUnchangedAndA401IsRetriedOnce)
{
    const QList<ContextPair> lines{pair("Bo", "uno", "one")};
    const auto es = MeetingLanguage::spanish;
    const auto en = MeetingLanguage::english;

    // Scripted for the one path only; the calls to other services in this test keep their own
    // answers.
    emulator.script(
        QStringLiteral("/v1/summary"),
        emu::BackendEmulator::error(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("Slow down.")));
    const auto refused = run(translator().summarize(lines, es, en, {}, QString()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              BackendError(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("Slow down.")));

    // The answer is well formed but lacks the required "bullets". The reader's failure must reach
    // the caller as a BackendError with the code BAD_RESPONSE, the same type as a refusal by the
    // service.
    emulator.script(QStringLiteral("/v1/catch-up"),
                    emu::BackendEmulator::data(QJsonObject{{QStringLiteral("points"), QJsonArray()}}));
    const auto unreadable = run(translator().catchUp(lines, es, en, {}, QString()));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().code(), QStringLiteral("BAD_RESPONSE"));

    // Only one 401 is scripted, so the second attempt gets the normal answer. The count of 2 shows
    // that the caller's success came from a repeat of the request and not from the first one.
    emulator.script(QStringLiteral("/v1/compose"), emu::BackendEmulator::unauthorized());
    EXPECT_TRUE(run(translator().compose(QStringLiteral("ok"), lines, es, en, {}, QString(), QString())));
    EXPECT_EQ(emulator.requests(QStringLiteral("/v1/compose")).size(), 2);

    // The backend accepts the request and stays quiet, so the call ends through the short time-out
    // and reports OFFLINE.
    emulator.script(QStringLiteral("/v1/replies"), emu::Behaviour::silence());
    const auto silent = run(translator().suggestReplies(lines[0], {}, es, en, {}, QString(), QString()));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().code(), QStringLiteral("OFFLINE"));
}
