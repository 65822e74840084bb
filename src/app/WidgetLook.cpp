#include "app/WidgetLook.h"

#include "ui/Appearance.h"
#include "ui/WidgetPalette.h"

#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QWidget>

namespace daloro {

namespace {

// The application's style, with a menu's plain separators drawn as a line of the text colour.
class SeparatorStyle final : public QProxyStyle
{
public:
    // As faint as the separators the styles draw on a light menu (black at about a quarter).
    static constexpr double kOpacity = 0.24;
    // In from the menu's sides, as the styles inset theirs.
    static constexpr int kInset = 5;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator ||
            !item->text.isEmpty()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QColor line = option->palette.color(QPalette::WindowText);
        line.setAlphaF(float(kOpacity));
        const QRect &area = item->rect;
        painter->fillRect(QRect(area.left() + kInset, area.center().y(), area.width() - 2 * kInset, 1), line);
    }
};

} // namespace

void followLook(QWidget &widget, Appearance &look)
{
    const auto follow = [&widget, &look] { widget.setPalette(widgetPalette(look.look())); };
    follow();
    QObject::connect(&look, &Appearance::darkChanged, &widget, follow);
}

void drawSeparatorsInLook(QMenu &menu)
{
    auto *style = new SeparatorStyle;
    style->setParent(&menu);
    menu.setStyle(style);
}

} // namespace daloro
