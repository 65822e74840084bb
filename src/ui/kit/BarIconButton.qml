import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A symbol alone in the session capsule, its help as tooltip and accessible name.
Button {
    id: root
    property string symbol
    property string help

    implicitWidth: 28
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
            size: 13
            color: Theme.primaryText
            opacity: root.enabled ? 1 : 0.35
        }
    }
    background: Rectangle {
        radius: height / 2
        color: root.hovered && root.enabled ? Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.08) : "transparent"
    }
    FocusRing { controlRadius: root.height / 2 }
}
