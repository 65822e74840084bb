/*
 * Checks the meeting summary page at two levels: the free functions in summarypage are called
 * directly with tables of inputs, and a page object is driven through show() and its user actions,
 * then read back through its getters. Small helpers build transcript lines and a summary, and the
 * fixture adds a 52-line meeting with callbacks that record what the page asks for. The getters
 * answer for the meeting, summary and user names last passed to show(), so the order of show()
 * calls within a test matters. Locale and time zone are fixed to en-US and New York, which keeps
 * the expected clock texts the same on every machine.
 */
#include "ui/MeetingSummaryPage.h"

#include "ViewTestZone.h"
#include "support/LogCapture.h"

#include <QTimeZone>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

using Content = MeetingSummaryPage::Content;
using Pill = MeetingSummaryPage::Pill;

// The minute falls in the hour from 21:00 and must be 0 to 59, as QTime(21, 60) is invalid. Minute
// 5 becomes 21:05, which the page's en-US texts show as 9:05.
SavedMeeting::Line lineOf(AudioSource source, const QString &speaker, int minute)
{
    SavedMeeting::Line line;
    line.source = source;
    line.speaker = speaker;
    line.original = QStringLiteral("hola");
    line.timestamp = QDateTime(QDate(2025, 3, 4), QTime(21, minute), kNewYork);
    return line;
}

// Flattens people to strings so that one list comparison checks order, name and the isYou flag
// together. Colour and initialFrom are not compared here.
QStringList names(const QList<Participant> &people)
{
    QStringList out;
    for (const Participant &p : people)
        out.append(p.isYou ? QStringLiteral("you:") + p.name : p.name);
    return out;
}

TEST(SummaryPageRules, ParticipantsInOrderOfFirstWordsTheUserLast)
{
    const auto me = AudioSource::me;
    const auto them = AudioSource::meeting;
    // The speaker label "Me" appears in no expected list: the user's entry takes its name from
    // userNames, or "You" when that list is empty.
    const struct
    {
        const char *name;
        QList<SavedMeeting::Line> lines;
        QStringList userNames;
        QStringList expected;
    } cases[] = {
        {"no lines, nobody", {}, {QStringLiteral("Alex")}, {}},
        {"only the user",
         {lineOf(me, QStringLiteral("Me"), 1)},
         {QStringLiteral("Alex")},
         {QStringLiteral("you:Alex")}},
        {"the user spoke first, comes last; a name met twice is one person; case counts",
         {lineOf(me, QStringLiteral("Me"), 1), lineOf(them, QStringLiteral("Ana"), 2),
          lineOf(them, QStringLiteral("Bo"), 3), lineOf(them, QStringLiteral("Ana"), 4),
          lineOf(them, QStringLiteral("ana"), 5)},
         {QStringLiteral("Alex")},
         {QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("ana"), QStringLiteral("you:Alex")}},
        // The user's name: the first that starts in ASCII, else the first, else "You".
        {"a romanised name after a Japanese one",
         {lineOf(me, QStringLiteral("Me"), 1)},
         {QString::fromUtf16(u"アレックス"), QStringLiteral("Alex")},
         {QStringLiteral("you:Alex")}},
        {"only the Japanese name",
         {lineOf(me, QStringLiteral("Me"), 1)},
         {QString::fromUtf16(u"アレックス")},
         {QString::fromUtf16(u"you:アレックス")}},
        {"an empty entry never qualifies",
         {lineOf(me, QStringLiteral("Me"), 1)},
         {QString(), QStringLiteral("Bo")},
         {QStringLiteral("you:Bo")}},
        {"no names", {lineOf(me, QStringLiteral("Me"), 1)}, {}, {QStringLiteral("you:You")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SavedMeeting m;
        m.lines = c.lines;
        // In the third row the speakers Me, Ana, Bo, Ana, ana give Ana, Bo, ana, you:Alex. The
        // second Ana adds nobody, and the user moves from first to last.
        EXPECT_EQ(names(summarypage::participants(m, c.userNames)), c.expected);
    }
}

TEST(SummaryPageRules, ActionItemOwners)
{
    // The Japanese name stands first so that the initialFrom check below can tell "first name in
    // ASCII" from plain "first name".
    const QStringList userNames = {QString::fromUtf16(u"アレックス"), QStringLiteral("Alex")};
    // An item without an owner yields no participant at all, not one with an empty name.
    EXPECT_FALSE(summarypage::owner(std::nullopt, userNames));
    const auto me = summarypage::owner(QStringLiteral("Me"), userNames);
    // ASSERT ends the test here if there is no value, since the next lines dereference the
    // optional and that is undefined when it is empty.
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->isYou);
    // An owner is called "You" even though a name is known, unlike the participants list, which
    // would show "Alex" for the same names.
    EXPECT_EQ(me->name, QStringLiteral("You"));
    EXPECT_EQ(me->initialFrom, QStringLiteral("Alex")); // the avatar shows the user's own initial
    // Only the exact label is the user.
    EXPECT_FALSE(summarypage::owner(QStringLiteral("me"), userNames)->isYou);
    const auto ana = summarypage::owner(QStringLiteral("Ana"), userNames);
    EXPECT_EQ(ana->color, ThemeColor::speakerColor(u"Ana", AudioSource::meeting));
    // With initialFrom unset, the monogram comes from the owner's own name.
    EXPECT_FALSE(ana->initialFrom);
}

// An avatar shows the speaker avatars' monogram: an unnamed speaker's number, a whole character
// outside the BMP (never half of it), "?" for no name; an owner shown as "You" the user's own.
TEST(SummaryPageRules, AvatarsShowTheSpeakersMonogram)
{
    const struct
    {
        const char *name;
        QString person;
        std::optional<QString> initialFrom;
        QString monogram;
    } cases[] = {
        {"an unnamed speaker", QStringLiteral("Speaker 3"), std::nullopt, QStringLiteral("3")},
        {"all of its number", QStringLiteral("Speaker 12"), std::nullopt, QStringLiteral("12")},
        {"a name", QStringLiteral("ana"), std::nullopt, QStringLiteral("A")},
        {"outside the BMP", QString::fromUtf16(u"\U00020BB7\u91CE"), std::nullopt,
         QString::fromUtf16(u"\U00020BB7")},
        {"no name", QString(), std::nullopt, QStringLiteral("?")},
        {"taken from initialFrom", QStringLiteral("You"), QStringLiteral("Speaker 4"), QStringLiteral("4")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The isYou flag is false in every row, so the last one shows that initialFrom alone
        // overrides the name: "You" with "Speaker 4" gives "4", not "Y".
        const Participant person{c.person, ThemeColor::accent, false, c.initialFrom};
        EXPECT_EQ(summarypage::monogram(person), c.monogram);
    }
    // The first name starts with an emoji, so the ASCII rule picks "alex", and the monogram is its
    // first letter in upper case.
    const auto me = summarypage::owner(QStringLiteral("Me"),
                                       {QString::fromUtf16(u"\U0001F600 Alex"), QStringLiteral("alex")});
    ASSERT_TRUE(me);
    EXPECT_EQ(summarypage::monogram(*me), QStringLiteral("A"));
}

// Bullets are escaped data; the only link is ours. A link that names no line is never followed.
TEST(SummaryPageRules, BulletsAndTheirLineLinks)
{
    const TimeTexts texts(QStringLiteral("en-US"), kNewYork);
    SavedMeeting m;
    m.lines = {lineOf(AudioSource::meeting, QStringLiteral("Ana"), 5)};
    const QColor blue(0x2F, 0x62, 0xE6);
    EXPECT_EQ(
        summarypage::bulletText({QStringLiteral("Ship <b>it</b> & [go](https://e.example)"), std::nullopt, 0},
                                m, texts, blue),
        QStringLiteral("Ship &lt;b&gt;it&lt;/b&gt; &amp; [go](https://e.example) <a href=\"tovi-line:0\" "
                       "style=\"color:#2f62e6\"><span style=\"font-size:small\">9:05</span></a>"));
    // A line outside the meeting gives no time and no link.
    EXPECT_EQ(summarypage::bulletText({QStringLiteral("Later"), std::nullopt, 1}, m, texts, blue),
              QStringLiteral("Later"));
    // lineOfLink accepts a negative number, as the table below shows, so the range check has to
    // happen where the index is used.
    EXPECT_EQ(summarypage::lineTime(m, -1, texts), std::nullopt);

    // A number must fit qint64: the twenty nines exceed its maximum of 9223372036854775807 and
    // give no line. The scheme is matched with its case.
    const struct
    {
        const char *link;
        std::optional<qint64> line;
    } links[] = {
        {"tovi-line:12", 12},
        {"tovi-line:0", 0},
        {"tovi-line:-3", -3},
        {"tovi-line:", std::nullopt},
        {"tovi-line:abc", std::nullopt},
        {"tovi-line:1 2", std::nullopt},
        {"tovi-line:99999999999999999999", std::nullopt},
        {"tovi-line:\u0661", std::nullopt}, // an Arabic-Indic digit
        {"TOVI-LINE:3", std::nullopt},
        {"https://e.example", std::nullopt},
    };
    for (const auto &c : links) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(summarypage::lineOfLink(QString::fromUtf8(c.link)), c.line);
    }
}

// Builds a summary in the newer form, with the item lists set; openQuestions is set but empty. Its
// lineCount is left unset, which the pill test relies on for "count absent".
MeetingSummary currentForm()
{
    MeetingSummary s;
    s.summary = QStringLiteral("We agreed.");
    s.decisionItems = QList<MeetingSummary::Item>{{QStringLiteral("Ship Friday"), std::nullopt, 0}};
    s.openQuestions = QList<MeetingSummary::Item>{};
    s.forYouItems = QList<MeetingSummary::Item>{{QStringLiteral("Send the deck"), std::nullopt, 0},
                                                {QStringLiteral("Call Bo"), std::nullopt, std::nullopt}};
    // The fields are owner, text, line and done. The first item has no done value and counts as
    // open; the second is done and has neither owner nor line.
    s.actionItems = QList<MeetingSummary::ActionItem>{
        {QStringLiteral("Me"), QStringLiteral("Write notes"), 0, std::nullopt},
        {std::nullopt, QStringLiteral("Book room"), std::nullopt, true}};
    return s;
}

class MeetingSummaryPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page.setTimeTexts(QStringLiteral("en-US"), kNewYork);
        meeting.start = QDateTime(QDate(2025, 3, 4), QTime(21, 0), kNewYork);
        // 3900 seconds is 1 h 5 min, so the meeting runs from 21:00 to 22:05, the span expected in
        // the shared Markdown.
        meeting.end = meeting.start.addSecs(3900);
        for (int i = 0; i < 52; ++i)
            meeting.lines.append(lineOf(AudioSource::meeting, QStringLiteral("Ana"), i % 60));
        MeetingSummaryPage::Actions actions;
        actions.summarize = [this] { ++summaries; };
        actions.setActionItem = [this](qsizetype i, bool done) { ticks.append({int(i), done}); };
        actions.showLine = [this](qint64 i) { shown.append(i); };
        page.setActions(actions);
    }

    MeetingSummaryPage page;
    SavedMeeting meeting;
    int summaries = 0;
    // Pairs the item's index with the done state requested for it, in the order of the calls.
    QList<QPair<int, bool>> ticks;
    QList<qint64> shown;
};

TEST_F(MeetingSummaryPageTest, StatesAndThePill)
{
    // 40 is below the meeting's 52 lines and brings the Covers pill; the 60 set below is above it
    // and counts as a complete summary.
    MeetingSummary covers = currentForm();
    covers.lineCount = 40;
    MeetingSummary whole = currentForm();
    whole.lineCount = 60;
    const struct
    {
        const char *name;
        std::optional<SummaryState> state;
        Content content;
        Pill pill;
        const char *pillText;
    } cases[] = {
        {"no summary", std::nullopt, Content::Offer, Pill::None, ""},
        {"loading", SummaryState::loading(), Content::Loading, Pill::Loading, "Summarising…"},
        {"failed", SummaryState::failed(QStringLiteral("The service is down.")), Content::Failed,
         Pill::Failed, "Couldn't summarise"},
        {"ready, count absent", SummaryState::ready(currentForm()), Content::Ready, Pill::Ready,
         "Summary ready"},
        {"ready, more lines counted than there are", SummaryState::ready(whole), Content::Ready, Pill::Ready,
         "Summary ready"},
        {"written before the meeting ended", SummaryState::ready(covers), Content::Ready, Pill::Covers,
         "Covers 40 of 52 lines"},
    };
    // One page serves all rows, so each show() must also replace what the row before left behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        page.show(meeting, c.state, {});
        EXPECT_EQ(page.content(), c.content);
        EXPECT_EQ(page.pill(), c.pill);
        EXPECT_EQ(page.pillText(), QString::fromUtf8(c.pillText));
    }
    page.show(meeting, SummaryState::failed(QStringLiteral("<b>down</b>")), {});
    EXPECT_EQ(page.failure(), QStringLiteral("<b>down</b>")); // shown as plain text by the view
}

TEST_F(MeetingSummaryPageTest, ChecklistTicksLinksAndSharing)
{
    page.show(meeting, SummaryState::ready(currentForm()), {QStringLiteral("Alex")});
    EXPECT_FALSE(page.olderForm());
    // The owner "Me" is written as "You: ", and an item without an owner gets no prefix.
    EXPECT_EQ(page.checklist(), QStringLiteral("- [ ] You: Write notes\n- [x] Book room"));

    // An open item is ticked, a done one unticked; an index outside does nothing.
    page.toggleActionItem(0);
    page.toggleActionItem(1);
    page.toggleActionItem(2);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(ticks, (QList<QPair<int, bool>>{{0, true}, {1, false}}));

    const QVariantList items = page.actionItems();
    EXPECT_EQ(items[0].toMap()[QStringLiteral("time")].toString(), QStringLiteral("9:00"));
    EXPECT_FALSE(items[1].toMap()[QStringLiteral("hasOwner")].toBool());

    {
        test::LogCapture log;
        page.openLink(QStringLiteral("tovi-line:"));
        page.openLink(QStringLiteral("https://e.example"));
    }
    page.openLink(QStringLiteral("tovi-line:7"));
    // A single entry also proves that the two links opened before it never reached showLine.
    EXPECT_EQ(shown, QList<qint64>{7});

    // Without reply drafting, an item for the user with a line links to it; one without has none.
    const QVariantList forYou = page.forYou();
    EXPECT_TRUE(forYou[0].toMap()[QStringLiteral("showsLine")].toBool());
    EXPECT_FALSE(forYou[1].toMap()[QStringLiteral("showsLine")].toBool());

    // What the view reads: each person's monogram, and the meeting's languages for the chips.
    SavedMeeting spoken = meeting;
    // Two speakers replace the 52 lines, so the participants' monograms are "2" from "Speaker 2",
    // then "A" from the user's name Alex.
    spoken.lines = {lineOf(AudioSource::meeting, QStringLiteral("Speaker 2"), 1),
                    lineOf(AudioSource::me, QStringLiteral("Me"), 2)};
    spoken.sourceLanguage = MeetingLanguage::spanish;
    spoken.targetLanguage = MeetingLanguage::korean;
    // A note stands under an open question, never under a decision.
    MeetingSummary noted = currentForm();
    // The decision carries a note on purpose, to show that the page leaves it out.
    noted.decisionItems = QList<MeetingSummary::Item>{{QStringLiteral("Ship"), QStringLiteral("Why"), 0}};
    noted.openQuestions = QList<MeetingSummary::Item>{{QStringLiteral("Who?"), QStringLiteral("Ask Bo"), 1}};
    page.show(spoken, SummaryState::ready(noted), {QStringLiteral("Alex")});
    EXPECT_EQ(page.decisions()[0].toMap()[QStringLiteral("note")].toString(), QString());
    EXPECT_EQ(page.openQuestions()[0].toMap()[QStringLiteral("note")].toString(), QStringLiteral("Ask Bo"));
    QStringList monograms;
    for (const QVariant &person : page.participantList())
        monograms.append(person.toMap()[QStringLiteral("monogram")].toString());
    EXPECT_EQ(monograms, (QStringList{QStringLiteral("2"), QStringLiteral("A")}));
    // The owner's name is "You", but the avatar follows initialFrom, so it shows "A" and not "Y".
    EXPECT_EQ(page.actionItems()[0].toMap()[QStringLiteral("owner")].toMap()[QStringLiteral("monogram")],
              QStringLiteral("A"));
    EXPECT_EQ(page.sourceLanguage(), QStringLiteral("es"));
    EXPECT_EQ(page.targetLanguage(), QStringLiteral("ko"));
    // Brings back the 52-line meeting and its summary, since sharedMarkdown() works from what was
    // shown last.
    page.show(meeting, SummaryState::ready(currentForm()), {QStringLiteral("Alex")});

    EXPECT_TRUE(page.sharedMarkdown().startsWith(
        QString::fromUtf16(u"# Untitled meeting\nTue, Mar 4, 2025 \u00B7 9:00\u2009\u2013\u200910:05\u202FPM "
                           u"\u00B7 1h 5m\n\nWe agreed.")));
}

TEST_F(MeetingSummaryPageTest, OlderSummariesAndSummariesOff)
{
    // Only the plain string lists are filled and the item lists stay unset, which the page reports
    // as the older form.
    MeetingSummary older;
    older.summary = QStringLiteral("Old.");
    older.keyPoints = {QStringLiteral("A point")};
    older.decisions = {QStringLiteral("A decision")};
    page.show(meeting, SummaryState::ready(older), {});
    EXPECT_TRUE(page.olderForm());
    EXPECT_EQ(page.keyPoints().size(), 1);
    // An older decision is read through the same getter and "text" key as a newer one.
    EXPECT_EQ(page.decisions()[0].toMap()[QStringLiteral("text")].toString(), QStringLiteral("A decision"));
    EXPECT_TRUE(page.actionItems().isEmpty());

    EXPECT_TRUE(page.canSummarize());
    page.summarize();
    // Empty actions take the summarize callback away, so the second summarize() does nothing and
    // the count stays at 1.
    page.setActions({});
    EXPECT_FALSE(page.canSummarize());
    page.summarize();
    EXPECT_EQ(summaries, 1);
    // The narrow layout ends just below 640: 639 is narrow, 640 is not.
    EXPECT_TRUE(summarypage::isNarrow(639));
    EXPECT_FALSE(summarypage::isNarrow(640));
}

} // namespace
