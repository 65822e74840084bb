#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Gives the keyboard back to the control that had it before a menu, dialog or popover took it, with
// its ring when the keyboard had brought it there. As a popup closes, Qt Quick (6.4) hands the focus
// to the window's content: in a plain Window that is the window itself, so that a person who opened
// a menu with the keyboard and closed it with Escape would go on from the top of the window; in an
// ApplicationWindow it is the control again, but as a popup's focus, which shows no ring. A popup
// whose choice sends the focus somewhere of its own (a rename field, a question) is left alone.
//
// One per window, given its window. Main thread.
class FocusReturn : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit FocusReturn(QObject *parent = nullptr);
    ~FocusReturn() override;

    [[nodiscard]] QQuickWindow *target() const { return m_window; }
    void setTarget(QQuickWindow *window);

    // The item that has the keyboard in `window` once its open popups have closed: while a menu or
    // other popup has it (the menu a command was chosen from), the control it goes back to, as its
    // window's FocusReturn knows it (none without one); else the item that has it now.
    [[nodiscard]] static QQuickItem *settledFocus(QQuickWindow &window);

Q_SIGNALS:
    void targetChanged();

private Q_SLOTS:
    void popupClosed();

private:
    void focusMoved();
    // The popup `item` belongs to, if it is inside one.
    [[nodiscard]] static QObject *popupOf(QQuickItem *item);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_watch;
    // The last control outside any popup that had the focus, and whether it showed its ring.
    QPointer<QQuickItem> m_last;
    bool m_lastVisual = false;
    // Whether the focus is inside a popup now.
    bool m_inPopup = false;
    QList<QPointer<QObject>> m_watched;
};

} // namespace daloro
