import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// Qt's tooltip is one for the whole engine, put over the item it shows for, and it takes the
// palette of that item's window (each window gives its tooltips the colours of its look) only as it
// is put there: after a change of look it would show over the same item again in the colours of the
// look before. Made once per engine (prepareEngine), this takes the tooltip off its item at each
// change of the look, so that the next one takes the look anew. (An item, in no window: the
// tooltip is reached through an item's attached ToolTip.) It also keeps a long tooltip to a
// readable width, wrapped.
Item {
    id: root

    // A long tooltip wraps at a readable width rather than running the width of the window.
    readonly property real widest: 420

    Component.onCompleted: {
        const tip = root.ToolTip.toolTip
        tip.width = Qt.binding(() => Math.min(tip.implicitWidth, root.widest))
        // Centred on its item at the width it takes (the style centres it at its unwrapped one).
        tip.x = Qt.binding(() => tip.parent ? (tip.parent.width - tip.width) / 2 : 0)
    }

    Connections {
        target: Theme
        function onDarkChanged() {
            root.ToolTip.toolTip.parent = null
        }
    }
}
