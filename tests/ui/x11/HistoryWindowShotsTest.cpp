#include "../HistoryWindowSupport.h"
#include "Shots.h"
#include "X11Support.h"

#include <QTimeZone>

using namespace daloro;
using namespace daloro::test;

namespace {

// A meeting of the history window's pictures: a few lines, in Japanese or in English.
SavedMeeting historyShotMeeting(std::optional<QString> title, int day, bool japanese)
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.title = std::move(title);
    m.start = QDateTime(QDate(2026, 3, day), QTime(9, 0), QTimeZone::utc());
    m.end = m.start.addSecs(3900);
    m.sourceLanguage = japanese ? MeetingLanguage::japanese : MeetingLanguage::english;
    m.targetLanguage = japanese ? MeetingLanguage::english : MeetingLanguage::japanese;
    for (int i = 0; i < 6; ++i) {
        SavedMeeting::Line line;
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
    views.appearance.force(ThemeColor::Appearance::light);
    window->resize(720, 440);
    model->setSelection(japanese.id.toString());
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-small"))));
    window->resize(1400, 900);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-large"))));

    // The chosen meeting stays on the page, and highlighted, after a newer one lands above it.
    SavedMeeting newer = historyShotMeeting(QStringLiteral("Live meeting"), 13, false);
    archive.save(newer);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("history-window-after-insert"))));
}
