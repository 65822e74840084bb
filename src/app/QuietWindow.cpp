#include "app/QuietWindow.h"

#include "app/WindowPresentation.h"
#include "platform/X11Windowing.h"

#include <QEvent>
#include <QQuickWindow>

namespace daloro {

QuietWindow::QuietWindow(QQuickWindow &window)
    : QObject(&window)
    , m_window(window)
{
    // Above the program's windows: placed and raised as any window of the program, the window
    // manager would map it below the window that has the keyboard.
    window.setFlag(Qt::WindowStaysOnTopHint);
    takeKeys(false);
    window.installEventFilter(this);
    connect(&window, &QWindow::activeChanged, this, [this] {
        if (!m_window.isActive())
            takeKeys(false);
    });
}

void QuietWindow::showQuietly()
{
    if (!m_window.isActive())
        takeKeys(false);
    daloro::showQuietly(m_window);
}

void QuietWindow::present()
{
    takeKeys(true);
    daloro::present(m_window);
}

bool QuietWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A click turns the person to it: the keys follow, for Escape and Return.
    if (watched == &m_window && event->type() == QEvent::MouseButtonPress &&
        m_window.flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        takeKeys(true);
        m_window.requestActivate();
    }
    return false;
}

void QuietWindow::takeKeys(bool take)
{
    if (m_window.flags().testFlag(Qt::WindowDoesNotAcceptFocus) == !take)
        return;
    x11::acceptFocus(m_window, take);
}

} // namespace daloro
