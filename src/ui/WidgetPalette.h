#pragma once

#include "ui/ThemeColor.h"

#include <QPalette>

namespace daloro {

// The palette of Qt's own widgets in the program's light or dark look: the file dialog and the
// message boxes that stand in where the desktop offers no dialog of its own, which would otherwise
// take the desktop's palette (light, under a dark program). The colours are the views' own (the
// window, control and text backgrounds, the text, the accent as the selection), opaque, so that any
// widget style draws them as it draws a palette of the desktop's.
[[nodiscard]] QPalette widgetPalette(ThemeColor::Appearance look);

} // namespace daloro
