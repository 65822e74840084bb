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

bool PressOnReturn::unhandled(QKeyEvent &key)
{
    QPointer<QQuickItem> button = target() ? target()->activeFocusItem() : nullptr;
    if (!plainReturn(key) || !button || button == content() || !pressable(*button))
        return false;
    if (key.type() == QEvent::KeyPress && !key.isAutoRepeat()) {
        // The press and the release at once: a Return held down presses once, and the button is
        // not left down should the focus move before Return comes up.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &press);
        if (button) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(button, &release);
        }
    }
    return true;
}

} // namespace daloro
