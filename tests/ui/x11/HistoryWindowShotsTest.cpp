/*
 * Drives a real history window over an archive filled with made-up meetings, saves pictures of it
 * in several states and checks that each one was drawn. Each test saves its meetings first, then
 * sets the clock, then calls `open()`, which builds the window and waits until it is on screen.
 * From there a test forces a look, selects a meeting by id through the model and takes a picture
 * whose name carries the state. The archive, clock, model, views and window come from the base
 * fixture and are shared by all the steps of a test.
 */
#include "../HistoryWindowSupport.h"
#include "Shots.h"
#include "X11Support.h"
#include "support/FileSizeLimit.h"

#include <QTest>
#include <QTimeZone>

using namespace daloro;
using namespace daloro::test;

namespace {

// A meeting of the history window's pictures: a few lines, in Japanese or in English.
SavedMeeting historyShotMeeting(std::optional<QString> title, int day, bool japanese)
{
    SavedMeeting m;
    // A fresh id on each call, so two meetings made with the same arguments stay distinct; tests
    // keep the returned value to select it later.
    m.id = QUuid::createUuid();
    m.title = std::move(title);
    m.start = QDateTime(QDate(2026, 3, day), QTime(9, 0), QTimeZone::utc());
    // 3900 seconds is 65 minutes: the meeting runs from 9:00 to 10:05 UTC.
    m.end = m.start.addSecs(3900);
    m.sourceLanguage = japanese ? MeetingLanguage::japanese : MeetingLanguage::english;
    m.targetLanguage = japanese ? MeetingLanguage::english : MeetingLanguage::japanese;
    for (int i = 0; i < 6; ++i) {
        SavedMeeting::Line line;
        // One line a minute with the speakers taking turns: i = 3 gives 9:03 and Ben Carter.
        line.timestamp = m.start.addSecs(i * 60);
        line.speaker = i % 2 == 0 ? QStringLiteral("田中 ゆき") : QStringLiteral("Ben Carter");
        line.original = japanese
                            ? QStringLiteral("今日の議題は三つあります。まず予算、次に移行計画です。")
                            : QStringLiteral("We have three items today: the budget, then the migration.");
        line.translation = japanese
                               ? QStringLiteral("We have three items today: the budget, then the migration.")
                               : QStringLiteral("今日の議題は三つあります。まず予算、次に移行計画です。");
        m.lines.append(line);
    }
    return m;
}

// The history window on the virtual X server with its window manager, over an archive with a long
// English title, a summarised Japanese meeting and an untitled one.
class HistoryWindowShots : public HistoryWindowFixture
{
protected:
    void open()
    {
        // A fatal assertion inside `build()` returns only from `build()`, so it is checked here,
        // and callers wrap `open()` the same way; otherwise they would go on without a usable
        // window.
        ASSERT_NO_FATAL_FAILURE(build());
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    }

    MesaDrawing drawing;
    X11 x;
};

} // namespace

TEST_F(HistoryWindowShots, TheListAndAPageInBothLooksAndSizes)
{
    DALORO_REQUIRE_X11();
    SavedMeeting japanese = historyShotMeeting(
        QStringLiteral("四半期予算の見直しと来年度の採用計画についての定例会議"), 12, true);
    // The summary has to exist before its text can be set through `->` on the next line.
    japanese.summary = MeetingSummary{};
    japanese.summary->summary = QStringLiteral(
        "**Budget** The team reviewed the quarterly budget and agreed to settle it by next week.");
    const SavedMeeting longTitle =
        historyShotMeeting(QStringLiteral("Quarterly planning review with the regional sales, marketing and "
                                          "customer success leads about the migration and hiring"),
                           11, false);
    const SavedMeeting untitled = historyShotMeeting(std::nullopt, 9, false);
    for (const SavedMeeting &m : {japanese, longTitle, untitled})
        archive.save(m);
    // Set before the window is built, to the evening of the Japanese meeting's own day; the other
    // two lie one and three days back.
    clock->setWallTime(QDateTime(QDate(2026, 3, 12), QTime(18, 0), QTimeZone::utc()));
    ASSERT_NO_FATAL_FAILURE(open());
    // Opened on no meeting.
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-opened"))));

    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        model->setSelection(japanese.id.toString());
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-cjk-") + suffix)));
        model->setSelection(longTitle.id.toString());
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-long-") + suffix)));
    }
    // The loop ends in the dark look with the long title selected, so both are changed back before
    // the size pictures.
    views.appearance.force(ThemeColor::Appearance::light);
    window->resize(720, 440);
    model->setSelection(japanese.id.toString());
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-small"))));
    window->resize(1400, 900);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-large"))));

    // The chosen meeting stays on the page, and highlighted, after a newer one lands above it.
    SavedMeeting newer = historyShotMeeting(QStringLiteral("Live meeting"), 13, false);
    archive.save(newer);
    // Ids go in with braces, as `toString()` writes them, but the model gives its selection back
    // without them.
    EXPECT_EQ(model->selection(), japanese.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(model->shown()->id, japanese.id);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-after-insert"))));
}

// A meeting whose save failed (a full disk, here a file size limit) is marked in the list, in both
// looks; the others are not.
TEST_F(HistoryWindowShots, AMeetingThatCouldNotBeSavedIsMarked)
{
    DALORO_REQUIRE_X11();
    const SavedMeeting saved = historyShotMeeting(QStringLiteral("Weekly sync"), 9, false);
    const SavedMeeting unsaved = historyShotMeeting(
        QStringLiteral("四半期予算の見直しと来年度の採用計画についての定例会議"), 12, true);
    archive.save(saved);
    {
        // The limit object lives only in this block, so the earlier save comes before it and the
        // window and its pictures after it.
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        archive.save(unsaved);
    }
    // Without a save that really failed, the pictures below would show nothing of the mark.
    ASSERT_TRUE(archive.isUnsaved(unsaved.id));
    clock->setWallTime(QDateTime(QDate(2026, 3, 12), QTime(18, 0), QTimeZone::utc()));
    ASSERT_NO_FATAL_FAILURE(open());
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        model->setSelection(unsaved.id.toString());
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-unsaved-") + suffix)));
        // Two meetings are listed and one failed to save, so exactly one mark is expected.
        EXPECT_EQ(items(*window, QStringLiteral("unsavedMark")).size(), 1);
    }
}

// The page's Export menu under its button at the window's right edge, and a row's menu in the list,
// in both looks and wholly inside the smallest window.
TEST_F(HistoryWindowShots, TheExportAndRowMenusInBothLooks)
{
    DALORO_REQUIRE_X11();
    const SavedMeeting japanese = historyShotMeeting(
        QStringLiteral("四半期予算の見直しと来年度の採用計画についての定例会議"), 12, true);
    const SavedMeeting english = historyShotMeeting(QStringLiteral("Weekly sync"), 11, false);
    for (const SavedMeeting &m : {japanese, english})
        archive.save(m);
    clock->setWallTime(QDateTime(QDate(2026, 3, 12), QTime(18, 0), QTimeZone::utc()));
    ASSERT_NO_FATAL_FAILURE(open());
    window->resize(720, 440);
    model->setSelection(japanese.id.toString());
    // A click on `target`, then the menu it opened, wholly inside the window, in a picture.
    const auto shootMenu = [&](QQuickItem *target, Qt::MouseButton button, const char *name,
                               const QString &picture) {
        ASSERT_TRUE(target);
        // The click needs window coordinates, so the item's own centre is mapped to the scene: a
        // 40 by 20 button is hit at its (20, 10).
        QTest::mouseClick(window.get(), button, Qt::NoModifier,
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        QObject *menu = window->findChild<QObject *>(QString::fromLatin1(name));
        ASSERT_TRUE(menu) << name;
        // The menu is held as a plain QObject, so its state is read by property name. Waiting for
        // `opened` keeps a half-shown menu out of the picture.
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); })) << name;
        EXPECT_TRUE(insideWindow(*window, menu)) << name;
        EXPECT_TRUE(drawn(shoot(*window, picture)));
        QMetaObject::invokeMethod(menu, "close");
        // The menu must be gone before the next click, which could otherwise land on it or merely
        // dismiss it.
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); })) << name;
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // `value(0)` gives null when no button is found, and the lambda's first assertion reports
        // that.
        shootMenu(items(*window, QStringLiteral("exportButton")).value(0), Qt::LeftButton, "exportMenu",
                  QStringLiteral("history-window-export-menu-") + suffix);
        auto *list = window->findChild<QQuickItem *>(QStringLiteral("meetingList"));
        ASSERT_TRUE(list);
        // Stays null if the call fails or the list has no item at that index, which the lambda
        // also catches. Newer meetings stand above older ones, so index 1 is the English meeting
        // of the 11th.
        QQuickItem *second = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 1));
        shootMenu(second, Qt::RightButton, "rowMenu", QStringLiteral("history-window-row-menu-") + suffix);
    }
    views.appearance.force(ThemeColor::Appearance::light);
}
