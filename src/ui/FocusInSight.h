#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Scrolls the control that takes the keyboard into sight: every scrolling view it stands in (a
// settings page, the setup sheet, a summary, a list) moves as little as it must to show the control
// whole, with its focus ring, or as much of it as the view can hold. Tab otherwise goes on to
// controls below a page's visible part, where Space would act unseen. A focus that comes with a
// mouse press is left where the press put it: the control is under the pointer already, and moving
// the page would move the text a drag is selecting.
//
// The control stays in sight while the page's layout moves it after the focus came (a status that
// arrives, a caption that wraps anew, a row that comes or goes above it): after each frame's layout,
// a control that moved within its views, or whose views changed size, is revealed again, before
// the frame is drawn. Scrolling by the wheel or a press ends that: the person chose what to see.
//
// One per window, given its window. Main thread.
class FocusInSight : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // The room kept around a control inside its view: its ring's reach and a little air.
    static constexpr double kMargin = 8;

    explicit FocusInSight(QObject *parent = nullptr);
    ~FocusInSight() override;

    [[nodiscard]] QQuickWindow *target() const { return m_window; }
    void setTarget(QQuickWindow *window);

    // Scrolls every view `item` stands in so that it shows; what a focus move does.
    static void reveal(QQuickItem &item);

Q_SIGNALS:
    void targetChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusMoved();
    // Keeps `item` in sight across layout changes (none: stops keeping one).
    void keep(QQuickItem *item);
    void laidOut();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_watch;
    // The control kept in sight, where it stood within its views when last revealed, and the
    // per-frame watch that compares.
    QPointer<QQuickItem> m_kept;
    QList<qreal> m_keptAt;
    QMetaObject::Connection m_frames;
};

} // namespace daloro
