#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>

class QQuickItem;

namespace daloro {

// Keeps the program's menus, drop-down lists, dialogs and tooltips in sight over a window of the
// program's own that stands over its other windows (the update notice): Qt Quick draws them inside
// their window, in its overlay, so a notice in front of the window would cover them. When one shows
// in another window of the program where it meets the notice, `goBehind` is called (the notice goes
// behind, as when the person clicks that window): opened with the keyboard or shown by the pointer,
// it is never under the notice.
//
// One per notice window, a child of it. Main thread.
class BehindPopups : public QObject
{
    Q_OBJECT

public:
    BehindPopups(QQuickWindow &notice, std::function<void()> goBehind);

private:
    // Watches the overlays of the program's windows shown now (new ones as they get the keyboard).
    void watchWindows();
    void watch(QQuickWindow &window);
    // Looks, once what changed has been laid out, whether a popup of `window` meets the notice.
    void popupsChanged(QQuickWindow *window);
    void check(QQuickWindow *window);

    QQuickWindow &m_notice;
    std::function<void()> m_goBehind;
    QList<QPointer<QQuickWindow>> m_watched;
};

} // namespace daloro
