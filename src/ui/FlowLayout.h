#pragma once

#include <QList>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace daloro {

// Places its visible children left to right and starts a new row when the next child would make
// the row wider than the layout, like words in a paragraph; `spacing` is both the gap between
// neighbours and between rows. The first child of a row is always taken, even when it alone is
// wider than the row. Rows are top-aligned; the space left at a row's end stays empty. With a
// width set, the layout's implicit height is that of its rows; without one, all children form one
// row and the implicit width is that row's.
class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    struct Row
    {
        QList<qsizetype> items; // indexes into the children
        double width = 0;
        double height = 0;
    };

    explicit FlowLayout(QQuickItem *parent = nullptr);
    ~FlowLayout() override;

    [[nodiscard]] double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

    // The rows for children of `sizes`, in a row width of `width` (none: unbounded).
    [[nodiscard]] static QList<Row> rows(const QList<QSizeF> &sizes, double spacing,
                                         std::optional<double> width);
    // The size the rows take: the given width (else the widest row) by the rows' heights and gaps.
    [[nodiscard]] static QSizeF measure(const QList<QSizeF> &sizes, double spacing,
                                        std::optional<double> width);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    void childSizeChanged();

    double m_spacing = 8;
};

} // namespace daloro
