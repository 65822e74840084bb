#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// The text a menu item shows for its action's shortcut, as the desktop writes it ("Ctrl+Alt+T",
// "Ctrl+,"): Qt Quick's Basic menu item draws none. `sequence` takes what an Action's `shortcut`
// holds (a text or a standard key); empty for none.
class ShortcutText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant sequence READ sequence WRITE setSequence NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    using QObject::QObject;

    [[nodiscard]] const QVariant &sequence() const { return m_sequence; }
    void setSequence(const QVariant &sequence);
    [[nodiscard]] const QString &text() const { return m_text; }

    [[nodiscard]] static QString nativeText(const QVariant &sequence);

Q_SIGNALS:
    void textChanged();

private:
    QVariant m_sequence;
    QString m_text;
};

} // namespace daloro
