#pragma once

class QColor;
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

// Whether the window manager may give `window` the keyboard by itself, as it looks for a window to
// hand the keys to (when the window that had them closes, for one). Qt marks a window that takes no
// focus with the input hint alone and still offers WM_TAKE_FOCUS, which a window manager takes for
// leave to focus it: it then hands the keys to a window that refuses them, and they go nowhere.
// Without it (ICCCM's "no input" model) the window manager passes over the window. Sets Qt's
// WindowDoesNotAcceptFocus to match (the input hint, and no activation from the program).
void acceptFocus(QWindow &window, bool accept);

// Makes `colour` the window's background, which the X server paints wherever the window shows and
// its program has drawn nothing yet (from the moment it is mapped until its first frame, and in
// what a resize adds): Qt leaves windows without one, so that until then the window shows whatever
// lay there (black, on most servers). A colour that is not opaque leaves the window without one
// (as Qt made it: a translucent window shows what lies behind it).
void setBackground(QWindow &window, const QColor &colour);

} // namespace x11
} // namespace daloro
