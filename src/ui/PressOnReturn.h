#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Return and Enter press the focused button of a window when nothing else takes them, as Space
// does: Qt Quick's buttons take only Space. Return goes first to the window's own default action
// (a shortcut, such as the checklist's "Start Listening") and to every handler from the focused
// control up (a field's submit, a sheet's default button, a button made to do nothing on Return);
// only a Return that comes back unhandled to the window's content presses the button that has the
// keyboard. The key is handed to it as a Space press and release, so a checkable or exclusive
// button behaves exactly as under Space. Return with a modifier is left alone.
//
// One per window, given its window. Main thread.
class PressOnReturn : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit PressOnReturn(QObject *parent = nullptr);
    ~PressOnReturn() override;

    [[nodiscard]] QQuickWindow *target() const { return m_window; }
    void setTarget(QQuickWindow *window);

Q_SIGNALS:
    void targetChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> m_window;
    // The window's content item, where a key nobody took ends.
    QPointer<QQuickItem> m_content;
};

} // namespace daloro
