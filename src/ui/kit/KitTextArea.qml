import QtQuick
import QtQuick.Controls.Basic

// A multi-line text field in which Tab and Shift+Tab move on to the next control and back, as in a
// one-line field (a plain TextArea types a tab character and keeps the keyboard, so the controls
// after it could never be reached by Tab). A tab character has no use in the app's fields.
TextArea {
    id: root

    function leave(forward) {
        const next = root.nextItemInFocusChain(forward)
        if (next && next !== root)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Keys.onTabPressed: (event) => {
        root.leave(!(event.modifiers & Qt.ShiftModifier))
        event.accepted = true
    }
    Keys.onBacktabPressed: (event) => {
        root.leave(false)
        event.accepted = true
    }
}
