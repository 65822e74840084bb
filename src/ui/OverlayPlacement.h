#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

namespace daloro::overlay {

// The subtitle panel never gets smaller than this.
inline constexpr QSize kMinimumSize{460, 120};
// Used when no screen is known.
inline constexpr QRect kFallbackScreen{0, 0, 1440, 900};

// Where the panel first appears on a screen's available area (y grows downwards): 260 px high,
// at most 960 px wide and 40 px clear of each side, centred, its bottom 60 px above the bottom.
[[nodiscard]] QRect initialFrame(const QRect &available);

// A saved frame made to fit the screens attached now: on the screen it overlaps most (else the
// first one, where it starts from its initial frame), no larger than that screen's available area
// and no smaller than the minimum size, moved wholly inside it.
[[nodiscard]] QRect restoredFrame(const std::optional<QRect> &saved, const QList<QRect> &screens);

// How far above the panel's top edge a window placed clear of it ends.
inline constexpr int kClearance = 8;

// Where a window of `size` first goes on `available` so that its frame (`frame` around it) ends
// above a panel standing at `panel`: centred across the area and in the room above the panel, and
// shorter where that room needs it, though never narrower or shorter than `minimum` (it then covers
// the panel in part). The window's own rectangle, without the frame.
[[nodiscard]] QRect clearAbove(const QRect &available, const QRect &panel, QSize size, QSize minimum,
                               const QMargins &frame);

// Where a window of `size` (its frame `frame` around it) goes on `available` so that it stands clear
// of a panel at `panel`: in the first of the rooms above, below, left and right of the panel that
// holds it whole, centred there; where none does, in the higher of the rooms above and below,
// shorter as that room needs, though never shorter than `minimum` (it then covers the panel in
// part). Never wider than the area. The window's own rectangle, without the frame.
[[nodiscard]] QRect clearOf(const QRect &available, const QRect &panel, QSize size, QSize minimum,
                            const QMargins &frame);

} // namespace daloro::overlay
