#pragma once

class QWindow;

namespace daloro {

// The X11 side of the views' window handling (see ui/WindowSystem.h), over the connection the xcb
// platform plugin holds. On another platform (Wayland without XWayland, offscreen) each answers
// "no compositor" and does nothing.
namespace x11 {

// Whether a compositing manager owns the screen's _NET_WM_CM_Sn selection.
[[nodiscard]] bool hasCompositor();

// Asks the window manager to show a mapped window on every virtual desktop (_NET_WM_DESKTOP
// 0xFFFFFFFF and _NET_WM_STATE_STICKY, as EWMH client messages).
void showOnAllDesktops(QWindow &window);

} // namespace x11
} // namespace daloro
