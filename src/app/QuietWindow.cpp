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
    takeKeys(false);
    window.installEventFilter(this);
    connect(&window, &QWindow::activeChanged, this, [this] {
        if (!m_window.isActive()) {
            m_arriving = false;
            takeKeys(false);
        } else if (!std::exchange(m_arriving, false)) {
            Q_EMIT turnedTo();
        }
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive || !std::exchange(m_awaitingProgram, false))
            return;
        if (m_window.isVisible())
            daloro::showQuietly(m_window);
    });
}

void QuietWindow::showQuietly()
{
    if (!m_window.isActive())
        takeKeys(false);
    // While another program is in use the window comes up below its windows, and in front of the
    // program's own once the person is back. Mapped without the keys, the window manager would
    // stack it below the window that has them: it is raised once shown.
    const bool inUse = programInUse();
    m_awaitingProgram = !inUse;
    daloro::showQuietly(m_window, inUse);
}

void QuietWindow::present()
{
    m_awaitingProgram = false;
    m_arriving = !m_window.isActive();
    takeKeys(true);
    daloro::present(m_window);
}

void QuietWindow::sendBehind()
{
    m_awaitingProgram = false;
    m_window.lower();
}

bool QuietWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A click turns the person to it: the keys follow, for Escape and Return.
    if (watched == &m_window && event->type() == QEvent::MouseButtonPress) {
        Q_EMIT turnedTo();
        if (m_window.flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            takeKeys(true);
            m_window.requestActivate();
        }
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
