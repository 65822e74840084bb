#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Puts the Tab stops of `item` right after those of `after` in the keyboard's way through the
// window, both ways, taking them out of the place their position in the item tree gives them. For a
// control drawn over a corner of the content (a tab picker over a page's first row) or laid out in
// another column than the row it heads (the toolbar of a list's column beside the page's own), whose
// place in the tree cannot follow the reading order. While either has no stop shown (hidden,
// disabled, nothing focusable), the keyboard goes its usual way.
//
// Main thread. Put one beside the two items; it follows `item`'s window.
class TabAfter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QQuickItem *after READ after WRITE setAfter NOTIFY afterChanged)

public:
    explicit TabAfter(QObject *parent = nullptr);
    ~TabAfter() override;

    [[nodiscard]] QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    [[nodiscard]] QQuickItem *after() const { return m_after; }
    void setAfter(QQuickItem *after);

    // The stop Tab (forward) or Shift+Tab goes to from `stop` in this order; none where it goes the
    // usual way.
    [[nodiscard]] QQuickItem *next(QQuickItem *stop, bool forward) const;

Q_SIGNALS:
    void itemChanged();
    void afterChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QQuickWindow *window);

    QPointer<QQuickItem> m_item;
    QPointer<QQuickItem> m_after;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowWatch;
};

} // namespace daloro
