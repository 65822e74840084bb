import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A small round icon button in a row (swap, remove): one of the kit's symbols in the primary
// colour in a 30 px circle that shows only under the pointer (7 %) and while pressed (12 %; pressed
// wins). The whole icon fades while disabled. Only the circle reacts: the square's corners do not.
// Its tooltip is `help`, which also names it for assistive technology.
Button {
    id: root
    property string symbol
    property string help
    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    hoverEnabled: true
    // Reachable by the keyboard, but a click leaves the focus where it was (the glossary's remove
    // button must not take it from the field being typed in).
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.3
    Accessible.name: help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = Math.min(root.width, root.height) / 2
            const dx = point.x - root.width / 2
            const dy = point.y - root.height / 2
            return dx * dx + dy * dy <= r * r
        }
    }

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            size: 15
            color: Theme.primaryText
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.primaryText
            opacity: root.down ? 0.12 : (root.hovered ? 0.07 : 0)
            antialiasing: true
        }
    }
    FocusRing { controlRadius: root.width / 2 }
}
