#pragma once

class QMenu;
class QWidget;

namespace daloro {

class Appearance;

// Gives one of Qt's own widgets (a file dialog, a message box, the tray icon's menu) the palette of
// the program's light or dark look (widgetPalette) now and at each change of the look, for as long
// as the widget lives. `look` must outlive the widget or be destroyed first. Main thread.
void followLook(QWidget &widget, Appearance &look);

// Draws the separators of `menu` (the tray icon's) in its palette's text colour, faint, so that they
// show as well in the dark look as in the light one: the widget style's own are a shade darker than
// the menu, which a dark menu hides. The rest is the style's. For as long as the menu lives.
void drawSeparatorsInLook(QMenu &menu);

} // namespace daloro
