import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A small symbol without chrome in the window's secondary ink, its help as tooltip and accessible
// name.
Button {
    id: root
    property string symbol
    property string help
    property real symbolSize: 14

    implicitWidth: symbolSize + 8
    implicitHeight: symbolSize + 8
    padding: 0
    flat: true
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
            size: root.symbolSize
            color: Theme.secondaryText
            opacity: root.enabled ? (root.hovered ? 0.7 : 1) : 0.4
        }
    }
    background: Item {}
    FocusRing { controlRadius: 6 }
}
