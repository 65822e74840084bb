#pragma once

#include "ui/FocusReturn.h"

#include <QGuiApplication>
#include <QQuickItem>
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

// Shows a window in front without taking the keyboard: whatever has the keys (a field of this
// program or another program's window) keeps them, and a click on the window gives it them. On X11
// the window manager is told that no user action asked for it (user time 0). Not `inFront`: below
// the other windows, those of the program in use. Main thread.
inline void showQuietly(QQuickWindow &window, bool inFront = true)
{
    window.setProperty("_q_showWithoutActivating", true);
    window.show();
    if (inFront)
        window.raise();
    else
        window.lower();
    window.setProperty("_q_showWithoutActivating", false);
}

// Whether a text field of this program has the keyboard: what the person types goes there. While a
// menu of the window has it (the one a command was just chosen from), the field it goes back to as
// the menu closes counts. Main thread.
inline bool typingInField()
{
    auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    const QQuickItem *item = window ? FocusReturn::settledFocus(*window) : nullptr;
    return item && item->flags().testFlag(QQuickItem::ItemAcceptsInputMethod);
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
