/*
 * Checks how a saved meeting is shown: which transcript lines a filter leaves and which of them
 * carry a header, how the page reacts to edits, and how the history view chooses between live and
 * saved pages. The fixture stores two meetings in an archive and hands the page a set of commands.
 * An edit travels from the page through a command into the archive, and the page then shows what
 * the archive holds. Time comes from a clock the tests advance by hand, so highlight and
 * status-line timings are exact to the millisecond.
 */
#include "ui/SavedMeetingPage.h"
#include "ViewTestZone.h"
#include "ui/LiveMeetingStatus.h"
#include "ui/MeetingSummaryPage.h"
#include "ui/TranscriptHistory.h"
#include "ui/TranscriptTestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimeZone>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;
using MeetingTab = TranscriptViewModel::MeetingTab;

namespace {

// Counts from 9:00 in New York on a fixed Wednesday, so at(60) is 9:01 and at(3900) is 10:05. The
// date and zone are fixed because the expected texts below spell them out.
QDateTime at(int second)
{
    // Widened before multiplying, so the product is computed in 64 bits and not in int.
    return QDateTime(QDate(2025, 3, 12), QTime(9, 0), kNewYork).addMSecs(qint64(second) * 1000);
}

// Builds a line from its distance in milliseconds to at(0). Offsets need not rise from line to
// line, which the header test uses to place a line earlier than the one before it.
SavedMeeting::Line lineOf(qint64 ms, const QString &speaker, const QString &original,
                          const QString &translation, AudioSource source = AudioSource::meeting,
                          bool bookmarked = false)
{
    return savedLine(at(0).addMSecs(ms), speaker, original, translation, source, bookmarked);
}

// Reduces the rows to the positions their lines have in the meeting, not in the filtered list: a
// filter that leaves only the sixth line yields {5}. Comparing whole lists checks order and count
// at once.
QList<qsizetype> indices(const QList<savedpage::Row> &rows)
{
    QList<qsizetype> out;
    for (const auto &row : rows)
        out.append(row.index);
    return out;
}

// One flag per shown row, in the same order as indices(), so the two lists can be read side by
// side.
QList<bool> headers(const QList<savedpage::Row> &rows)
{
    QList<bool> out;
    for (const auto &row : rows)
        out.append(row.showsHeader);
    return out;
}

// The header rule at its bounds, and a filter that changes which rows open a block.
TEST(SavedMeetingRows, HeaderRuleAndFilter)
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    // The second line comes 89.9 s after the first and stays in its block; the third comes exactly
    // 90 s after the second and opens a new one, so the bound itself counts as a gap. The fourth
    // goes back in time by 9.9 s and opens none. The fifth keeps the label but changes the source,
    // and the sixth changes both, so each opens a block.
    m.lines = {
        lineOf(0, QStringLiteral("Yuki"), QStringLiteral("おはよう"), QStringLiteral("Good morning")),
        lineOf(89'900, QStringLiteral("Yuki"), QStringLiteral("予算"), QStringLiteral("The budget")),
        lineOf(179'900, QStringLiteral("Yuki"), QStringLiteral("次"), QStringLiteral("Next")),   // 90 s later
        lineOf(170'000, QStringLiteral("Yuki"), QStringLiteral("前"), QStringLiteral("Before")), // earlier
        lineOf(171'000, QStringLiteral("Yuki"), QStringLiteral("マイク"), QString(),
               AudioSource::me), // other source
        lineOf(172'000, QStringLiteral("Ben"), QStringLiteral("Café crème"), QStringLiteral("Ｃａｆé"),
               AudioSource::meeting, true),
    };
    const QList<savedpage::Row> all = savedpage::shownRows(m, QString(), false);
    EXPECT_EQ(indices(all), (QList<qsizetype>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(headers(all), (QList<bool>{true, false, true, false, true, true}));

    // A query of spaces filters nothing.
    EXPECT_EQ(indices(savedpage::shownRows(m, QStringLiteral("  \n"), false)), indices(all));

    struct Case
    {
        QString query;
        bool bookmarksOnly;
        QList<qsizetype> shown;
        QList<bool> headers;
    };
    const QList<Case> cases = {
        // Without the lines between them, the first and the fourth are 170 s apart.
        {QStringLiteral("o"), false, {0, 3}, {true, true}},
        // Accents and width are ignored; the label is searched too.
        {QStringLiteral("cafe"), false, {5}, {true}},
        {QStringLiteral("ben"), false, {5}, {true}},
        {QStringLiteral("予算"), false, {1}, {true}},
        {QString(), true, {5}, {true}},
        {QStringLiteral("yuki"), true, {}, {}},
    };
    for (const Case &c : cases) {
        const QList<savedpage::Row> rows = savedpage::shownRows(m, c.query, c.bookmarksOnly);
        EXPECT_EQ(indices(rows), c.shown) << c.query.toStdString();
        EXPECT_EQ(headers(rows), c.headers) << c.query.toStdString();
    }
}

// Adds two saved meetings, alike but for id and summary, and commands that write straight to the
// archive as the application's owner of the page would.
class SavedMeetingPageTest : public TranscriptSessionTest
{
protected:
    void SetUp() override
    {
        // Has to come first: the clock and the archive used below are the base fixture's.
        TranscriptSessionTest::SetUp();
        clock->setWallTime(at(3600).toUTC());
        plain.id = QUuid::createUuid();
        plain.title = QStringLiteral("Budget <b>review</b>");
        plain.start = at(0);
        plain.end = at(3900);
        plain.lines = {
            lineOf(0, QStringLiteral("Yuki"), QStringLiteral("おはよう"), QStringLiteral("Good morning")),
            lineOf(5000, QStringLiteral("Yuki"), QStringLiteral("予算"), QStringLiteral("The budget")),
            lineOf(9000, QStringLiteral("Ben"), QStringLiteral("Bien"), QString()),
        };
        summarised = plain;
        // The copy needs an id of its own, or both meetings would be saved under the same one.
        summarised.id = QUuid::createUuid();
        summarised.summary = MeetingSummary{};
        summarised.summary->summary = QStringLiteral("We agreed.");
        archive->save(plain);
        archive->save(summarised);
        // Records the request without acting on it, so a test sees what was asked for while the
        // page stays as it is.
        commands.select = [this](const std::optional<QUuid> &id) { selections.append(id); };
        commands.rename = [this](const QUuid &id, const QString &title) {
            archive->update(id, [&title](SavedMeeting &m) { m.title = title; });
        };
        commands.toggleBookmark = [this](const QUuid &id, qsizetype index) {
            archive->update(id, [index](SavedMeeting &m) {
                auto &flag = m.lines[index].bookmarked;
                // Switching off stores an empty optional and not false, so both empty and false
                // count as not bookmarked and the next toggle sets true.
                flag = flag.value_or(false) ? std::nullopt : std::optional<bool>(true);
            });
        };
    }

    // Makes a page on the shared archive, settings and clock. Locale and zone are set here, so the
    // texts do not depend on the machine running the tests.
    std::unique_ptr<SavedMeetingPage> pageOf(const QUuid &id)
    {
        auto page = std::make_unique<SavedMeetingPage>(
            SavedMeetingPage::Inputs{archive.get(), controller.get(), appSettings.get(), clock, commands},
            id);
        page->setTimeTexts(QStringLiteral("en-US"), kNewYork);
        return page;
    }

    SavedMeeting plain;
    SavedMeeting summarised;
    MeetingCommands commands;
    // Each entry is one call of the select command; an empty optional means no saved meeting, that
    // is, back to the live one.
    QList<std::optional<QUuid>> selections;
};

TEST_F(SavedMeetingPageTest, OpensOnSummaryOnlyWhenTheMeetingHadOne)
{
    const auto withSummary = pageOf(summarised.id);
    EXPECT_EQ(withSummary->tab(), MeetingTab::Summary);
    EXPECT_EQ(withSummary->summary()->content(), MeetingSummaryPage::Content::Ready);
    const auto without = pageOf(plain.id);
    EXPECT_EQ(without->tab(), MeetingTab::Transcript);
    EXPECT_EQ(without->summary()->content(), MeetingSummaryPage::Content::Offer);
    EXPECT_TRUE(without->summary()->canSummarize());
    // Data is shown as it is, never as markup.
    EXPECT_EQ(without->title(), QStringLiteral("Budget <b>review</b>"));
    // 3900 s from start to end give "1h 5m". The space before AM is a narrow no-break space
    // (U+202F), so an ordinary space would not compare equal.
    EXPECT_EQ(without->timeLine(),
              QString::fromUtf16(u"Wednesday, March 12 \u00B7 9:00\u202FAM \u00B7 1h 5m"));

    // A summary written later leaves the page on its tab.
    archive->update(plain.id, [](SavedMeeting &m) { m.summary = MeetingSummary{}; });
    EXPECT_EQ(without->tab(), MeetingTab::Transcript);
    EXPECT_EQ(without->summary()->content(), MeetingSummaryPage::Content::Ready);

    // On the device only, no summarising is offered.
    appSettings->setOnDeviceOnly(true);
    // A new page, made after the setting changed; pages that are already open are covered further
    // down.
    EXPECT_FALSE(pageOf(plain.id)->summary()->canSummarize());
}

TEST_F(SavedMeetingPageTest, ShowLineClearsTheFilterAndHighlightsForAMoment)
{
    const auto page = pageOf(summarised.id);
    page->setQuery(QStringLiteral("nothing like it"));
    page->setBookmarksOnly(true);
    EXPECT_TRUE(page->noMatches());
    EXPECT_FALSE(page->noMatchesForBookmarks());

    page->showLine(3); // one past the end
    page->showLine(-1);
    EXPECT_EQ(page->tab(), MeetingTab::Summary);
    EXPECT_EQ(page->lineToShow(), -1);

    // A link in the summary ends in the same place as showLine(1). Both filters have to go, since
    // either could hide the line it leads to.
    page->summary()->openLink(QStringLiteral("tovi-line:1"));
    EXPECT_EQ(page->tab(), MeetingTab::Transcript);
    EXPECT_TRUE(page->query().isEmpty());
    EXPECT_FALSE(page->bookmarksOnly());
    EXPECT_EQ(page->shown(), 3);
    EXPECT_EQ(page->lineToShow(), 1);
    EXPECT_EQ(page->highlightedLine(), 1);
    // Acknowledges the request to scroll, which is cleared so that it is carried out once. The
    // highlight does not depend on it and runs on by time.
    page->lineShown();
    EXPECT_EQ(page->lineToShow(), -1);

    clock->advance(1s);
    page->showLine(2);
    // A highlight lasts 2.5 s. The first began at 0 and would end now, at 1 s + 1.5 s, but the
    // second began at 1 s and lasts until 3.5 s. The steps of 999 ms and 1 ms check that end from
    // both sides.
    clock->advance(1500ms); // the first one's time is up: the second keeps its highlight
    EXPECT_EQ(page->highlightedLine(), 2);
    clock->advance(999ms);
    EXPECT_EQ(page->highlightedLine(), 2);
    clock->advance(1ms);
    EXPECT_EQ(page->highlightedLine(), -1);
}

TEST_F(SavedMeetingPageTest, KeepsItsStateAcrossRepublishesAndTouchesOnlyChangedRows)
{
    const auto page = pageOf(plain.id);
    QAbstractItemModelTester tester(page->lines(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Line times in the page's zone, as ICU writes them.
    EXPECT_EQ(page->lines()->index(1).data(SavedMeetingLines::TimeRole),
              QString::fromUtf16(u"9:00:05\u202FAM"));
    page->setQuery(QStringLiteral("e"));
    EXPECT_EQ(page->shown(), 2);
    EXPECT_EQ(page->total(), 3);

    // Both spies start after the query is set, so they count only what the edits cause and not the
    // filtering itself.
    QSignalSpy resets(page->lines(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(page->lines(), &QAbstractItemModel::dataChanged);
    // Goes through the command into the archive and comes back as a change of the stored meeting.
    // One dataChanged and no reset show that only the affected row was touched.
    page->toggleBookmark(1);
    EXPECT_EQ(page->bookmarks(), 1);
    EXPECT_EQ(page->bookmarkMenuText(1), QStringLiteral("Remove Bookmark"));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(page->lines()->index(page->lines()->rowOfLine(1)).data(SavedMeetingLines::BookmarkedRole),
              true);

    page->rename(QStringLiteral("Renamed"));
    EXPECT_EQ(page->title(), QStringLiteral("Renamed"));
    EXPECT_EQ(page->query(), QStringLiteral("e"));
    // Another meeting's republish reads nothing again.
    QSignalSpy meetingChanges(page.get(), &SavedMeetingPage::meetingChanged);
    archive->update(summarised.id, [](SavedMeeting &m) { m.title = QStringLiteral("Other"); });
    EXPECT_EQ(meetingChanges.size(), 0);
    EXPECT_EQ(resets.size(), 0);

    EXPECT_FALSE(page->canCopyTranslation(2));
    EXPECT_TRUE(page->canCopyTranslation(0));
    EXPECT_FALSE(page->canCopyTranslation(7));
}

TEST_F(SavedMeetingPageTest, FooterAndAMeetingThatCannotBeRead)
{
    const auto page = pageOf(plain.id);
    EXPECT_EQ(page->backText(), QStringLiteral("Back to Current Meeting"));
    startListening();
    EXPECT_EQ(page->backText(), QStringLiteral("Back to Live Meeting"));
    // A paused meeting is still the live one, so the footer keeps its wording.
    run(controller->pause());
    EXPECT_EQ(page->backText(), QStringLiteral("Back to Live Meeting"));
    page->backToLive();
    EXPECT_EQ(selections, (QList<std::optional<QUuid>>{std::nullopt}));

    // This id was never saved. The page must still exist, report the problem and count no lines,
    // and calls that name a line must leave no request behind.
    const auto missing = pageOf(QUuid::createUuid());
    EXPECT_FALSE(missing->loaded());
    EXPECT_EQ(missing->problem(), QStringLiteral("This meeting could not be read from this computer."));
    EXPECT_EQ(missing->total(), 0);
    missing->toggleBookmark(0);
    missing->showLine(0);
    EXPECT_EQ(missing->lineToShow(), -1);
}

TEST_F(SavedMeetingPageTest, LiveStatusLine)
{
    LiveMeetingStatus status(*controller, transcript, clock);
    status.setTimeTexts(QStringLiteral("en-US"), kNewYork);
    EXPECT_EQ(status.text(), QStringLiteral("Not started yet. Press Start when the meeting begins."));

    Segment first;
    first.id = QUuid::createUuid();
    first.original = QStringLiteral("hola");
    first.timestamp = at(60);
    transcript.append(first);
    Segment last = first;
    last.id = QUuid::createUuid();
    // Three minutes after the first line: the status takes its start, 9:01, from the first line
    // and its length from the span between the two.
    last.timestamp = at(60 + 3 * 60);
    transcript.append(last);
    // Dated from its lines when no start was recorded.
    EXPECT_EQ(status.text(), QString::fromUtf16(u"Wednesday, March 12 \u00B7 9:01\u202FAM \u00B7 3m"));

    startListening();
    // Seconds are cut off, not rounded, and 400 ms still read 00:00.
    clock->advance(400ms);
    EXPECT_TRUE(status.showsDot());
    EXPECT_EQ(status.text(), QString::fromUtf16(u"Live \u00B7 00:00"));
    const auto next = clock->nextDeadline();
    ASSERT_TRUE(next);
    // Moves exactly to the next wake-up set on the clock. The text must change there, so the
    // status has to schedule its update for the moment a full second is reached.
    clock->advance(*next - clock->now());
    EXPECT_EQ(status.text(), QString::fromUtf16(u"Live \u00B7 00:01"));
    run(controller->pause());
    EXPECT_FALSE(status.showsDot());
    EXPECT_TRUE(status.ticking());
    // The 5 s spent paused are not counted, so the time stays at 00:01.
    clock->advance(5s);
    EXPECT_EQ(status.text(), QString::fromUtf16(u"Paused \u00B7 00:01"));
}

// A new meeting whose start failed never listened: it has not started.
TEST_F(SavedMeetingPageTest, ANewMeetingWhoseStartFailedHasNotStarted)
{
    LiveMeetingStatus status(*controller, transcript, clock);
    status.setTimeTexts(QStringLiteral("en-US"), kNewYork);
    // Set before start(), so that the engine fails while starting and the session falls back to
    // idle.
    prepare = [](FakeEngine &e) {
        e.startFailure = SpeechEngineError(SpeechEngineError::Origin::service, QStringLiteral("down"));
    };
    appSettings->setCaptureMeeting(true);
    run(controller->start());
    ASSERT_EQ(controller->state(), SessionState::idle());
    // Time passing after the failure must not appear as meeting time.
    clock->advance(90s);
    EXPECT_EQ(status.text(), QStringLiteral("Not started yet. Press Start when the meeting begins."));
}

// The summary offers of the live and the saved page follow "On-device translation only" while
// they show: no summarising and no reply drafting on the device only (a "For you" item leads to
// its line instead), both back when it is turned off.
TEST_F(SavedMeetingPageTest, TheSummaryOffersFollowOnDeviceOnlyWhileThePagesShow)
{
    Segment asked;
    asked.id = QUuid::createUuid();
    asked.original = QStringLiteral("Can you send the file?");
    asked.run = transcript.run();
    asked.timestamp = at(60);
    transcript.append(asked);
    // Saved under the live meeting's own id, which is how the live page comes to have a summary to
    // show.
    SavedMeeting live = *controller->makeSavedMeeting();
    live.summary = MeetingSummary{};
    live.summary->summary = QStringLiteral("We agreed.");
    live.summary->forYouItems =
        QList<MeetingSummary::Item>{{QStringLiteral("Send the file"), std::nullopt, 0}};
    archive->save(live);

    TranscriptHistory history(*view, commands);
    view->setTab(MeetingTab::Summary);
    MeetingSummaryPage &livePage = *history.liveSummary();
    ASSERT_EQ(livePage.content(), MeetingSummaryPage::Content::Ready);
    history.setSelectedMeeting(plain.id);
    ASSERT_NE(history.savedPage(), nullptr);
    // Belongs to the page of the selected meeting, so the selection must stay on it for as long as
    // this reference is used.
    MeetingSummaryPage &savedPage = *history.savedPage()->summary();
    ASSERT_EQ(savedPage.content(), MeetingSummaryPage::Content::Offer);
    // Reads the item afresh on each call, so it reflects the setting at that moment. With an empty
    // list it would give false.
    const auto leadsToLine = [&] {
        return livePage.forYou().value(0).toMap()[QStringLiteral("showsLine")].toBool();
    };
    ASSERT_TRUE(livePage.canSummarize());
    ASSERT_TRUE(livePage.canDraftReply());

    // The offers are on at this point, so true comes first and each pass really changes the
    // setting. The spies are made anew in each pass, so a signal from the first cannot satisfy the
    // second.
    for (const bool onDeviceOnly : {true, false}) {
        SCOPED_TRACE(onDeviceOnly);
        QSignalSpy liveChanges(&livePage, &MeetingSummaryPage::changed);
        QSignalSpy savedChanges(&savedPage, &MeetingSummaryPage::changed);
        appSettings->setOnDeviceOnly(onDeviceOnly);
        EXPECT_FALSE(liveChanges.isEmpty());
        EXPECT_FALSE(savedChanges.isEmpty());
        EXPECT_EQ(livePage.canSummarize(), !onDeviceOnly);
        EXPECT_EQ(livePage.canDraftReply(), !onDeviceOnly);
        EXPECT_EQ(leadsToLine(), onDeviceOnly);
        EXPECT_EQ(savedPage.canSummarize(), !onDeviceOnly);
    }
}

TEST_F(SavedMeetingPageTest, TheWindowMakesAPagePerMeetingId)
{
    TranscriptHistory history(*view, commands);
    EXPECT_EQ(history.savedPage(), nullptr);

    // Counts replacements of the page: one for the first meeting, none for choosing it again, one
    // for the second meeting and one for returning to the live page, three in all.
    QSignalSpy pages(&history, &TranscriptHistory::savedPageChanged);
    history.setSelectedMeeting(plain.id);
    SavedMeetingPage *first = history.savedPage();
    ASSERT_NE(first, nullptr);
    first->setQuery(QStringLiteral("budget"));
    history.setSelectedMeeting(plain.id); // the same meeting again: the same page
    EXPECT_EQ(history.savedPage(), first);
    EXPECT_EQ(pages.size(), 1);
    // Another id gets a page of its own, so the query typed on the first page does not carry over.
    history.setSelectedMeeting(summarised.id);
    ASSERT_NE(history.savedPage(), nullptr);
    EXPECT_EQ(history.savedPage()->meetingId(), summarised.id);
    EXPECT_TRUE(history.savedPage()->query().isEmpty());
    // The live meeting's own id shows the live page.
    history.setSelectedMeeting(transcript.meetingId());
    EXPECT_EQ(history.savedPage(), nullptr);
    EXPECT_EQ(pages.size(), 3);
}

} // namespace
