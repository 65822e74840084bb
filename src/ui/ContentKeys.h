#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// A window's keys as they come back unhandled to its content item: those that no control, field,
// view or popup of the window took, each having passed from the focused item up through its
// parents. A subclass answers them (PressOnReturn, EscapeCloses).
//
// One of each kind per window, given its window. Main thread.
class ContentKeys : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickWindow *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit ContentKeys(QObject *parent = nullptr);
    ~ContentKeys() override;

    [[nodiscard]] QQuickWindow *target() const { return m_window; }
    void setTarget(QQuickWindow *window);

Q_SIGNALS:
    void targetChanged();

protected:
    // A key press or release that came back to the content; true when the subclass took it (it is
    // then accepted and goes no further).
    virtual bool unhandled(QKeyEvent &key) = 0;
    [[nodiscard]] QQuickItem *content() const { return m_content; }

    bool eventFilter(QObject *watched, QEvent *event) final;

private:
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_content;
};

} // namespace daloro
