#include "ui/PressOnReturn.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace daloro {

namespace {

// Return or Enter alone (the keypad's Enter carries the keypad modifier).
bool plainReturn(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool pressable(const QQuickItem &item)
{
    return item.isEnabled() && item.hasActiveFocus() && item.metaObject()->indexOfSignal("clicked()") >= 0;
}

} // namespace

PressOnReturn::PressOnReturn(QObject *parent)
    : QObject(parent)
{}

PressOnReturn::~PressOnReturn()
{
    if (m_target)
        m_target->removeEventFilter(this);
}

void PressOnReturn::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (m_target)
        m_target->installEventFilter(this);
    Q_EMIT targetChanged();
}

bool PressOnReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target || !m_target)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (!plainReturn(key) || !pressable(*m_target))
        return false;
    // The focused button's Return: no shortcut of the window takes it first.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress && !key.isAutoRepeat()) {
        // The press and the release at once: a Return held down presses once, and the button is
        // not left down should the focus move before Return comes up.
        QPointer<QQuickItem> target = m_target;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(target, &press);
        if (target) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(target, &release);
        }
    }
    event->accept();
    return true;
}

} // namespace daloro
