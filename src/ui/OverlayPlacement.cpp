/*
 * Computes window rectangles from screen areas alone, touching no window. One pair of functions
 * gives the panel its default or restored frame; the other places a second window clear of the
 * panel. The latter take sizes without the window's frame margins, reckon with the margins while
 * placing, and return the rectangle inside them.
 */
#include "ui/OverlayPlacement.h"

#include <algorithm>

namespace daloro::overlay {

QRect initialFrame(const QRect &available)
{
    // Centred, 60 px above the bottom edge. An area of 1920 by 1040 at the origin gives 960 by 260
    // at (480, 720); one 1000 wide gives a width of 920 with 40 at each side.
    const int width = std::min(available.width() - 80, 960);
    const int height = 260;
    const int x = available.x() + available.width() / 2 - width / 2;
    const int y = available.y() + available.height() - 60 - height;
    return {x, y, width, height};
}

QRect restoredFrame(const std::optional<QRect> &saved, const QList<QRect> &screens)
{
    const QList<QRect> areas = screens.isEmpty() ? QList<QRect>{kFallbackScreen} : screens;
    if (!saved || !saved->isValid())
        return initialFrame(areas.first());

    // The screen sharing the largest area with the saved frame wins, the earlier one on a tie. If
    // none overlaps, as when a monitor was unplugged, best stays null and the default frame is
    // used.
    const QRect *best = nullptr;
    qint64 bestOverlap = 0;
    for (const QRect &area : areas) {
        const QRect overlap = area.intersected(*saved);
        const qint64 size = overlap.isValid() ? qint64(overlap.width()) * overlap.height() : 0;
        if (size > bestOverlap) {
            best = &area;
            bestOverlap = size;
        }
    }
    if (!best)
        return initialFrame(areas.first());

    const QRect &area = *best;
    const int width = std::max(std::min(saved->width(), area.width()), kMinimumSize.width());
    const int height = std::max(std::min(saved->height(), area.height()), kMinimumSize.height());
    // Moves the frame fully onto the area: on 1920 by 1080 at the origin, a saved 960 by 260 at
    // (1700, 900) lands at (960, 820). The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires, when the minimum size exceeds the area.
    const int x =
        std::clamp(saved->x(), area.left(), std::max(area.left(), area.left() + area.width() - width));
    const int y =
        std::clamp(saved->y(), area.top(), std::max(area.top(), area.top() + area.height() - height));
    return {x, y, width, height};
}

QRect clearAbove(const QRect &available, const QRect &panel, QSize size, QSize minimum, const QMargins &frame)
{
    const int across = frame.left() + frame.right();
    const int down = frame.top() + frame.bottom();
    const int width = std::max(std::min(size.width(), available.width() - across), minimum.width());
    // The height left above the panel once the clearance is taken off. With room 700, height 500
    // and margins of 30, the frame starts 85 below the top; when even the minimum does not fit, it
    // starts at the top and reaches past the room.
    const int room = panel.top() - kClearance - available.top();
    const int height = std::max(std::min(size.height(), room - down), minimum.height());
    const int frameLeft = available.left() + (available.width() - (width + across)) / 2;
    const int frameTop = available.top() + std::max(0, (room - (height + down)) / 2);
    return {frameLeft + frame.left(), frameTop + frame.top(), width, height};
}

QRect clearOf(const QRect &available, const QRect &panel, QSize size, QSize minimum, const QMargins &frame)
{
    const int across = frame.left() + frame.right();
    const int down = frame.top() + frame.bottom();
    const int width = std::max(std::min(size.width(), available.width() - across), minimum.width());
    const int height = std::max(std::min(size.height(), available.height() - down), minimum.height());
    // Above, below, left and right, in order of preference. QRect corners are inclusive, hence the
    // 1s.
    const QRect rooms[] = {
        QRect(available.topLeft(), QPoint(available.right(), panel.top() - kClearance - 1)),
        QRect(QPoint(available.left(), panel.bottom() + 1 + kClearance), available.bottomRight()),
        QRect(available.topLeft(), QPoint(panel.left() - kClearance - 1, available.bottom())),
        QRect(QPoint(panel.right() + 1 + kClearance, available.top()), available.bottomRight()),
    };
    const auto centredIn = [&](const QRect &room, int shownHeight) {
        const int frameLeft = room.left() + (room.width() - (width + across)) / 2;
        // The clamp keeps a frame taller than its room on the screen, at the cost of the
        // clearance.
        const int frameTop =
            std::clamp(room.top() + (room.height() - (shownHeight + down)) / 2, available.top(),
                       std::max(available.top(), available.bottom() + 1 - (shownHeight + down)));
        return QRect(frameLeft + frame.left(), frameTop + frame.top(), width, shownHeight);
    };
    for (const QRect &room : rooms) {
        if (room.width() >= width + across && room.height() >= height + down)
            return centredIn(room, height);
    }
    // No side fits the full size: the taller of above and below is used, above on a tie, with the
    // height shrunk to it but not under the minimum.
    const QRect room = rooms[0].height() >= rooms[1].height() ? rooms[0] : rooms[1];
    return centredIn(QRect(available.left(), room.top(), available.width(), room.height()),
                     std::max(std::min(height, room.height() - down), minimum.height()));
}

} // namespace daloro::overlay
