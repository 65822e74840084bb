#include "app/QuietWindow.h"

#include "app/WindowPresentation.h"
#include "platform/X11Windowing.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>

namespace daloro {

namespace {

// Whether a window of the program has the keyboard: the person is using the program.
bool programInUse()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

QuietWindow::QuietWindow(QQuickWindow &window)
    : QObject(&window)
    , m_window(window)
{
    // Above the program's windows while the person uses the program: placed and raised as any
    // window of the program, the window manager would map it below the window that has the keyboard.
    keepAbove(programInUse());
    takeKeys(false);
    window.installEventFilter(this);
    connect(&window, &QWindow::activeChanged, this, [this] {
        if (!m_window.isActive())
            takeKeys(false);
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { keepAbove(state == Qt::ApplicationActive); });
}

void QuietWindow::showQuietly()
{
    if (!m_window.isActive())
        takeKeys(false);
    // While another program is in use the window comes up below its windows, and above the
    // program's own once the person is back.
    daloro::showQuietly(m_window, programInUse());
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

void QuietWindow::keepAbove(bool above)
{
    if (m_window.flags().testFlag(Qt::WindowStaysOnTopHint) == above)
        return;
    m_window.setFlag(Qt::WindowStaysOnTopHint, above);
    // Let out of the layer above, the window manager stacks it on top of the other windows, over the
    // program the person went to: it goes to the bottom instead, until they come back.
    if (!above && m_window.isVisible())
        m_window.lower();
}

} // namespace daloro
