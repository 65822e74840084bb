#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSvgRenderer;

namespace daloro {

// One of the bundled symbols (Daloro.Kit's symbols/<name>.svg) drawn in a colour, fitted into the
// item with its aspect kept. The symbols are ours, drawn for this application, so they look the
// same on every desktop and need no icon theme. In the SVG, "currentColor" stands for the colour
// and "currentOpacity" for its opacity. Names hold only letters, digits, dots and dashes.
class SymbolItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SymbolImage)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SymbolItem(QQuickItem *parent = nullptr);
    ~SymbolItem() override;

    [[nodiscard]] const QString &name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // The SVG text of a symbol in a colour; empty for an unknown or malformed name.
    [[nodiscard]] static QByteArray symbolSvg(const QString &name, const QColor &color);

Q_SIGNALS:
    void nameChanged();
    void colorChanged();

protected:
    void updatePolish() override;

private:
    void changed();

    QString m_name;
    QColor m_color = Qt::black;
    // The symbol parsed for its name and colour, in the polish step on the main thread (a symbol's
    // name and colour are usually both set when it is made), shared with the other symbols of that
    // name and colour; paint() runs on the render thread while the main thread waits, and only
    // reads it. Null when nothing is drawn.
    std::shared_ptr<QSvgRenderer> m_renderer;
    bool m_stale = true;
};

} // namespace daloro
