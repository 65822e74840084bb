#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Lets Return and Enter press a button that has the keyboard focus, as Space does: Qt Quick's
// buttons take only Space, while a person who reached a button with Tab presses Return as often.
// The key is handed to the button as a Space press and release, so a checkable or exclusive button
// behaves exactly as under Space, and the window's own Return shortcut (the checklist's "Start
// Listening") gives way to the focused button. Targets without a `clicked` signal are left alone;
// Return with a modifier (Shift+Return, Ctrl+Return) is not taken.
//
// Main thread.
class PressOnReturn : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit PressOnReturn(QObject *parent = nullptr);
    ~PressOnReturn() override;

    [[nodiscard]] QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);

Q_SIGNALS:
    void targetChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickItem> m_target;
};

} // namespace daloro
