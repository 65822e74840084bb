#pragma once

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace daloro {

// Shows a window and brings it to the front. Main thread.
inline void present(QQuickWindow &window)
{
    window.show();
    window.raise();
    window.requestActivate();
}

// Places a window in the middle of the primary screen's free area; the window manager keeps it where
// the user moves it from there. Main thread.
inline void centreOnScreen(QQuickWindow &window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.setPosition(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

} // namespace daloro
