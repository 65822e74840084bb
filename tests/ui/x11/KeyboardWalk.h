#pragma once

#include "support/Wait.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace daloro::test {

// The keyboard's way through a window, as a person's Tab and Shift+Tab go, on a window that is in
// front (the keys go to the window with the focus, which needs the window manager).

// The stop of the keyboard's walk that `item` belongs to: the item Tab came to (a list's row has the
// focus while the list is the stop).
inline QQuickItem *stopOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->activeFocusOnTab())
            return at;
    }
    return item;
}

// A stop's name: the objectName of the stop the focused item belongs to, or of its nearest named
// parent.
inline QString stopName(QQuickItem *item)
{
    for (const QQuickItem *at = stopOf(item); at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            return at->objectName();
    }
    return item ? QString::fromLatin1(item->metaObject()->className()) : QStringLiteral("(none)");
}

// How opaque an item is drawn, its parents' opacity taken in.
inline qreal drawnOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        opacity *= at->opacity();
    return opacity;
}

// The focus ring shown in `item` (it, or an item inside it, named "focusRing", visible, drawn and
// not faded out), or none.
inline QQuickItem *shownRing(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (item->objectName() == QLatin1String("focusRing") && item->isVisible() && item->width() > 0 &&
        item->height() > 0 && drawnOpacity(item) > 0.5)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *ring = shownRing(child))
            return ring;
    }
    return nullptr;
}

// Whether the focus shows where it is: a text field by its caret, any other stop by its ring.
inline bool focusShows(QQuickItem *item)
{
    if (!item)
        return false;
    if (item->property("cursorVisible").isValid())
        return item->property("cursorVisible").toBool();
    return shownRing(stopOf(item)) != nullptr;
}

// Whether `item` is in sight: in every scrolling view it stands in (a page, a list), as much of it
// shows as the view can hold (all of it when it fits), and the window shows that part.
inline bool inSight(QQuickItem *item)
{
    if (!item || item->width() <= 0 || item->height() <= 0)
        return true;
    // Half a pixel for rounding.
    const auto covers = [](const QRectF &part, const QRectF &whole, const QRectF &view) {
        return part.width() + 0.5 >= std::min(whole.width(), view.width()) &&
               part.height() + 0.5 >= std::min(whole.height(), view.height());
    };
    const QQuickItem *from = item;
    QRectF shown(0, 0, item->width(), item->height());
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        const QRectF rect = from->mapRectToItem(at, shown);
        const QRectF view(0, 0, at->width(), at->height());
        const QRectF part = rect.intersected(view);
        if (!covers(part, rect, view))
            return false;
        shown = part;
        from = at;
    }
    const QRectF rect = from->mapRectToScene(shown);
    const QRectF window(0, 0, item->window()->width(), item->window()->height());
    return covers(rect.intersected(window), rect, window);
}

// Where `item` stands, for a check's message: its rectangle in each scrolling view it stands in
// and in the window, with each view's size and scroll position.
inline std::string whereIs(QQuickItem *item)
{
    if (!item || !item->window())
        return "(nowhere)";
    QString where;
    const auto rect = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        where += QStringLiteral("in %1 (%2x%3 at %4, content %5 high): %6; ")
                     .arg(at->objectName().isEmpty() ? QStringLiteral("a view") : at->objectName())
                     .arg(at->width())
                     .arg(at->height())
                     .arg(at->property("contentY").toDouble())
                     .arg(at->property("contentHeight").toDouble())
                     .arg(rect(item->mapRectToItem(at, QRectF(0, 0, item->width(), item->height()))));
    }
    where += QStringLiteral("in the %1x%2 window: %3")
                 .arg(item->window()->width())
                 .arg(item->window()->height())
                 .arg(rect(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))));
    return where.toStdString();
}

// Presses Tab (or Shift+Tab) in the window; the item that has the focus then.
inline QQuickItem *tabOnce(QQuickWindow &window, bool forward = true)
{
    if (forward)
        QTest::keyClick(&window, Qt::Key_Tab);
    else
        QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    return window.activeFocusItem();
}

// A list of stops as one line, for a check's message.
inline std::string names(const QStringList &stops)
{
    return stops.join(QStringLiteral(", ")).toStdString();
}

struct Walk
{
    // The stops' names in the order the keyboard came to them.
    QStringList stops;
    // The stops where the focus did not show.
    QStringList unseen;
    // The stops the keyboard came to out of sight (below a page's visible part, outside the window).
    QStringList outOfSight;
};

// Tabs from where the focus is once round the window: the stops from the first one reached until
// the keyboard comes back to it (a walk that does not come back within `most` fails the test).
inline Walk walk(QQuickWindow &window, bool forward = true, int most = 60)
{
    Walk walked;
    QQuickItem *first = nullptr;
    for (int i = 0; i < most; ++i) {
        QQuickItem *at = tabOnce(window, forward);
        if (!at) {
            ADD_FAILURE() << "the focus left the window after " << walked.stops.join(u',').toStdString();
            return walked;
        }
        if (stopOf(at) == first)
            return walked;
        if (!first)
            first = stopOf(at);
        walked.stops.append(stopName(at));
        if (!focusShows(at))
            walked.unseen.append(stopName(at));
        if (!inSight(stopOf(at))) {
            walked.outOfSight.append(stopName(at));
            ADD_FAILURE() << stopName(at).toStdString() << " out of sight: " << whereIs(stopOf(at));
        }
    }
    ADD_FAILURE() << "no way back after " << walked.stops.join(u',').toStdString();
    return walked;
}

// Walks once round the window and checks the walk: its stops in order, written as one line
// ("a, b, c"), each showing its focus, in sight.
inline void expectWalk(QQuickWindow &window, const char *order, bool forward = true)
{
    const Walk walked = walk(window, forward);
    EXPECT_EQ(names(walked.stops), order);
    EXPECT_EQ(names(walked.unseen), "") << "stops that show no focus";
    EXPECT_EQ(names(walked.outOfSight), "") << "stops out of sight";
}

// Tabs until the focus is on the stop named `name`; whether it got there.
inline bool tabTo(QQuickWindow &window, const QString &name, bool forward = true, int most = 60)
{
    for (int i = 0; i < most; ++i) {
        if (stopName(tabOnce(window, forward)) == name)
            return true;
    }
    return false;
}

} // namespace daloro::test
