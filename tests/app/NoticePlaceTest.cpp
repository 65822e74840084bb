#include "app/NoticePlace.h"

#include <gtest/gtest.h>

using namespace daloro;

// Where a notice of 400 × 130 (its frame) goes, by the window in use and the screen's free area: the
// top of the screen while that is clear of the window, else beside it (right, then left) level with
// its top, else the top right-hand corner.
TEST(NoticePlace, ItHidesNothingOfTheWindowInUse)
{
    const QSize notice(400, 130);
    const QRect wide(0, 0, 1920, 1080);
    const QRect small(0, 0, 1366, 768);
    const struct
    {
        const char *name;
        QRect available;
        std::optional<QRect> inUse;
        QPoint place;
    } cases[] = {
        {"no window in use", wide, std::nullopt, {760, 16}},
        {"a sign-in window in the middle", wide, QRect(750, 220, 420, 640), {760, 16}},
        {"a top bar: the free area starts below it",
         QRect(0, 32, 1920, 1048),
         QRect(300, 300, 1320, 720),
         {760, 48}},
        {"a window reaching the top, room on its right", small, QRect(473, 64, 420, 640), {909, 64}},
        {"a window above the free area's top", QRect(0, 32, 1366, 736), QRect(200, 0, 500, 700), {716, 48}},
        {"room on its left only", small, QRect(600, 0, 766, 768), {184, 16}},
        {"a window filling the screen", small, QRect(0, 0, 1366, 768), {950, 16}},
        {"a second screen to the right", QRect(1920, 0, 1366, 768), QRect(1920, 0, 1366, 768), {2870, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint place = noticePlace(c.available, notice, c.inUse);
        EXPECT_EQ(place, c.place) << place.x() << "," << place.y();
        const QRect placed(place, notice);
        EXPECT_TRUE(c.available.contains(placed));
        if (c.inUse && c.inUse->size() != c.available.size()) {
            EXPECT_FALSE(placed.intersects(*c.inUse));
        }
    }
}
