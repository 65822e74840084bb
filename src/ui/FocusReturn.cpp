#include "ui/FocusReturn.h"

namespace daloro {

namespace {

// Whether the item shows its ring now: a control from the keyboard, or an item of ours that
// draws its own while it has the focus (a list, a stepper).
bool shownFromKeyboard(const QQuickItem &item)
{
    const QVariant visual = item.property("visualFocus");
    return visual.isValid() ? visual.toBool() : true;
}

} // namespace

FocusReturn::FocusReturn(QObject *parent)
    : QObject(parent)
{}

FocusReturn::~FocusReturn() = default;

void FocusReturn::setTarget(QQuickWindow *window)
{
    if (m_window == window)
        return;
    QObject::disconnect(m_watch);
    m_window = window;
    m_last = nullptr;
    m_inPopup = false;
    if (m_window)
        m_watch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusReturn::focusMoved);
    Q_EMIT targetChanged();
}

QQuickItem *FocusReturn::settledFocus(QQuickWindow &window)
{
    QQuickItem *focused = window.activeFocusItem();
    if (!focused || !popupOf(focused))
        return focused;
    for (const FocusReturn *watching : window.findChildren<FocusReturn *>()) {
        if (watching->m_window == &window && watching->m_inPopup)
            return watching->m_last && watching->m_last->window() == &window ? watching->m_last.data()
                                                                             : nullptr;
    }
    return nullptr;
}

QObject *FocusReturn::popupOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem"))
            return at->parent();
    }
    return nullptr;
}

void FocusReturn::focusMoved()
{
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    if (!item)
        return;
    if (QObject *popup = popupOf(item)) {
        m_inPopup = true;
        m_watched.removeAll(nullptr);
        if (!m_watched.contains(popup) && popup->metaObject()->indexOfSignal("closed()") >= 0) {
            m_watched.append(popup);
            connect(popup, SIGNAL(closed()), this, SLOT(popupClosed()));
        }
        return;
    }
    // Where the focus lands as a popup closes is judged when the popup says it closed.
    if (m_inPopup || item == m_window->contentItem())
        return;
    m_last = item;
    m_lastVisual = shownFromKeyboard(*item);
}

void FocusReturn::popupClosed()
{
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    // Another popup has it (a question asked from a menu).
    if (item && popupOf(item))
        return;
    m_inPopup = false;
    if (!m_last || m_last->window() != m_window || !m_last->isVisible() || !m_last->isEnabled()) {
        focusMoved();
        return;
    }
    // Qt Quick gave the focus back to the control, as a popup's: a control that showed its ring
    // shows it again.
    if (item == m_last) {
        if (m_lastVisual && !shownFromKeyboard(*item) && item->property("focusReason").isValid())
            item->setProperty("focusReason", int(Qt::TabFocusReason));
        return;
    }
    // It went to the window itself: back to the control.
    if (!item || item == m_window->contentItem()) {
        m_last->forceActiveFocus(m_lastVisual ? Qt::TabFocusReason : Qt::OtherFocusReason);
        return;
    }
    // The popup's choice sent it somewhere of its own.
    focusMoved();
}

} // namespace daloro
