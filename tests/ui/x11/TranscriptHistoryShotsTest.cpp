#include "Shots.h"
#include "X11Support.h"
#include "support/FileSizeLimit.h"
#include "ui/MeetingSidebarModel.h"
#include "ui/SavedMeetingPage.h"
#include "ui/TranscriptHistory.h"
#include "ui/TranscriptTestSupport.h"

#include <QQuickItem>
#include <QTest>
#include <QTimeZone>

using namespace daloro;
using namespace daloro::test;
using MeetingTab = TranscriptViewModel::MeetingTab;

namespace {

const QTimeZone kTokyo("Asia/Tokyo");

QDateTime tokyo(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), kTokyo);
}

// The transcript window with its meeting history, over an archive seeded with a long English
// title, Japanese meetings (one summarised) and an untitled one; the selection goes through the
// window's history as the composition root's would.
class TranscriptHistoryShots : public TranscriptSessionTest
{
protected:
    void SetUp() override
    {
        TranscriptSessionTest::SetUp();
        clock->setWallTime(tokyo(12, 18).toUTC());
        japanese.id = QUuid::createUuid();
        japanese.title = QStringLiteral("四半期予算の見直しと来年度の採用計画についての定例会議");
        japanese.start = tokyo(12, 9);
        japanese.end = tokyo(12, 10, 5);
        japanese.lines = {
            savedLine(tokyo(12, 9), QStringLiteral("田中 ゆき"),
                      QStringLiteral("おはようございます。始めましょう。"),
                      QStringLiteral("Good morning. Let's begin.")),
            savedLine(
                tokyo(12, 9, 1), QStringLiteral("田中 ゆき"),
                QStringLiteral("今日の議題は三つあります。まず予算、次に移行計画、最後に採用についてです。"),
                QStringLiteral("We have three items today: the budget first, then the migration plan, and "
                               "finally hiring."),
                AudioSource::meeting, true),
            savedLine(tokyo(12, 9, 4), QStringLiteral("Ben Carter"), QStringLiteral("Sounds good to me."),
                      QStringLiteral("いいと思います。")),
            savedLine(tokyo(12, 9, 6), QStringLiteral("田中 ゆき"),
                      QStringLiteral("予算は来週までに確定します。"),
                      QStringLiteral("The budget will be settled by next week.")),
        };
        japanese.summary = MeetingSummary{};
        japanese.summary->summary =
            QStringLiteral("The team reviewed the quarterly budget and agreed to settle it by next week.");
        japanese.summary->keyPoints = {QStringLiteral("Three items: budget, migration and hiring.")};
        japanese.summary->decisionItems = QList<MeetingSummary::Item>{
            {QStringLiteral("The budget is settled by next week."), std::nullopt, 3}};
        japanese.summary->openQuestions =
            QList<MeetingSummary::Item>{{QStringLiteral("Who owns the migration plan?"), std::nullopt, 1}};
        MeetingSummary::ActionItem item;
        item.text = QStringLiteral("Send the revised budget to finance");
        item.owner = QStringLiteral("Ben Carter");
        item.line = 3;
        japanese.summary->actionItems = QList<MeetingSummary::ActionItem>{item};

        longTitle = japanese;
        longTitle.id = QUuid::createUuid();
        longTitle.title = QStringLiteral("Quarterly planning review with the regional sales, marketing and "
                                         "customer success leads about the migration and hiring");
        longTitle.start = tokyo(11, 15);
        longTitle.end = tokyo(11, 16);
        longTitle.summary.reset();

        untitled = japanese;
        untitled.id = QUuid::createUuid();
        untitled.title.reset();
        untitled.start = tokyo(9, 14);
        untitled.end = tokyo(9, 14, 30);
        untitled.summary.reset();
        for (const SavedMeeting &m : {japanese, longTitle, untitled})
            archive->save(m);

        MeetingCommands commands;
        commands.select = [this](const std::optional<QUuid> &id) {
            if (history)
                history->setSelectedMeeting(id);
        };
        commands.rename = [this](const QUuid &id, const QString &title) {
            archive->update(id, [&title](SavedMeeting &m) { m.title = title.trimmed(); });
        };
        commands.canDelete = [](const QUuid &) { return true; };
        commands.remove = [this](const QList<QUuid> &ids) {
            archive->remove(ids);
            return true;
        };
        auto made = std::make_unique<TranscriptHistory>(*view, commands);
        made->setTimeTexts(QStringLiteral("en-US"), kTokyo);
        history = made.get();
        view->setHistory(std::move(made));
    }

    // The sidebar's row of a meeting, once built.
    QQuickItem *rowOf(QQuickWindow &w, const QUuid &id)
    {
        QQuickItem *list = item(w, QStringLiteral("sidebarList"));
        if (!list)
            return nullptr;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *child : content->childItems()) {
            if (child->property("meetingId").toString() == id.toString(QUuid::WithoutBraces) &&
                child->isVisible())
                return child;
        }
        return nullptr;
    }

    // The one shown item of that name (hidden pages hold theirs too).
    static QQuickItem *shown(QQuickWindow &w, const QString &name)
    {
        const QList<QQuickItem *> found = items(w, name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }

    static void click(QQuickWindow &w, QQuickItem *target)
    {
        QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    SavedMeeting japanese;
    SavedMeeting longTitle;
    SavedMeeting untitled;
    TranscriptHistory *history = nullptr;
    MesaDrawing drawing;
    X11 x;
};

} // namespace

TEST_F(TranscriptHistoryShots, TheSidebarOpensAMeetingAndTheTabsSwitch)
{
    DALORO_REQUIRE_X11();
    QQuickWindow &w = open();
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = rowOf(w, longTitle.id)) != nullptr; }));
    EXPECT_TRUE(rowOf(w, japanese.id));
    EXPECT_TRUE(rowOf(w, untitled.id));

    click(w, row);
    ASSERT_TRUE(history->savedPage());
    EXPECT_EQ(history->savedPage()->meetingId(), longTitle.id);
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("savedLineRow")).isEmpty(); }));
    EXPECT_EQ(history->savedPage()->tab(), MeetingTab::Transcript);

    QQuickItem *summaryTab = shown(w, QStringLiteral("summaryTab"));
    ASSERT_TRUE(summaryTab);
    click(w, summaryTab);
    EXPECT_EQ(history->savedPage()->tab(), MeetingTab::Summary);
    EXPECT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("savedSummary")).isEmpty(); }));
    EXPECT_TRUE(items(w, QStringLiteral("savedLineRow")).isEmpty());
    QQuickItem *transcriptTab = shown(w, QStringLiteral("transcriptTab"));
    ASSERT_TRUE(transcriptTab);
    click(w, transcriptTab);
    EXPECT_EQ(history->savedPage()->tab(), MeetingTab::Transcript);

    // Another meeting: a fresh page, on its summary since it has one.
    click(w, rowOf(w, japanese.id));
    ASSERT_TRUE(history->savedPage());
    EXPECT_EQ(history->savedPage()->meetingId(), japanese.id);
    EXPECT_EQ(history->savedPage()->tab(), MeetingTab::Summary);

    // Back to the live meeting from the footer.
    QQuickItem *back = shown(w, QStringLiteral("backToLiveButton"));
    ASSERT_TRUE(back);
    click(w, back);
    EXPECT_EQ(history->savedPage(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("savedLineRow")).isEmpty(); }));
    EXPECT_TRUE(shown(w, QStringLiteral("liveTitleHeader")));

    // Ctrl+N from a saved meeting: the window's one New Meeting action shows the live meeting.
    click(w, rowOf(w, longTitle.id));
    ASSERT_TRUE(history->savedPage());
    selected.clear();
    QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(selected, (QList<std::optional<QUuid>>{std::nullopt}));
}

// The sidebar's search holds every key typed while each key's results come in: the field keeps the
// keyboard as the list gives way to the matches (rows made for meetings the list did not show,
// from rows it let go), and ends with the word and its one match.
TEST_F(TranscriptHistoryShots, TheSidebarSearchKeepsEveryKeyWhileResultsArrive)
{
    DALORO_REQUIRE_X11();
    // An older meeting, folded away under "All meetings" until the search finds it.
    SavedMeeting older = untitled;
    older.id = QUuid::createUuid();
    older.title = QStringLiteral("Retrospective of the winter release");
    older.start = tokyo(1, 10).addMonths(-1);
    older.end = older.start.addSecs(1800);
    archive->save(older);
    QQuickWindow &w = open();
    ASSERT_TRUE(waitUntil([&] { return w.isActive() && rowOf(w, japanese.id) != nullptr; }));
    click(w, shown(w, QStringLiteral("searchToggle")));
    QQuickItem *field = nullptr;
    for (QQuickItem *candidate : items(w, QStringLiteral("searchField")))
        if (candidate->property("placeholderText").toString() == QStringLiteral("Search meetings"))
            field = candidate;
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));

    const MeetingSidebarModel &sidebar = *history->sidebar();
    const int idRole = sidebar.roleNames().key("meetingId");
    const auto listed = [&] {
        QStringList ids;
        for (int row = 0; row < sidebar.rowCount(); ++row)
            ids.append(sidebar.index(row).data(idRole).toString());
        return ids;
    };
    const QString word = QStringLiteral("retrospective");
    for (const QChar c : word) {
        QTest::keyClick(&w, c.toLatin1());
        EXPECT_TRUE(waitUntil([&] { return !sidebar.searchBusy(); })) << c.toLatin1();
        // The list lays out those results before the next key.
        QCoreApplication::processEvents();
        EXPECT_TRUE(field->hasActiveFocus()) << "after " << c.toLatin1();
    }
    EXPECT_EQ(field->property("text").toString(), word);
    EXPECT_EQ(sidebar.query(), word);
    EXPECT_TRUE(waitUntil([&] { return rowOf(w, older.id) != nullptr; }));
    EXPECT_EQ(listed(), QStringList{older.id.toString(QUuid::WithoutBraces)});
}

// The row menu and the delete confirmation are made the first time they are asked for, not with the
// window, and then kept: the menu opens on the row it was asked on; the confirmation names the
// meeting, deletes it once confirmed, and comes again (the same one) for the next meeting, whose
// Cancel keeps it.
TEST_F(TranscriptHistoryShots, TheRowMenuAndTheDeleteConfirmationComeWhenFirstAskedFor)
{
    DALORO_REQUIRE_X11();
    QQuickWindow &w = open();
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = rowOf(w, untitled.id)) != nullptr; }));
    EXPECT_FALSE(w.findChild<QObject *>(QStringLiteral("sidebarMenu")));
    EXPECT_FALSE(w.findChild<QObject *>(QStringLiteral("deleteDialog")));

    QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QObject *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = w.findChild<QObject *>(QStringLiteral("sidebarMenu"));
        return menu && menu->property("opened").toBool();
    }));
    EXPECT_EQ(menu->property("meetingId").toString(), untitled.id.toString(QUuid::WithoutBraces));
    QMetaObject::invokeMethod(menu, "close");

    MeetingSidebarModel &sidebar = *history->sidebar();
    const auto confirmation = [&]() -> QObject * {
        QObject *dialog = w.findChild<QObject *>(QStringLiteral("deleteDialog"));
        return dialog && dialog->property("opened").toBool() ? dialog : nullptr;
    };
    sidebar.requestDelete(untitled.id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(waitUntil([&] { return confirmation() != nullptr; }));
    QObject *dialog = confirmation();
    EXPECT_EQ(dialog->property("title").toString(), sidebar.deletingTitle());
    click(w, shown(w, QStringLiteral("confirmButton")));
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_FALSE(archive->header(untitled.id));

    sidebar.requestDelete(longTitle.id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(waitUntil([&] { return confirmation() != nullptr; }));
    EXPECT_EQ(confirmation(), dialog);
    EXPECT_EQ(dialog->property("title").toString(), sidebar.deletingTitle());
    // The question over the long title, in both looks.
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        EXPECT_TRUE(drawn(shoot(w, look == ThemeColor::Appearance::dark
                                       ? QStringLiteral("history-delete-long-dark")
                                       : QStringLiteral("history-delete-long-light"))));
    }
    views.appearance.force(ThemeColor::Appearance::light);
    click(w, shown(w, QStringLiteral("cancelButton")));
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_FALSE(sidebar.confirmingDelete());
    EXPECT_TRUE(archive->header(longTitle.id));
}

// The summary's header with its language chips and the avatars of unnamed speakers (their numbers),
// a named one and the user, over a long and a CJK title, in both looks, wide and narrow; the page
// scrolled so that the "In short" card passes under the tab picker; and the live meeting's Summary
// tab scrolled the same way.
TEST_F(TranscriptHistoryShots, TheSummaryHeaderAndThePickerOverAScrolledSummary)
{
    DALORO_REQUIRE_X11();
    SavedMeeting numbered = japanese;
    numbered.id = QUuid::createUuid();
    numbered.title = longTitle.title;
    numbered.sourceLanguage = MeetingLanguage::spanish;
    numbered.targetLanguage = MeetingLanguage::korean;
    numbered.lines = {
        savedLine(tokyo(12, 9), QStringLiteral("Speaker 1"), QStringLiteral("Buenos días."),
                  QStringLiteral("좋은 아침입니다.")),
        savedLine(tokyo(12, 9, 1), QStringLiteral("Speaker 2"), QStringLiteral("Empecemos."),
                  QStringLiteral("시작합시다.")),
        savedLine(tokyo(12, 9, 2), QStringLiteral("Speaker 12"), QStringLiteral("Sí."),
                  QStringLiteral("네.")),
        savedLine(tokyo(12, 9, 3), QStringLiteral("田中 ゆき"), QStringLiteral("予算です。"),
                  QStringLiteral("예산입니다.")),
        savedLine(tokyo(12, 9, 4), QStringLiteral("Me"), QStringLiteral("De acuerdo."),
                  QStringLiteral("동의합니다."), AudioSource::me),
    };
    numbered.summary->decisionItems =
        QList<MeetingSummary::Item>{{QStringLiteral("The budget is settled by next week."),
                                     QStringLiteral("Finance asked for the final figures first."), 3}};
    numbered.summary->openQuestions = QList<MeetingSummary::Item>{
        {QStringLiteral("Who owns the migration plan?"), QStringLiteral("Nobody volunteered."), 1}};
    MeetingSummary::ActionItem mine;
    mine.text = QStringLiteral("Write up the notes");
    mine.owner = QStringLiteral("Me");
    mine.line = 4;
    MeetingSummary::ActionItem theirs = mine;
    theirs.text = QStringLiteral("Book the room");
    theirs.owner = QStringLiteral("Speaker 2");
    theirs.line = 1;
    numbered.summary->actionItems = QList<MeetingSummary::ActionItem>{mine, theirs};
    archive->save(numbered);
    SavedMeeting cjk = numbered;
    cjk.id = QUuid::createUuid();
    cjk.title = japanese.title;
    archive->save(cjk);
    appSettings->setDisplayName(QStringLiteral("Alex"));

    QQuickWindow &w = open();
    const auto scrollSummary = [&](const QString &name, qreal y) {
        const QList<QQuickItem *> pages = items(w, name);
        if (pages.size() == 1)
            pages.first()->setProperty("contentY", y);
        return pages.size() == 1;
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        history->setSelectedMeeting(numbered.id);
        ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("savedSummary")).size() == 1; }));
        // Unnamed speakers by their numbers, the others by their first character, the user last;
        // the owners "You" (the user's own) and "Speaker 2"; the question's note, not the decision's.
        EXPECT_EQ(
            texts(items(w, QStringLiteral("participantMonogram"))),
            (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("12"), QStringLiteral("田"),
                         QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("2")}));
        EXPECT_EQ(texts(items(w, QStringLiteral("bulletNote"))),
                  (QStringList{QStringLiteral("Nobody volunteered.")}));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("summary-header-long") + suffix)));
        EXPECT_TRUE(scrollSummary(QStringLiteral("savedSummary"), 190));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("summary-scrolled") + suffix)));
        history->setSelectedMeeting(cjk.id);
        ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("savedSummary")).size() == 1; }));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("summary-header-cjk") + suffix)));
        // No pill: the long title is the header's first row, and keeps clear of the picker.
        history->setSelectedMeeting(longTitle.id);
        history->savedPage()->setTab(MeetingTab::Summary);
        ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("savedSummary")).size() == 1; }));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("summary-offer-long") + suffix)));
    }
    views.appearance.force(ThemeColor::Appearance::light);

    // The Transcript tab's language chips say what they are.
    history->setSelectedMeeting(numbered.id);
    history->savedPage()->setTab(MeetingTab::Transcript);
    QQuickItem *chips = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<QQuickItem *> found = items(w, QStringLiteral("savedLanguages"));
        chips = found.size() == 1 ? found.first() : nullptr;
        return chips != nullptr;
    }));
    EXPECT_EQ(toolTip(chips), QStringLiteral("The meeting's language and the one it was translated into"));
    // Shown as a hover shows it (the X server's own pointer, elsewhere, would end a moved one's hover).
    for (QObject *child : chips->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickToolTipAttached") == 0)
            child->setProperty("visible", true);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("saved-languages-help"))));

    w.resize(640, 480);
    history->savedPage()->setTab(MeetingTab::Summary);
    ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("savedSummary")).size() == 1; }));
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("summary-header-narrow"))));
    EXPECT_TRUE(scrollSummary(QStringLiteral("savedSummary"), 260));
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("summary-scrolled-narrow"))));

    // The live meeting's Summary tab, its offer scrolled under the picker in a short window.
    history->setSelectedMeeting(std::nullopt);
    Segment said;
    said.id = QUuid::createUuid();
    said.source = AudioSource::meeting;
    said.speaker = QStringLiteral("3");
    said.run = transcript.run();
    said.original = QStringLiteral("Buenos días a todos.");
    said.refinedTranslation = QStringLiteral("Good morning, everyone.");
    said.status = SegmentStatus::refined();
    said.timestamp = tokyo(12, 17);
    transcript.append(said);
    w.resize(1320, 420);
    view->setTab(MeetingTab::Summary);
    ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("liveSummary")).size() == 1; }));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(scrollSummary(QStringLiteral("liveSummary"), 0));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("live-summary") + suffix)));
        EXPECT_TRUE(scrollSummary(QStringLiteral("liveSummary"), 120));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("live-summary-scrolled") + suffix)));
    }
    views.appearance.force(ThemeColor::Appearance::light);
}

TEST_F(TranscriptHistoryShots, SavedMeetingsAndTheSummaryInBothLooks)
{
    DALORO_REQUIRE_X11();
    QQuickWindow &w = open();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        history->setSelectedMeeting(std::nullopt);
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-live-") + suffix)));
        history->setSelectedMeeting(japanese.id);
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-summary-cjk-") + suffix)));
        history->savedPage()->setTab(MeetingTab::Transcript);
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-transcript-cjk-") + suffix)));
        history->setSelectedMeeting(longTitle.id);
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-transcript-long-") + suffix)));
        history->savedPage()->setQuery(QStringLiteral("nothing like this"));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-no-matches-") + suffix)));
    }
    views.appearance.force(ThemeColor::Appearance::light);
    w.resize(640, 400);
    history->setSelectedMeeting(japanese.id);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-summary-narrow"))));
    history->savedPage()->setTab(MeetingTab::Transcript);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-transcript-narrow"))));
    w.resize(1800, 1000);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-transcript-large"))));
}

// The Summary tab of a meeting without a summary ("Summarise Now") and of one whose summary failed
// ("Try Again"), both buttons in ink, in both looks.
TEST_F(TranscriptHistoryShots, TheSummaryOfferAndItsFailureInBothLooks)
{
    DALORO_REQUIRE_X11();
    QQuickWindow &w = open();
    history->setSelectedMeeting(longTitle.id);
    ASSERT_TRUE(history->savedPage());
    history->savedPage()->setTab(MeetingTab::Summary);
    QQuickItem *summarise = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (summarise = items(w, QStringLiteral("summariseNow")).value(0)); }));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        EXPECT_TRUE(
            drawn(shoot(w, look == ThemeColor::Appearance::dark ? QStringLiteral("summary-offer-dark")
                                                                : QStringLiteral("summary-offer-light"))));
    }
    backend.script(QStringLiteral("/v1/summary"),
                   emu::BackendEmulator::error(503, QStringLiteral("BUSY"),
                                               QStringLiteral("The assistant is busy right now; try again in "
                                                              "a minute or two.")));
    click(w, summarise);
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("summaryTryAgain")).isEmpty(); }));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        EXPECT_TRUE(
            drawn(shoot(w, look == ThemeColor::Appearance::dark ? QStringLiteral("summary-failed-dark")
                                                                : QStringLiteral("summary-failed-light"))));
    }
    views.appearance.force(ThemeColor::Appearance::light);
}

// A full disk (here a file size limit) while the live meeting being listened to and a rename of a
// saved one are saved: the banner says so with the reason and offers to save again, the live card's
// status and the saved meeting's row are marked; in both looks, and at the smallest size.
TEST_F(TranscriptHistoryShots, MeetingsThatCouldNotBeSavedAreMarked)
{
    DALORO_REQUIRE_X11();
    startListening();
    Segment said;
    said.id = QUuid::createUuid();
    said.run = transcript.run();
    said.original = QStringLiteral("予算は来週までに確定します。");
    said.refinedTranslation = QStringLiteral("The budget will be settled by next week.");
    said.status = SegmentStatus::refined();
    said.timestamp = tokyo(12, 17).toUTC();
    transcript.append(said);
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        ASSERT_TRUE(archive->update(japanese.id, [](SavedMeeting &m) { m.title = QStringLiteral("予算"); }));
        controller->saveToArchive();
        archive->waitForWrites();
    }
    ASSERT_TRUE(archive->isUnsaved(japanese.id));
    ASSERT_TRUE(archive->isUnsaved(transcript.meetingId()));
    QQuickWindow &w = open();
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, japanese.id) != nullptr; }));
    // The live dot pulses while listening: the pictures are taken without waiting for a still window.
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(drawn(shootMoving(w, QStringLiteral("history-unsaved-") + suffix)));
        EXPECT_EQ(shown(w, QStringLiteral("bannerText"))->property("text").toString(),
                  QStringLiteral("Couldn't save to Meeting History: File too large."));
        EXPECT_EQ(items(w, QStringLiteral("unsavedMark")).size(), 1);
        EXPECT_TRUE(shown(w, QStringLiteral("liveStatus"))
                        ->property("text")
                        .toString()
                        .startsWith(QStringLiteral("Not saved")));
    }
    views.appearance.force(ThemeColor::Appearance::light);
    w.resize(640, 400);
    EXPECT_TRUE(drawn(shootMoving(w, QStringLiteral("history-unsaved-narrow"))));
    // Saved once there is room: the marks and the banner go.
    ASSERT_TRUE(controller->saveUnsaved());
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("unsavedMark")).isEmpty(); }));
    EXPECT_TRUE(items(w, QStringLiteral("bannerText")).isEmpty());
}

// The sidebar beside the meeting: dragged by its handle from its usual width to its greatest and its
// least (the detail column takes the rest), the view keeping the width the person dragged to. A
// narrower window takes the room from the sidebar first, folds it away once the two columns' least
// widths no longer fit (Ctrl+N still leaves the saved meeting for a new one), and gives the dragged
// width back when it widens again. Shown at each end, folded and large, in both looks, with the
// long and the Japanese titles.
TEST_F(TranscriptHistoryShots, TheSidebarDragsBetweenItsEndsAndFoldsInANarrowWindow)
{
    DALORO_REQUIRE_X11();
    QQuickWindow &w = open();
    w.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return w.isActive(); }));
    history->setSelectedMeeting(japanese.id);
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, longTitle.id) != nullptr; }));
    QQuickItem *sidebar = item(w, QStringLiteral("sidebarSlot"));
    QQuickItem *detail = item(w, QStringLiteral("detailColumn"));
    ASSERT_TRUE(sidebar && detail);
    const auto widths = [&](double sidebarWidth, double detailWidth) {
        return waitUntil([&] { return sidebar->width() == sidebarWidth && detail->width() == detailWidth; });
    };
    ASSERT_TRUE(widths(260, 1320 - 260 - 1)) << sidebar->width() << " " << detail->width();

    // A drag on the hairline between the columns, a few pixels to either side of it included.
    const auto drag = [&](double grabOffset, double toX) {
        const QPoint from(int(sidebar->width() + grabOffset), 360);
        QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, from);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&w, QPoint(from.x() + int((toX - from.x()) * i / steps), 360));
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(int(toX), 360));
    };
    const auto shots = [&](const QString &name) {
        for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
            views.appearance.force(look);
            EXPECT_TRUE(
                drawn(shoot(w, name + (look == ThemeColor::Appearance::dark ? QStringLiteral("-dark")
                                                                            : QStringLiteral("-light")))));
        }
        views.appearance.force(ThemeColor::Appearance::light);
    };

    drag(2, 700);
    EXPECT_TRUE(widths(340, 1320 - 340 - 1)) << sidebar->width() << " " << detail->width();
    EXPECT_EQ(view->sidebarWidth(), 340);
    shots(QStringLiteral("transcript-sidebar-widest"));

    // Narrower: the sidebar gives way first, the detail column keeps its least width.
    w.resize(900, 720);
    EXPECT_TRUE(widths(900 - 640 - 1, 640)) << sidebar->width() << " " << detail->width();
    w.resize(861, 720);
    EXPECT_TRUE(widths(220, 640)) << sidebar->width() << " " << detail->width();
    // Folded: the detail column alone, and Ctrl+N still shows the live meeting.
    w.resize(860, 720);
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("newMeetingButton")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return detail->width() == 860; })) << detail->width();
    shots(QStringLiteral("transcript-sidebar-folded"));
    selected.clear();
    QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(selected, (QList<std::optional<QUuid>>{std::nullopt}));
    history->setSelectedMeeting(longTitle.id);

    // Wider again: the width dragged to comes back.
    w.resize(1800, 1000);
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("sidebarList")).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, japanese.id) != nullptr; }));
    EXPECT_TRUE(widths(340, 1800 - 340 - 1)) << sidebar->width() << " " << detail->width();
    shots(QStringLiteral("transcript-sidebar-large"));

    drag(-2, 0);
    EXPECT_TRUE(widths(220, 1800 - 220 - 1)) << sidebar->width() << " " << detail->width();
    EXPECT_EQ(view->sidebarWidth(), 220);
    shots(QStringLiteral("transcript-sidebar-narrowest"));
    w.resize(1320, 720);
    EXPECT_TRUE(widths(220, 1320 - 220 - 1));
}

// The sidebar's menu with its Export submenu (at the window's left: the submenu opens at its
// right), a saved line's menu and the summary's Share menu, in both looks, each wholly inside the
// window.
TEST_F(TranscriptHistoryShots, TheSidebarAndSavedPageMenusInBothLooks)
{
    DALORO_REQUIRE_X11();
    QQuickWindow &w = open();
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = rowOf(w, longTitle.id)) != nullptr; }));
    const auto openedMenu = [&](const char *name) -> QObject * {
        QObject *menu = nullptr;
        const bool opened = waitUntil([&] {
            menu = w.findChild<QObject *>(QString::fromLatin1(name));
            return menu && menu->property("opened").toBool();
        });
        EXPECT_TRUE(opened) << name;
        return opened ? menu : nullptr;
    };
    const auto closeMenu = [](QObject *menu) {
        QMetaObject::invokeMethod(menu, "dismiss");
        return waitUntil([&] { return !menu->property("visible").toBool(); });
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");

        history->setSelectedMeeting(std::nullopt);
        row = rowOf(w, longTitle.id);
        ASSERT_TRUE(row);
        QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier,
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QObject *menu = openedMenu("sidebarMenu");
        ASSERT_TRUE(menu);
        QQuickItem *exportItem = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, exportItem), Q_ARG(int, 1));
        click(w, exportItem);
        QObject *submenu = exportItem->property("subMenu").value<QObject *>();
        ASSERT_TRUE(submenu);
        ASSERT_TRUE(waitUntil([&] { return submenu->property("opened").toBool(); }));
        EXPECT_TRUE(insideWindow(w, menu));
        EXPECT_TRUE(insideWindow(w, submenu));
        EXPECT_GE(popupRect(submenu).left(), popupRect(menu).right() - 2);
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-sidebar-menu-") + suffix)));
        ASSERT_TRUE(closeMenu(menu));

        history->setSelectedMeeting(japanese.id);
        history->savedPage()->setTab(MeetingTab::Summary);
        QQuickItem *share = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (share = items(w, QStringLiteral("shareButton")).value(0)) != nullptr; }));
        // Once the page has settled (a menu stays where it opened), pressed as a click would.
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-summary-actions-") + suffix)));
        QMetaObject::invokeMethod(share, "clicked");
        menu = openedMenu("shareMenu");
        ASSERT_TRUE(menu);
        EXPECT_TRUE(insideWindow(w, menu));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-share-menu-") + suffix)));
        ASSERT_TRUE(closeMenu(menu));

        history->savedPage()->setTab(MeetingTab::Transcript);
        QQuickItem *line = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (line = items(w, QStringLiteral("savedLineRow")).value(1)) != nullptr; }));
        QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier,
                          line->mapToScene(QPointF(line->width() - 30, 20)).toPoint());
        menu = openedMenu("savedLineMenu");
        ASSERT_TRUE(menu);
        EXPECT_TRUE(insideWindow(w, menu));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("history-saved-line-menu-") + suffix)));
        ASSERT_TRUE(closeMenu(menu));
    }
    views.appearance.force(ThemeColor::Appearance::light);
}
