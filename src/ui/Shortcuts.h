#pragma once

#include <QKeySequence>
#include <QString>

namespace daloro {

// The application's keyboard shortcuts that more than one place names: the menus bind them, and
// texts that mention them (a footnote, a tooltip) take their text from here, in the desktop's
// spelling ("Ctrl+Y").
namespace Shortcuts {

// "Meeting History".
inline QKeySequence meetingHistory()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Y);
}

// "Settings…".
inline QKeySequence settings()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}

inline QString text(const QKeySequence &shortcut)
{
    return shortcut.toString(QKeySequence::NativeText);
}

} // namespace Shortcuts

} // namespace daloro
