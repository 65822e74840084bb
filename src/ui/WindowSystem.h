#pragma once

#include <functional>

class QWindow;

namespace daloro {

// What the views need of the desktop's window system beyond Qt: whether a compositing manager runs
// (translucent windows are drawn as such only then) and putting a window on every virtual desktop.
// The program fills these in from the platform library (X11); empty members mean "no compositor"
// and "nothing to do".
struct WindowSystem
{
    std::function<bool()> hasCompositor;
    // Called after the window is shown.
    std::function<void(QWindow &)> showOnAllDesktops;
};

} // namespace daloro
