#include "ui/PressOnReturn.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace daloro {

namespace {

// Return or Enter alone (the keypad's Enter carries the keypad modifier).
bool plainReturn(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A button: it has a `clicked` signal and takes no text.
bool pressable(const QQuickItem &item)
{
    return item.isEnabled() && item.isVisible() && item.metaObject()->indexOfSignal("clicked()") >= 0 &&
           !(item.flags() & QQuickItem::ItemAcceptsInputMethod);
}

} // namespace

PressOnReturn::PressOnReturn(QObject *parent)
    : QObject(parent)
{}

PressOnReturn::~PressOnReturn()
{
    if (m_content)
        m_content->removeEventFilter(this);
}

void PressOnReturn::setTarget(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_content)
        m_content->removeEventFilter(this);
    m_window = window;
    m_content = window ? window->contentItem() : nullptr;
    if (m_content)
        m_content->installEventFilter(this);
    Q_EMIT targetChanged();
}

bool PressOnReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content || !m_window ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    QPointer<QQuickItem> button = m_window->activeFocusItem();
    if (!plainReturn(key) || !button || button == m_content || !pressable(*button))
        return false;
    if (event->type() == QEvent::KeyPress && !key.isAutoRepeat()) {
        // The press and the release at once: a Return held down presses once, and the button is
        // not left down should the focus move before Return comes up.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &press);
        if (button) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(button, &release);
        }
    }
    event->accept();
    return true;
}

} // namespace daloro
