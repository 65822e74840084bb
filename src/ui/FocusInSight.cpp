#include "ui/FocusInSight.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

namespace daloro {

namespace {

// How far a view must move along one axis to show the span [low, high] of its content: a span
// that fits is brought wholly inside [viewLow, viewHigh]; a longer one is made to fill it. Positive
// moves the content back (the view goes further down or right).
double shift(double low, double high, double viewLow, double viewHigh)
{
    if (high - low <= viewHigh - viewLow) {
        if (low < viewLow)
            return low - viewLow;
        if (high > viewHigh)
            return high - viewHigh;
        return 0;
    }
    if (low > viewLow)
        return low - viewLow;
    if (high < viewHigh)
        return high - viewHigh;
    return 0;
}

double real(const QQuickItem &item, const char *name)
{
    return item.property(name).toDouble();
}

// Moves a Flickable's content along one axis by `by`, within the bounds it scrolls between; only
// where its content is longer than its view.
void scroll(QQuickItem &flick, double by, bool vertical)
{
    if (by == 0)
        return;
    const char *position = vertical ? "contentY" : "contentX";
    const double origin = real(flick, vertical ? "originY" : "originX");
    const double before = real(flick, vertical ? "topMargin" : "leftMargin");
    const double after = real(flick, vertical ? "bottomMargin" : "rightMargin");
    const double length = real(flick, vertical ? "contentHeight" : "contentWidth");
    const double view = vertical ? flick.height() : flick.width();
    if (before + length + after <= view)
        return;
    const double first = origin - before;
    const double last = std::max(first, origin + length + after - view);
    const double now = real(flick, position);
    const double next = std::clamp(now + by, first, last);
    if (next != now)
        flick.setProperty(position, next);
}

// `margin` on each side of [low, high] where the view has room for it.
std::pair<double, double> withMargin(double low, double high, double view)
{
    const double margin = std::clamp((view - (high - low)) / 2, 0.0, FocusInSight::kMargin);
    return {low - margin, high + margin};
}

// Where `item` stands within each scrolling view it is in, and each view's size: what a layout
// change moves and scrolling does not.
QList<qreal> placeIn(const QQuickItem &item)
{
    QList<qreal> place;
    const QRectF whole(0, 0, item.width(), item.height());
    for (QQuickItem *at = item.parentItem(); at; at = at->parentItem()) {
        auto *content =
            at->inherits("QQuickFlickable") ? at->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            continue;
        const QRectF rect = item.mapRectToItem(content, whole);
        place << rect.x() << rect.y() << rect.width() << rect.height() << at->width() << at->height();
    }
    return place;
}

} // namespace

FocusInSight::FocusInSight(QObject *parent)
    : QObject(parent)
{}

FocusInSight::~FocusInSight() = default;

void FocusInSight::setTarget(QQuickWindow *window)
{
    if (m_window == window)
        return;
    keep(nullptr);
    QObject::disconnect(m_watch);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) {
        m_watch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusInSight::focusMoved);
        m_window->installEventFilter(this);
    }
    Q_EMIT targetChanged();
}

bool FocusInSight::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        keep(nullptr);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusInSight::focusMoved()
{
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    if (!item || item == m_window->contentItem() || !item->isVisible() ||
        QGuiApplication::mouseButtons() != Qt::NoButton) {
        keep(nullptr);
        return;
    }
    reveal(*item);
    keep(item);
}

void FocusInSight::keep(QQuickItem *item)
{
    m_kept = item;
    m_keptAt = item ? placeIn(*item) : QList<qreal>();
    // Only views that scroll need watching; a window without one keeps no per-frame work.
    if (m_keptAt.isEmpty()) {
        m_kept = nullptr;
        QObject::disconnect(m_frames);
        m_frames = {};
        return;
    }
    // afterAnimating comes on this thread after the frame's layout (polish) and before it is drawn.
    if (!m_frames && m_window)
        m_frames = connect(m_window, &QQuickWindow::afterAnimating, this, &FocusInSight::laidOut);
}

void FocusInSight::laidOut()
{
    if (!m_kept || !m_kept->isVisible() || !m_window || m_window->activeFocusItem() != m_kept) {
        keep(nullptr);
        return;
    }
    QList<qreal> now = placeIn(*m_kept);
    if (now == m_keptAt)
        return;
    reveal(*m_kept);
    m_keptAt = std::move(now);
}

void FocusInSight::reveal(QQuickItem &item)
{
    // From the innermost view out: each shows the part of the control the view inside it shows.
    const QQuickItem *from = &item;
    QRectF shown(0, 0, item.width(), item.height());
    for (QQuickItem *at = item.parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable") || at->width() <= 0 || at->height() <= 0)
            continue;
        const QRectF inView = from->mapRectToItem(at, shown);
        const auto [top, bottom] = withMargin(inView.top(), inView.bottom(), at->height());
        const auto [left, right] = withMargin(inView.left(), inView.right(), at->width());
        scroll(*at, shift(top, bottom, 0, at->height()), true);
        scroll(*at, shift(left, right, 0, at->width()), false);
        shown = from->mapRectToItem(at, shown).intersected(QRectF(0, 0, at->width(), at->height()));
        if (shown.isEmpty())
            return;
        from = at;
    }
}

} // namespace daloro
