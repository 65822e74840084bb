/*
 * Watches one window's content item through an event filter and lets the subclass's unhandled()
 * decide which key events are consumed there.
 */
#include "ui/ContentKeys.h"

namespace daloro {

ContentKeys::ContentKeys(QObject *parent)
    : QObject(parent)
{}

ContentKeys::~ContentKeys()
{
    if (m_content)
        m_content->removeEventFilter(this);
}

void ContentKeys::setTarget(QQuickWindow *window)
{
    if (m_window == window)
        return;
    // The filter moves with the target, so the old content item must lose it before m_content is
    // overwritten.
    if (m_content)
        m_content->removeEventFilter(this);
    m_window = window;
    m_content = window ? window->contentItem() : nullptr;
    if (m_content)
        m_content->installEventFilter(this);
    Q_EMIT targetChanged();
}

bool ContentKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content || !m_window ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    if (!unhandled(static_cast<QKeyEvent &>(*event)))
        return false;
    event->accept();
    return true;
}

} // namespace daloro
