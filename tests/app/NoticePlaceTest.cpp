#include "app/NoticePlace.h"

#include <gtest/gtest.h>

using namespace daloro;

// Where a notice of 400 × 130 (its frame) goes, by the window in use and the screen's free area: the
// top of the screen while that is clear of the window, else beside it (right, then left) level with
// its top, else below it, then above it; of those the first clear of what to avoid (a subtitle
// panel kept above the others, the main window's controls while another window is in use), else a
// corner or a middle row of the screen clear of both. With none clear of both, over the window,
// never on a part kept clear nor under the panel: a corner, or just below such a part, the higher
// first, right before left, and covering as little of the window as it can; else beside the window
// under the panel; else as little of the parts kept clear as it can.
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
        {"the subtitle panel below it: the screen's corner clear of both",
         wide,
         QRect(300, 0, 1320, 752),
         {},
         {QRect(480, 760, 960, 260)},
         {1504, 934}},
        {"the main window at its default place (1320 × 699 at 300,20) and the panel at its own while "
         "listening: clear of both, not under the panel",
         wide,
         QRect(300, 20, 1320, 699),
         {QRect(300, 20, 1320, 28), QRect(560, 48, 1060, 52), QRect(560, 100, 1060, 40),
          QRect(560, 140, 1060, 40)},
         {QRect(480, 732, 960, 260)},
         {1504, 934}},
        {"the settings in use over the main window: clear of its menus, toolbar and banner",
         wide,
         QRect(660, 208, 600, 664),
         {},
         {QRect(300, 20, 1320, 28), QRect(560, 48, 1060, 52), QRect(560, 100, 1060, 44),
          QRect(480, 732, 960, 260)},
         {1276, 208}},
        {"the history in use above the panel: beside it over the main window's sidebar",
         wide,
         QRect(530, 72, 860, 585),
         {},
         {QRect(300, 20, 1320, 28), QRect(560, 48, 1060, 52), QRect(560, 100, 1060, 44),
          QRect(480, 732, 960, 260)},
         {114, 72}},
        {"a main window filling the screen, the panel moved over its top left: clear of both",
         small,
         small,
         {menuBar, toolbar, bannerButtons},
         {QRect(0, 80, 700, 200)},
         {950, 124}},
        {"nothing clear of the window's parts kept clear or the panel: below the window, under the panel",
         small,
         QRect(0, 0, 1366, 600),
         {QRect(0, 0, 1366, 600)},
         {QRect(0, 610, 1366, 158)},
         {483, 616}},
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
