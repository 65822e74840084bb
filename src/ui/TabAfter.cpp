#include "ui/TabAfter.h"

#include <QKeyEvent>

namespace daloro {

namespace {

// The longest way round a window the keyboard is followed before giving up (a chain that never
// comes back).
constexpr int kMostStops = 500;

bool within(const QQuickItem *container, const QQuickItem *item)
{
    return container && item && (item == container || container->isAncestorOf(item));
}

// The stop the focused item belongs to (a list's row has the focus while the list is the stop):
// the one Qt Quick moves on from.
QQuickItem *tabStopOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->activeFocusOnTab())
            return at;
    }
    return nullptr;
}

bool inPopup(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

// The first and last stops inside `container`, in the tree's order; none when it has none shown.
std::pair<QQuickItem *, QQuickItem *> stopsIn(QQuickItem *container)
{
    if (!container || !container->isVisible() || !container->isEnabled())
        return {};
    QQuickItem *first = container->activeFocusOnTab() ? container : container->nextItemInFocusChain(true);
    if (!within(container, first) || !first->activeFocusOnTab())
        return {};
    QQuickItem *last = first;
    for (int i = 0; i < kMostStops; ++i) {
        QQuickItem *next = last->nextItemInFocusChain(true);
        if (!within(container, next) || next == first)
            break;
        last = next;
    }
    return {first, last};
}

} // namespace

TabAfter::TabAfter(QObject *parent)
    : QObject(parent)
{}

TabAfter::~TabAfter()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void TabAfter::setItem(QQuickItem *item)
{
    if (m_item == item)
        return;
    if (m_item)
        QObject::disconnect(m_windowWatch);
    m_item = item;
    if (m_item)
        m_windowWatch = connect(m_item, &QQuickItem::windowChanged, this, &TabAfter::follow);
    follow(m_item ? m_item->window() : nullptr);
    Q_EMIT itemChanged();
}

void TabAfter::setAfter(QQuickItem *after)
{
    if (m_after == after)
        return;
    m_after = after;
    Q_EMIT afterChanged();
}

void TabAfter::follow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

QQuickItem *TabAfter::next(QQuickItem *stop, bool forward) const
{
    const auto [firstMoved, lastMoved] = stopsIn(m_item);
    const auto [firstBefore, lastBefore] = stopsIn(m_after);
    if (!stop || !firstMoved || !firstBefore || inPopup(stop))
        return nullptr;
    const auto moved = [this](const QQuickItem *at) { return within(m_item, at); };
    // The usual neighbour of `from` with the moved stops left out.
    const auto step = [&](QQuickItem *from, bool ahead) {
        QQuickItem *at = from->nextItemInFocusChain(ahead);
        for (int i = 0; i < kMostStops && moved(at) && at != from; ++i)
            at = at->nextItemInFocusChain(ahead);
        return at;
    };
    // The stop that follows the moved ones.
    QQuickItem *following = step(lastBefore, true);
    if (forward) {
        if (moved(stop))
            return stop == lastMoved ? following : nullptr;
        if (stop == lastBefore)
            return firstMoved;
        return moved(stop->nextItemInFocusChain(true)) ? step(stop, true) : nullptr;
    }
    if (moved(stop))
        return stop == firstMoved ? lastBefore : nullptr;
    if (stop == following)
        return lastMoved;
    return moved(stop->nextItemInFocusChain(false)) ? step(stop, false) : nullptr;
}

bool TabAfter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool backtab =
        key.key() == Qt::Key_Backtab || (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
    if (key.key() != Qt::Key_Tab && !backtab)
        return false;
    QQuickItem *to = next(tabStopOf(m_window->activeFocusItem()), !backtab);
    if (!to)
        return false;
    to->forceActiveFocus(backtab ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    event->accept();
    return true;
}

} // namespace daloro
