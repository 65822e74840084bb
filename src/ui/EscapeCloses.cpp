#include "ui/EscapeCloses.h"

namespace daloro {

bool EscapeCloses::popupShown(const QQuickWindow &window)
{
    // The popups' items stand on the window's overlay, a child of its content item, while they show;
    // each is a child of its popup. A tooltip is not one the key is for: it shows while the pointer
    // rests on a control, takes no key, and goes with the window.
    for (const QQuickItem *layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (const QQuickItem *item : layer->childItems()) {
            if (item->inherits("QQuickPopupItem") && item->isVisible() &&
                !(item->parent() && item->parent()->inherits("QQuickToolTip")))
                return true;
        }
    }
    return false;
}

bool EscapeCloses::unhandled(QKeyEvent &key)
{
    if (key.type() != QEvent::KeyPress || key.key() != Qt::Key_Escape || key.modifiers() != Qt::NoModifier ||
        !target() || popupShown(*target()))
        return false;
    target()->close();
    return true;
}

} // namespace daloro
