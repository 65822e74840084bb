#include "ui/FlowLayout.h"
#include "ui/FollowLatest.h"
#include "ui/OverlayPlacement.h"

#include <gtest/gtest.h>

using namespace daloro;
using M = FollowLatest::Metrics;

namespace {

struct FollowStep
{
    M sample;
    bool following; // after the sample
    bool jump;      // the list is put at its bottom
};

} // namespace

// Each case is a list of geometry samples fed in order: {top, distance to bottom, content height,
// container height}.
TEST(FollowLatest, FollowsUntilTheUserScrollsUp)
{
    struct Case
    {
        const char *name;
        std::vector<FollowStep> steps;
    };
    const std::vector<Case> cases = {
        {"a list shorter than its view keeps following",
         {{M{0, -100, 100, 200}, true, true}, {M{0, -50, 150, 200}, true, true}}},
        {"a few pixels up within the slack keeps following; further up stops; new lines then do not move it",
         {{M{800, 0, 1000, 200}, true, true},
          {M{790, 10, 1000, 200}, true, false},
          {M{700, 100, 1000, 200}, false, false},
          {M{700, 150, 1050, 200}, false, false}}},
        {"scrolling up while a line arrives in the same sample still stops following",
         {{M{800, 0, 1000, 200}, true, true}, {M{700, 150, 1050, 200}, false, false}}},
        {"while following, growth and resizes re-pin the bottom; a pure scroll never jumps",
         {{M{800, 0, 1000, 200}, true, true},
          {M{800, 40, 1040, 200}, true, true}, // grew by 40: beyond the slack but not a move up
          {M{840, 0, 1040, 200}, true, false},
          {M{840, -50, 1040, 250}, true, true}}},
        {"back within 24 px of the bottom resumes following",
         {{M{800, 0, 1000, 200}, true, true},
          {M{600, 200, 1000, 200}, false, false},
          {M{776, 24, 1000, 200}, true, false}}},
        {"resizing while scrolled up neither stops nor starts following by itself",
         {{M{800, 0, 1000, 200}, true, true},
          {M{600, 200, 1000, 200}, false, false},
          {M{500, 200, 1000, 300}, false, false}}},
        {"a resize that brings the bottom within the slack resumes",
         {{M{800, 0, 1000, 200}, true, true},
          {M{600, 200, 1000, 200}, false, false},
          {M{600, 0, 1000, 400}, true, true}}},
        {"removing lines never turns following off",
         {{M{800, 0, 1000, 200}, true, true}, {M{500, 100, 800, 200}, true, true}}},
        {"with a version for the content's height, a search that narrows the lines (the view moved up "
         "with the content's end) keeps following; a scroll up as a line arrives still stops",
         {{M{800, 0, 1, 200}, true, true},
          {M{500, 100, 2, 200}, true, true},
          {M{600, 0, 2, 200}, true, false},
          {M{400, 250, 3, 200}, false, false}}},
        {"the same sample twice changes nothing",
         {{M{800, 0, 1000, 200}, true, true}, {M{800, 0, 1000, 200}, true, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FollowLatest follow;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(follow.update(c.steps[i].sample), c.steps[i].jump);
            EXPECT_EQ(follow.following(), c.steps[i].following);
        }
    }
}

TEST(FollowLatest, LatestFollowsAgain)
{
    FollowLatest follow;
    follow.update(M{800, 0, 1000, 200});
    follow.update(M{100, 700, 1000, 200});
    ASSERT_FALSE(follow.following());
    follow.followAgain();
    EXPECT_TRUE(follow.following());
    // The next growth puts the list at its bottom again.
    EXPECT_TRUE(follow.update(M{100, 740, 1040, 200}));
}

// A line shown from elsewhere stops following before the list moves: the growth and corrections
// that come with the scroll to it never send the list back to its bottom, until the user returns
// there.
TEST(FollowLatest, ALineShownFromElsewhereStopsFollowingUntilTheBottomIsReachedAgain)
{
    FollowLatest follow;
    follow.update(M{800, 0, 1000, 200});
    follow.stopFollowing(800);
    EXPECT_FALSE(follow.following());
    EXPECT_FALSE(follow.update(M{800, 0, 1000, 200})) << "the scroll has not begun";
    EXPECT_FALSE(follow.update(M{800, 40, 1040, 200})) << "an estimate corrected at the old place";
    EXPECT_FALSE(follow.following());
    EXPECT_FALSE(follow.update(M{300, 540, 1040, 200}));
    EXPECT_FALSE(follow.following());
    EXPECT_FALSE(follow.update(M{830, 10, 1040, 200}));
    EXPECT_TRUE(follow.following()) << "back within the slack of the bottom";
}

TEST(FlowLayout, BreaksRowsWhereTheNextChildWouldNotFit)
{
    const QSizeF chip(100, 20);
    struct Case
    {
        const char *name;
        QList<QSizeF> sizes;
        std::optional<double> width;
        QList<QList<qsizetype>> rows;
        QSizeF size;
    };
    const std::vector<Case> cases = {
        {"nothing, with a width", {}, 300.0, {}, QSizeF(300, 0)},
        {"nothing, without one", {}, std::nullopt, {}, QSizeF(0, 0)},
        {"a child ending exactly at the edge stays",
         {chip, chip, chip},
         208.0,
         {{0, 1}, {2}},
         QSizeF(208, 48)},
        {"one pixel less breaks every row", {chip, chip, chip}, 207.0, {{0}, {1}, {2}}, QSizeF(207, 76)},
        {"without a width, one row", {chip, chip, chip}, std::nullopt, {{0, 1, 2}}, QSizeF(316, 20)},
        {"a chip wider than the row takes a row of its own, first",
         {QSizeF(500, 30), chip, QSizeF(500, 30)},
         208.0,
         {{0}, {1}, {2}},
         QSizeF(208, 96)},
        {"rows are as tall as their tallest child",
         {QSizeF(50, 20), QSizeF(50, 30), QSizeF(150, 10)},
         120.0,
         {{0, 1}, {2}},
         QSizeF(120, 48)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QList<qsizetype>> rows;
        for (const auto &row : FlowLayout::rows(c.sizes, 8, c.width))
            rows.append(row.items);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(FlowLayout::measure(c.sizes, 8, c.width), c.size);
    }
}

TEST(OverlayPlacement, FirstFrameAndRestoredFrames)
{
    // Qt's screen coordinates grow downwards: a 1920 × 1055 area below a 25 px bar.
    const QRect screen(0, 25, 1920, 1055);
    EXPECT_EQ(overlay::initialFrame(screen), QRect(480, 25 + 1055 - 60 - 260, 960, 260));
    EXPECT_EQ(overlay::initialFrame(QRect(0, 0, 800, 600)), QRect(40, 280, 720, 260));

    const QRect second(1920, 0, 1280, 1024);
    struct Case
    {
        const char *name;
        std::optional<QRect> saved;
        QList<QRect> screens;
        QRect frame;
    };
    const std::vector<Case> cases = {
        {"nothing saved", std::nullopt, {screen}, overlay::initialFrame(screen)},
        {"a frame inside a screen stays", QRect(100, 100, 600, 200), {screen}, QRect(100, 100, 600, 200)},
        {"a frame on a screen no longer attached starts again",
         QRect(3500, 100, 600, 200),
         {screen},
         overlay::initialFrame(screen)},
        {"a frame hanging off the edge is pulled in",
         QRect(1700, 900, 600, 200),
         {screen},
         QRect(1320, 880, 600, 200)},
        {"on the screen it overlaps most",
         QRect(1800, 100, 600, 200),
         {screen, second},
         QRect(1920, 100, 600, 200)},
        {"too small grows to the minimum", QRect(100, 100, 200, 50), {screen}, QRect(100, 100, 460, 120)},
        {"too large shrinks to the screen", QRect(0, 0, 4000, 3000), {screen}, QRect(0, 25, 1920, 1055)},
        {"no screens: the fallback area", std::nullopt, {}, overlay::initialFrame(overlay::kFallbackScreen)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay::restoredFrame(c.saved, c.screens), c.frame);
    }
}

// A window placed clear above the subtitle panel at its first place: centred in the room above the
// panel with its frame ending above the panel's top edge, made shorter where the screen needs it,
// never below its least size.
TEST(OverlayPlacement, AWindowClearAboveThePanel)
{
    const QSize size(1320, 720);
    const QSize least(640, 400);
    const QMargins frame(2, 24, 2, 4);
    struct Case
    {
        const char *name;
        QRect available;
        QRect window;
    };
    // The frame ends at the panel's top less the clearance: the room above is that high.
    const auto roomAbove = [](const QRect &area) {
        return overlay::initialFrame(area).top() - overlay::kClearance - area.top();
    };
    const QRect large(0, 0, 2560, 1440);
    const QRect full(0, 0, 1920, 1080);
    const QRect shorter(0, 32, 1440, 868);
    const QRect narrow(0, 0, 1280, 900);
    const QRect laptop(0, 32, 1366, 736);
    const std::vector<Case> cases = {
        {"room to spare: centred above the panel", large,
         QRect((2560 - 1324) / 2 + 2, (roomAbove(large) - 748) / 2 + 24, 1320, 720)},
        {"just room", full, QRect((1920 - 1324) / 2 + 2, (roomAbove(full) - 748) / 2 + 24, 1320, 720)},
        {"shorter", shorter, QRect((1440 - 1324) / 2 + 2, 32 + 24, 1320, roomAbove(shorter) - 28)},
        {"no wider than the screen", narrow, QRect(2, 24, 1280 - 4, roomAbove(narrow) - 28)},
        {"too little room: the least height, covering the panel in part", laptop,
         QRect((1366 - 1324) / 2 + 2, 32 + 24, 1320, 400)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed =
            overlay::clearAbove(c.available, overlay::initialFrame(c.available), size, least, frame);
        EXPECT_EQ(placed, c.window);
        const QRect framed = placed.marginsAdded(frame);
        EXPECT_GE(framed.top(), c.available.top());
        EXPECT_GE(framed.left(), c.available.left());
        EXPECT_LE(framed.right(), c.available.right());
        if (placed.height() > least.height()) {
            EXPECT_LE(framed.bottom(), overlay::initialFrame(c.available).top() - overlay::kClearance);
        }
    }
}

// A window placed clear of the subtitle panel wherever it stands: centred in the first room (above,
// below, left, right of the panel) that holds it whole; where none does, the least height in the
// higher of the rooms above and below, covering the panel in part, never off the screen.
TEST(OverlayPlacement, AWindowClearOfThePanelWhereverItStands)
{
    const QSize size(860, 560);
    const QSize least(720, 440);
    const QMargins frame(2, 24, 2, 4);
    const QRect full(0, 0, 1920, 1080);
    const QRect laptop(0, 32, 1366, 736);
    const struct
    {
        const char *name;
        QRect available;
        QRect panel;
        QRect window;
    } cases[] = {
        {"the panel at its first place: above it", full, overlay::initialFrame(full),
         QRect(530, 106, 860, 560)},
        {"the panel at the top: below it", full, QRect(480, 0, 960, 260), QRect(530, 404, 860, 560)},
        {"a tall panel on the left: right of it", full, QRect(0, 0, 700, 1080), QRect(884, 270, 860, 560)},
        {"no room whole: the least height above, over the panel in part", laptop, QRect(203, 300, 960, 200),
         QRect(253, 56, 860, 440)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = overlay::clearOf(c.available, c.panel, size, least, frame);
        EXPECT_EQ(placed, c.window);
        const QRect framed = placed.marginsAdded(frame);
        EXPECT_TRUE(c.available.contains(framed));
        if (placed.size() == size) {
            EXPECT_FALSE(framed.intersects(c.panel.marginsAdded(QMargins(7, 7, 7, 7))));
        }
    }
}
