#include "app/NoticePlace.h"

#include <gtest/gtest.h>

using namespace daloro;

// Where a notice of 400 × 130 (its frame) goes, by the window in use and the screen's free area: the
// top of the screen while that is clear of the window, else beside it (right, then left) level with
// its top, else below it, then above it; of those the first clear of the windows to avoid (a
// subtitle panel kept above the others), else the first. With none free, over the window, never on
// a part kept clear: a corner, or just below such a part, the higher first, right before left, and
// covering as little of the window as it can.
TEST(NoticePlace, ItHidesNothingOfTheWindowInUse)
{
    const QSize notice(400, 130);
    const QRect wide(0, 0, 1920, 1080);
    const QRect small(0, 0, 1366, 768);
    // A main window filling the small screen: its menu bar, its toolbar and a banner's buttons.
    const QRect menuBar(0, 0, 1366, 28);
    const QRect toolbar(260, 28, 1106, 48);
    const QRect bannerButtons(1150, 80, 200, 28);
    const struct
    {
        const char *name;
        QRect available;
        std::optional<QRect> inUse;
        QList<QRect> keepClear;
        QList<QRect> avoid;
        QPoint place;
    } cases[] = {
        {"no window in use", wide, std::nullopt, {}, {}, {760, 16}},
        {"a sign-in window in the middle", wide, QRect(750, 220, 420, 640), {}, {}, {760, 16}},
        {"a top bar: the free area starts below it",
         QRect(0, 32, 1920, 1048),
         QRect(300, 300, 1320, 720),
         {},
         {},
         {760, 48}},
        {"a window reaching the top, room on its right", small, QRect(473, 64, 420, 640), {}, {}, {909, 64}},
        {"a window above the free area's top",
         QRect(0, 32, 1366, 736),
         QRect(200, 0, 500, 700),
         {},
         {},
         {716, 48}},
        {"room on its left only", small, QRect(600, 0, 766, 768), {}, {}, {184, 16}},
        {"the main window at its default size, at the top: below it",
         wide,
         QRect(300, 0, 1320, 752),
         {},
         {},
         {760, 768}},
        {"below it though the subtitle panel stands there: nothing else is free",
         wide,
         QRect(300, 0, 1320, 752),
         {},
         {QRect(480, 760, 960, 260)},
         {760, 768}},
        {"a panel over the top and the window's side: below the window",
         wide,
         QRect(0, 200, 1300, 500),
         {},
         {QRect(480, 0, 960, 260)},
         {450, 716}},
        {"a panel over the top, the window at the bottom: above the window",
         wide,
         QRect(300, 400, 1320, 680),
         {},
         {QRect(480, 0, 960, 150)},
         {760, 254}},
        {"a main window filling the screen: clear of its menus, toolbar and banner",
         small,
         small,
         {menuBar, toolbar, bannerButtons},
         {},
         {16, 92}},
        {"the same while a field on the left is typed in",
         small,
         small,
         {menuBar, toolbar, bannerButtons, QRect(16, 100, 384, 30)},
         {},
         {483, 92}},
        {"a window all but filling the screen: as little of it as can be",
         wide,
         QRect(60, 40, 1800, 1000),
         {},
         {},
         {1504, 16}},
        {"a second screen to the right",
         QRect(1920, 0, 1366, 768),
         QRect(1920, 0, 1366, 768),
         {},
         {},
         {2870, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint place = noticePlace({c.available, c.inUse, c.keepClear, c.avoid}, notice);
        EXPECT_EQ(place, c.place) << place.x() << "," << place.y();
        const QRect placed(place, notice);
        EXPECT_TRUE(c.available.contains(placed));
        for (const QRect &part : c.keepClear)
            EXPECT_FALSE(placed.intersects(part));
    }
}
