#include "app/WidgetLook.h"

#include "ui/Appearance.h"
#include "ui/WidgetPalette.h"

#include <QWidget>

namespace daloro {

void followLook(QWidget &widget, Appearance &look)
{
    const auto follow = [&widget, &look] { widget.setPalette(widgetPalette(look.look())); };
    follow();
    QObject::connect(&look, &Appearance::darkChanged, &widget, follow);
}

} // namespace daloro
