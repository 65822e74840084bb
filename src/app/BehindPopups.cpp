/*
 * Calls back when a visible item in another window's Qt Quick overlay overlaps the notice's frame.
 * The constructor hooks the windows that exist then, and every change of focus window looks for
 * new ones. Child changes in a hooked window's overlay queue a check on the event loop, which
 * compares rectangles in global coordinates as they stand at that moment.
 */
#include "app/BehindPopups.h"

#include <QGuiApplication>
#include <QQuickItem>

namespace daloro {

namespace {

// The item Qt Quick draws a window's popups in, made with the window's first popup; none before.
QQuickItem *overlayOf(QQuickWindow &window)
{
    // None either while the window is being destroyed.
    const QQuickItem *content = window.contentItem();
    if (!content)
        return nullptr;
    const QList<QQuickItem *> children = content->childItems();
    for (QQuickItem *child : children) {
        // Matched by class name because the overlay's type is private to Qt Quick's controls.
        if (child->inherits("QQuickOverlay"))
            return child;
    }
    return nullptr;
}

} // namespace

BehindPopups::BehindPopups(QQuickWindow &notice, std::function<void()> goBehind)
    : QObject(&notice)
    , m_notice(notice)
    , m_goBehind(std::move(goBehind))
{
    watchWindows();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &BehindPopups::watchWindows);
}

void BehindPopups::watchWindows()
{
    // Entries whose window was destroyed have turned null.
    m_watched.removeAll(nullptr);
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        // A window hooked twice would queue two checks for each change.
        if (quick && quick != &m_notice && !m_watched.contains(quick))
            watch(*quick);
    }
}

void BehindPopups::watch(QQuickWindow &window)
{
    m_watched.append(&window);
    const QPointer<QQuickWindow> watched(&window);
    const auto watchOverlay = [this, watched](QQuickItem *overlay) {
        // The first signal covers popups added or removed, the second those shown or hidden while
        // staying children.
        for (auto signal : {&QQuickItem::childrenChanged, &QQuickItem::visibleChildrenChanged})
            connect(overlay, signal, this, [this, watched] { popupsChanged(watched); });
    };
    if (QQuickItem *overlay = overlayOf(window)) {
        watchOverlay(overlay);
        return;
    }
    // The overlay comes with the window's first popup.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(window.contentItem(), &QQuickItem::childrenChanged, this,
                       [this, watched, waiting, watchOverlay] {
                           QQuickItem *overlay = watched ? overlayOf(*watched) : nullptr;
                           if (!overlay)
                               return;
                           // Later changes to the content item's children would otherwise connect
                           // the same overlay again.
                           disconnect(*waiting);
                           watchOverlay(overlay);
                           popupsChanged(watched);
                       });
}

void BehindPopups::popupsChanged(QQuickWindow *window)
{
    // A popup is placed as it opens, and may be placed again in the same turn.
    QMetaObject::invokeMethod(
        this, [this, shown = QPointer<QQuickWindow>(window)] { check(shown); }, Qt::QueuedConnection);
}

void BehindPopups::check(QQuickWindow *window)
{
    // The check runs queued, so either window may have been hidden since, and the popup's window
    // destroyed.
    if (!window || !window->isVisible() || !m_notice.isVisible())
        return;
    QQuickItem *overlay = overlayOf(*window);
    if (!overlay)
        return;
    const QRect notice = m_notice.frameGeometry();
    const QList<QQuickItem *> popups = overlay->childItems();
    for (const QQuickItem *popup : popups) {
        if (!popup->isVisible() || popup->width() <= 0 || popup->height() <= 0)
            continue;
        // Rounds outward to whole pixels: edges at 10.4 and 20.2 become 10 and 21, so a partly
        // covered pixel counts.
        const QRect shown = QRectF(popup->mapToGlobal(QPointF(0, 0)),
                                   popup->mapToGlobal(QPointF(popup->width(), popup->height())))
                                .toAlignedRect();
        if (shown.intersects(notice)) {
            m_goBehind();
            return;
        }
    }
}

} // namespace daloro
