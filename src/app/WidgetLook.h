#pragma once

class QWidget;

namespace daloro {

class Appearance;

// Gives one of Qt's own widgets (a file dialog, a message box, the tray icon's menu) the palette of
// the program's light or dark look (widgetPalette) now and at each change of the look, for as long
// as the widget lives. `look` must outlive the widget or be destroyed first. Main thread.
void followLook(QWidget &widget, Appearance &look);

} // namespace daloro
