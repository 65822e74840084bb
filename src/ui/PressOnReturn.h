#pragma once

#include "ui/ContentKeys.h"

namespace daloro {

// Return and Enter press the focused button of a window when nothing else takes them, as Space
// does: Qt Quick's buttons take only Space. Return goes first to the window's own default action
// (a shortcut, such as the checklist's "Start Listening") and to every handler from the focused
// control up (a field's submit, a sheet's default button, a button made to do nothing on Return);
// only a Return that comes back unhandled to the window's content presses the button that has the
// keyboard. The key is handed to it as a Space press and release, so a checkable or exclusive
// button behaves exactly as under Space. Return with a modifier is left alone.
//
// One per window, given its window. Main thread.
class PressOnReturn : public ContentKeys
{
    Q_OBJECT
    QML_ELEMENT

public:
    using ContentKeys::ContentKeys;

protected:
    bool unhandled(QKeyEvent &key) override;
};

} // namespace daloro
