/*
 * Checks how a meeting summary is turned into Markdown text and into JSON and back. The text tests
 * fill single fields and compare whole strings, so headings, blank lines and their order count.
 * The JSON tests send summaries or handwritten documents through encode and decode, which join the
 * writer and the reader. fullSummary supplies a value with each field set, and the round-trip and
 * equality tests start from it. The tests share no state, so they may run in any order.
 */
#include "transcript/MeetingSummary.h"
#include "core/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using daloro::JsonWriter;
using daloro::MeetingSummary;

namespace {

// Fixes the instant in UTC, so the expected "…Z" texts do not depend on the machine's time zone.
// Milliseconds default to zero because a fraction would not survive the JSON form.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Uses a new JsonWriter for each call, so the bytes returned belong to this one summary.
QByteArray encode(const MeetingSummary &summary)
{
    JsonWriter out;
    summary.writeJson(out);
    return out.take();
}

std::optional<MeetingSummary> decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // This check does not stop the test: after a syntax error the document is null and its object
    // empty, which fromJson refuses anyway. Without the check, a typo in a JSON text that is meant
    // to be rejected would pass unnoticed.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return MeetingSummary::fromJson(doc.object());
}

// Every field set, so that the encoding shows each key in its place.
MeetingSummary fullSummary()
{
    MeetingSummary s;
    s.summary = QStringLiteral("We planned the \"launch\".\nThen lunch.");
    s.keyPoints = {QStringLiteral("Kick-off")};
    s.decisions = {QStringLiteral("Ship in May")};
    s.forYou = {QStringLiteral("Send the deck")};
    s.title = QStringLiteral("Launch sync");
    // The list type is spelled out because the field is optional: no list and an empty list are
    // different values with different output.
    s.decisionItems =
        QList<MeetingSummary::Item>{{QStringLiteral("Ship in May"), QStringLiteral("after QA"), 4}};
    s.openQuestions = QList<MeetingSummary::Item>{{QStringLiteral("Budget?"), std::nullopt, std::nullopt}};
    // One item with each member set and one with the text alone, so the encoding shows that absent
    // members leave out their keys instead of writing null.
    s.actionItems = QList<MeetingSummary::ActionItem>{
        {QStringLiteral("Me"), QStringLiteral("Send the deck"), 7, true},
        {std::nullopt, QStringLiteral("Book a room"), std::nullopt, std::nullopt}};
    s.forYouItems = QList<MeetingSummary::Item>{{QStringLiteral("Send the deck"), std::nullopt, 7}};
    s.lineCount = 42;
    // On a whole second, so that the decoded summary can equal this one.
    s.createdAt = utc(2026, 10, 6, 14, 3, 59);
    return s;
}

} // namespace

// Compares complete texts, since the gaps between sections matter as much as the lines: one blank
// line before each heading and no newline at the end.
TEST(MeetingSummaryText, SectionsFollowTheKindOfSummary)
{
    struct Case
    {
        const char *name;
        MeetingSummary summary;
        QString expected;
    };
    MeetingSummary empty;
    empty.summary = QStringLiteral("Only the paragraph.");

    // An empty paragraph still keeps its place: the expected text begins with the two newlines
    // that set off the first heading.
    MeetingSummary emptyParagraph;
    emptyParagraph.decisions = {QStringLiteral("Go")};

    // Once decision items exist (even none), key points and the plain decisions are gone.
    MeetingSummary itemsPresentButEmpty;
    // Just "P" is left. The empty decision items replace both plain lists, and an empty list of
    // items brings no heading of its own.
    itemsPresentButEmpty.summary = QStringLiteral("P");
    itemsPresentButEmpty.keyPoints = {QStringLiteral("k")};
    itemsPresentButEmpty.decisions = {QStringLiteral("d")};
    itemsPresentButEmpty.decisionItems = QList<MeetingSummary::Item>{};
    itemsPresentButEmpty.actionItems = QList<MeetingSummary::ActionItem>{};

    // "*k2*" comes out as it went in, so list entries are put into the Markdown without escaping.
    MeetingSummary simpleKind;
    simpleKind.summary = QStringLiteral("P");
    simpleKind.keyPoints = {QStringLiteral("k1"), QStringLiteral("*k2*")};
    simpleKind.forYou = {QStringLiteral("f")};

    // forYouItems replace forYou; notes and line links never show.
    MeetingSummary forYouItems;
    forYouItems.summary = QStringLiteral("P");
    forYouItems.forYou = {QStringLiteral("plain")};
    forYouItems.forYouItems =
        QList<MeetingSummary::Item>{{QStringLiteral("item"), QStringLiteral("note"), 3}};

    MeetingSummary example;
    example.summary = QStringLiteral("We met.");
    example.keyPoints = {QStringLiteral("hidden")};
    example.decisionItems = QList<MeetingSummary::Item>{{QStringLiteral("A"), std::nullopt, std::nullopt},
                                                        {QStringLiteral("B"), QStringLiteral("n"), 1}};
    example.openQuestions = QList<MeetingSummary::Item>{{QStringLiteral("Q?"), std::nullopt, std::nullopt}};
    example.actionItems = QList<MeetingSummary::ActionItem>{
        {QStringLiteral("Me"), QStringLiteral("Write it"), std::nullopt, true},
        {std::nullopt, QStringLiteral("Call"), std::nullopt, false}};

    const Case cases[] = {
        {"all empty", empty, QStringLiteral("Only the paragraph.")},
        {"empty paragraph", emptyParagraph, QStringLiteral("\n\n**Decisions**\n- Go")},
        {"items present but empty", itemsPresentButEmpty, QStringLiteral("P")},
        {"simple kind", simpleKind, QStringLiteral("P\n\n**Key points**\n- k1\n- *k2*\n\n**For you**\n- f")},
        {"for-you items", forYouItems, QStringLiteral("P\n\n**For you**\n- item")},
        {"full example", example,
         QStringLiteral("We met.\n\n**Decisions**\n- A\n- B\n\n**Still open**\n- Q?\n\n**Action items**\n"
                        "- [x] You: Write it\n- [ ] Call")},
    };
    // The case name is added to a failure, as the compared texts alone would not tell which
    // summary produced them.
    for (const Case &c : cases)
        EXPECT_EQ(c.summary.markdownText(), c.expected) << c.name;
}

// Just the exact owner "Me" turns into "You"; "me" and "ME" stay as written. An empty owner still
// prints its colon, giving "- [ ] : t", while an absent one drops the whole prefix. An absent done
// flag gives the same open box as false.
TEST(MeetingSummaryText, ActionItemLinesAndOwners)
{
    using Item = MeetingSummary::ActionItem;
    struct Case
    {
        Item item;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("Me"), QStringLiteral("t"), std::nullopt, true}, QStringLiteral("- [x] You: t")},
        {{QStringLiteral("me"), QStringLiteral("t"), std::nullopt, std::nullopt},
         QStringLiteral("- [ ] me: t")},
        {{QStringLiteral("ME"), QStringLiteral("t"), std::nullopt, false}, QStringLiteral("- [ ] ME: t")},
        {{QStringLiteral("Ana"), QStringLiteral("t"), 3, false}, QStringLiteral("- [ ] Ana: t")},
        {{QString(), QStringLiteral("t"), std::nullopt, std::nullopt}, QStringLiteral("- [ ] : t")},
        {{std::nullopt, QStringLiteral("t"), std::nullopt, true}, QStringLiteral("- [x] t")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.item.markdownLine(), c.expected);
}

// While the optional items are absent, the list getters build items from the plain strings, with
// no note and no line. Callers can therefore read one type for both kinds of summary.
TEST(MeetingSummaryText, ListsStandInForMissingItems)
{
    MeetingSummary s;
    s.decisions = {QStringLiteral("a"), QStringLiteral("b")};
    s.forYou = {QStringLiteral("c")};
    const QList<MeetingSummary::Item> decisions{{QStringLiteral("a"), std::nullopt, std::nullopt},
                                                {QStringLiteral("b"), std::nullopt, std::nullopt}};
    EXPECT_EQ(s.decisionList(), decisions);
    EXPECT_EQ(s.forYouList().size(), 1);

    // Set but empty items win over the plain strings: "a", "b" and "c" are still stored, yet both
    // lists come back empty.
    s.decisionItems = QList<MeetingSummary::Item>{};
    s.forYouItems = QList<MeetingSummary::Item>{};
    EXPECT_TRUE(s.decisionList().isEmpty());
    EXPECT_TRUE(s.forYouList().isEmpty());
}

// Compares the bytes and not parsed objects, because a QJsonObject sorts its keys and would hide
// the order in which they were written.
TEST(MeetingSummaryJson, WritesKeysInOrderAndRoundTrips)
{
    const MeetingSummary s = fullSummary();
    const QByteArray json = encode(s);
    EXPECT_EQ(
        json.toStdString(),
        R"({"summary":"We planned the \"launch\".\nThen lunch.","keyPoints":["Kick-off"],)"
        R"("decisions":["Ship in May"],"forYou":["Send the deck"],"title":"Launch sync",)"
        R"("decisionItems":[{"text":"Ship in May","note":"after QA","line":4}],)"
        R"("openQuestions":[{"text":"Budget?"}],)"
        R"("actionItems":[{"owner":"Me","text":"Send the deck","line":7,"done":true},{"text":"Book a room"}],)"
        R"("forYouItems":[{"text":"Send the deck","line":7}],"lineCount":42,"createdAt":"2026-10-06T14:03:59Z"})");
    // decode returns an optional, so this comparison also fails when the text is refused
    // altogether.
    EXPECT_EQ(decode(json), s);

    // A bare summary writes the four required members only, lists also when empty.
    EXPECT_EQ(encode(MeetingSummary{}).toStdString(),
              R"({"summary":"","keyPoints":[],"decisions":[],"forYou":[]})");
    EXPECT_EQ(decode(encode(MeetingSummary{})), MeetingSummary{});
}

// The 250 ms are cut off on writing, so a summary stamped with them does not equal its own round
// trip. Code that compares a stored summary with the one in memory has to allow for that.
TEST(MeetingSummaryJson, FractionsOfASecondAreLost)
{
    MeetingSummary s = fullSummary();
    s.createdAt = utc(2026, 10, 6, 14, 3, 59, 250);
    const auto back = decode(encode(s));
    // Stops the test here if decoding failed, since the next lines dereference the result.
    ASSERT_TRUE(back);
    EXPECT_NE(*back, s);
    EXPECT_EQ(back->createdAt, utc(2026, 10, 6, 14, 3, 59));
}

TEST(MeetingSummaryJson, ReadsOptionalMembersLeniently)
{
    // Absent and null optionals read as absent, unknown members are ignored, false "done" stays false.
    const auto s = decode(R"({"summary":"s","keyPoints":[],"decisions":["d"],"forYou":[],"title":null,)"
                          R"("openQuestions":null,"lineCount":null,"extra":{"x":1},)"
                          R"("actionItems":[{"text":"t","done":false,"owner":null,"line":2.0}]})");
    ASSERT_TRUE(s);
    // A plain decision does not create decision items: the string list is filled while
    // decisionItems stays absent.
    EXPECT_EQ(s->decisions, QList<QString>{QStringLiteral("d")});
    EXPECT_FALSE(s->title);
    EXPECT_FALSE(s->openQuestions);
    EXPECT_FALSE(s->decisionItems);
    EXPECT_FALSE(s->lineCount);
    EXPECT_FALSE(s->createdAt);
    ASSERT_TRUE(s->actionItems);
    // The line number 2.0 is read as the integer 2, as JSON does not tell the two apart; the null
    // owner becomes an absent one.
    EXPECT_EQ(s->actionItems->at(0),
              (MeetingSummary::ActionItem{std::nullopt, QStringLiteral("t"), 2, false}));
}

// Each text is valid JSON with one member missing or wrong, so a refusal can be traced to that
// member. An optional member may be absent or null, but a wrong type in it refuses the whole
// summary.
TEST(MeetingSummaryJson, RejectsMissingOrMistypedMembers)
{
    // The less obvious limits: a line of 1.5 is refused although 2.0 is accepted, 1 is not taken
    // for true, and createdAt must be a string with a "T" and without a fraction of a second.
    const char *const bad[] = {
        R"({"summary":"s","decisions":[],"forYou":[]})",                 // no keyPoints
        R"({"keyPoints":[],"decisions":[],"forYou":[]})",                // no summary
        R"({"summary":"s","keyPoints":[1],"decisions":[],"forYou":[]})", // number in a text list
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":"x"})", // text for a list
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"decisionItems":[{"note":"n"}]})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"openQuestions":[{"text":"q","line":"1"}]})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"openQuestions":[{"text":"q","line":1.5}]})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"actionItems":[{"text":"t","done":1}]})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"actionItems":[{"owner":"Me"}]})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"lineCount":"3"})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"createdAt":"2026-10-06T14:03:59.250Z"})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"createdAt":"2026-10-06 14:03:59Z"})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"createdAt":1790000000})",
        R"({"summary":"s","keyPoints":[],"decisions":[],"forYou":[],"title":false})",
    };
    for (const char *json : bad)
        EXPECT_FALSE(decode(json)) << json;
    // Calls fromJson directly because decode passes on an object in each case and could not show
    // that a bare string is refused.
    EXPECT_FALSE(MeetingSummary::fromJson(QJsonValue(QStringLiteral("summary"))));
}

// Each copy differs from the base in one place: the time, the line count, or the done flag of one
// action item.
TEST(MeetingSummaryEquality, EveryFieldCounts)
{
    const MeetingSummary base = fullSummary();
    MeetingSummary created = base;
    created.createdAt = base.createdAt->addSecs(1);
    MeetingSummary count = base;
    count.lineCount = 43;
    MeetingSummary ticked = base;
    (*ticked.actionItems)[1].done = true;
    // Goes from true to absent, so an optional flag inside a nested item takes part in the
    // comparison too.
    MeetingSummary untickedAbsent = base;
    (*untickedAbsent.actionItems)[0].done = std::nullopt;
    for (const MeetingSummary &other : {created, count, ticked, untickedAbsent})
        EXPECT_NE(other, base);
    // A second summary built from scratch is equal, which shows that the differences above come
    // from the changed values and not from comparing separate objects.
    EXPECT_EQ(fullSummary(), base);
}
