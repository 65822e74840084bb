/*
 * Wraps visible children into rows in two stages: rows() and measure() are pure arithmetic on
 * sizes, and updatePolish() applies their result to the items. Changes to spacing, width or the
 * children only call polish(), so several of them before the next frame cost a single layout pass.
 * Both stages use the children's implicit sizes, and the outcome is reported back as the layout's
 * own implicit size.
 */
#include "ui/FlowLayout.h"

#include <algorithm>

namespace daloro {

FlowLayout::FlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{}

// The children outlive this part of the item (QQuickItem's destructor lets them go, and they
// signal as they go): their connections to the layout end first.
FlowLayout::~FlowLayout()
{
    for (QQuickItem *child : childItems())
        disconnect(child, nullptr, this, nullptr);
}

void FlowLayout::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

QList<FlowLayout::Row> FlowLayout::rows(const QList<QSizeF> &sizes, double spacing,
                                        std::optional<double> width)
{
    QList<Row> rows;
    Row row;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        double gap = row.items.isEmpty() ? 0 : spacing;
        // With spacing 8 and width 100, children 40, 50 and 30 wide give 40, then 40 + 8 + 50 =
        // 98, which fits; 98 + 8 + 30 = 136 does not, so the third starts a new row.
        if (!row.items.isEmpty() && width && row.width + spacing + size.width() > *width) {
            rows.append(row);
            row = Row();
            gap = 0;
        }
        row.height = std::max(row.height, size.height());
        row.items.append(i);
        row.width += gap + size.width();
    }
    if (!row.items.isEmpty())
        rows.append(row);
    return rows;
}

QSizeF FlowLayout::measure(const QList<QSizeF> &sizes, double spacing, std::optional<double> width)
{
    const QList<Row> all = rows(sizes, spacing, width);
    double height = 0;
    double widest = 0;
    for (const Row &row : all) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    // Gaps lie only between rows: two rows of height 10 with spacing 8 measure 28. No rows measure
    // 0.
    if (!all.isEmpty())
        height += spacing * double(all.size() - 1);
    return {width ? *width : widest, height};
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item) {
        connect(value.item, &QQuickItem::implicitWidthChanged, this, &FlowLayout::childSizeChanged);
        connect(value.item, &QQuickItem::implicitHeightChanged, this, &FlowLayout::childSizeChanged);
        connect(value.item, &QQuickItem::visibleChanged, this, &FlowLayout::childSizeChanged);
    }
    // A child that moves to another parent must no longer trigger passes here.
    if (change == ItemChildRemovedChange && value.item)
        disconnect(value.item, nullptr, this, nullptr);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, value);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width decides the wrapping; updatePolish() can itself alter the height through the
    // implicit height, so that needs no new pass.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::childSizeChanged()
{
    polish();
}

void FlowLayout::updatePolish()
{
    QList<QQuickItem *> items;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        if (!child->isVisible())
            continue;
        // Hidden children are skipped, so the row indexes refer to this filtered list and not to
        // childItems().
        items.append(child);
        sizes.append({child->implicitWidth(), child->implicitHeight()});
    }
    // Without an explicit width, width() follows the implicit width set below, which would turn
    // the previous result into a limit.
    const std::optional<double> available = widthValid() ? std::optional<double>(width()) : std::nullopt;
    double y = 0;
    for (const Row &row : rows(sizes, m_spacing, available)) {
        double x = 0;
        for (const qsizetype i : row.items) {
            items[i]->setPosition({x, y});
            items[i]->setSize(sizes[i]);
            x += sizes[i].width() + m_spacing;
        }
        y += row.height + m_spacing;
    }
    const QSizeF size = measure(sizes, m_spacing, available);
    if (!available)
        setImplicitWidth(size.width());
    setImplicitHeight(size.height());
}

} // namespace daloro
