#include "app/PanelCover.h"

#include <QRect>

#include <gtest/gtest.h>

using namespace daloro;

// How much of the settings window (600 × 640 at 659,205, without its frame) a subtitle panel covers
// from the window's bottom up, by where the panel stands: its top edge inside the window decides;
// a panel over the window's top, beside it or clear of it covers nothing the pages could end above;
// never more than half the window, which leaves the pages room to scroll.
TEST(PanelCover, ThePartOfTheWindowsBottomThePanelStandsOver)
{
    const QRect settings(659, 205, 600, 640);
    const struct
    {
        const char *name;
        QRect panel;
        int covered;
    } cases[] = {
        {"the panel at its first place, over the window's lowest 113 px", {480, 732, 960, 260}, 113},
        {"a narrow panel, over the middle of the bottom edge", {800, 800, 200, 100}, 45},
        {"a panel whose top is the window's last row", {480, 844, 960, 260}, 1},
        {"a panel just below the window", {480, 845, 960, 260}, 0},
        {"a panel beside the window", {1260, 600, 400, 200}, 0},
        {"a panel over the window's top", {480, 100, 960, 260}, 0},
        {"a panel from the window's top row on", {480, 205, 960, 260}, 0},
        {"a panel over most of the window: half of it", {480, 300, 960, 700}, 320},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PanelCover::covered(settings, c.panel), c.covered);
    }
}
