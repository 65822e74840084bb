import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// A symbol in a 26 × 26 square that takes clicks everywhere in it, with its tooltip.
Button {
    id: root
    property string symbol
    property string help
    implicitWidth: 26
    implicitHeight: 26
    padding: 0
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard where it was.
    focusPolicy: Qt.TabFocus
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.name: help

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            size: 15
            color: root.enabled ? Theme.secondaryText : Theme.tertiaryText
        }
    }
    background: Rectangle {
        radius: 6
        color: Theme.primaryText
        opacity: root.hovered && root.enabled ? 0.06 : 0
    }
    FocusRing { controlRadius: 6 }
}
