#include "app/PanelCover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace daloro {

namespace {

constexpr char kProperty[] = "panelCover";

} // namespace

PanelCover::PanelCover(QWindow &window, std::function<QWindow *()> panel)
    : QObject(&window)
    , m_window(window)
    , m_panel(std::move(panel))
{
    // The panel may come later than the window (listening starts): its moves and shows are heard
    // from the application, as are the window's own.
    qGuiApp->installEventFilter(this);
    update();
}

PanelCover::~PanelCover()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

int PanelCover::covered(const QRect &window, const QRect &panel)
{
    // A panel over the window's top, or beside it, leaves nothing for the content to end above.
    if (!window.intersects(panel) || panel.top() <= window.top())
        return 0;
    return std::min(window.bottom() + 1 - panel.top(), window.height() / 2);
}

bool PanelCover::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
        // After the event: a window being hidden may still read as visible within it.
        if ((watched == &m_window || (m_panel && watched == m_panel())) && !std::exchange(m_pending, true))
            QMetaObject::invokeMethod(this, &PanelCover::update, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

void PanelCover::update()
{
    m_pending = false;
    const QWindow *panel = m_panel ? m_panel() : nullptr;
    const bool above = panel && panel->isVisible() && panel->flags().testFlag(Qt::WindowStaysOnTopHint);
    const int cover = above ? covered(m_window.geometry(), panel->frameGeometry()) : 0;
    if (m_window.property(kProperty).toInt() != cover)
        m_window.setProperty(kProperty, cover);
}

} // namespace daloro
