#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Says whether an item takes hover events, for items QML gives no say over it: a TextEdit takes
// them from the start (for links, which a plain text never has). Every item that takes hover, and
// every item above it, is visited with its place mapped to the scene each time the window sends the
// pointer through its items again, which it does in every frame in which something moved: in a
// list of rows that was most of a frame's main-thread work. A row's texts take none, and its
// buttons take them only while the pointer is over the row.
//
// Main thread.
class HoverGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool accepts READ accepts WRITE setAccepts NOTIFY acceptsChanged)

public:
    explicit HoverGate(QObject *parent = nullptr);
    ~HoverGate() override;

    [[nodiscard]] QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    [[nodiscard]] bool accepts() const { return m_accepts; }
    void setAccepts(bool accepts);

Q_SIGNALS:
    void targetChanged();
    void acceptsChanged();

private:
    void apply();

    QPointer<QQuickItem> m_target;
    bool m_accepts = false;
};

} // namespace daloro
