#pragma once

#include "ui/ContentKeys.h"

namespace daloro {

// Escape closes the window when nothing in it takes the key, as desktop settings windows and
// secondary windows close. What takes Escape first keeps it: a field that clears or cancels on
// Escape, a view with an Escape of its own, and every popup of the window (a menu, a sheet, a
// question) while one is on screen, so that the Escape that closes a popup never closes the window
// as well. A tooltip is no such popup: the window closes while one shows (the pointer resting on a
// control). Only an Escape that comes back unhandled to the window's content closes it. Escape with
// a modifier is left alone.
//
// One per window, given its window. Main thread.
class EscapeCloses : public ContentKeys
{
    Q_OBJECT
    QML_ELEMENT

public:
    using ContentKeys::ContentKeys;

    // Whether a popup of the window other than a tooltip is on screen (opening, open or closing).
    [[nodiscard]] static bool popupShown(const QQuickWindow &window);

protected:
    bool unhandled(QKeyEvent &key) override;
};

} // namespace daloro
