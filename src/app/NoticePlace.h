#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace daloro {

// Where a notice of the program's own goes so that it hides nothing the person is using: never
// over the window they are in (`inUse`, its frame; none when no window of the program has the
// keyboard), whose fields they may be typing in. In order: the top of the screen's free area,
// centred, where that is clear of the window; else beside the window, right then left, level with
// its top; else, the window filling the screen, its top right-hand corner, where a window's content
// rarely begins. `notice` is the notice's frame (its window and the window manager's frame around
// it); the answer is that frame's top left corner, inside `available` wherever the notice fits.
[[nodiscard]] QPoint noticePlace(const QRect &available, const QSize &notice,
                                 const std::optional<QRect> &inUse);

} // namespace daloro
