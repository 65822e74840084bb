import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The accent capsule that starts listening: a play symbol and the title in white.
Button {
    id: root
    property string help

    implicitHeight: 26
    implicitWidth: row.implicitWidth + 24
    padding: 0
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard where it was.
    focusPolicy: Qt.TabFocus
    opacity: !enabled ? 0.55 : (down ? 0.75 : 1)
    font.family: Fonts.rounded
    font.pixelSize: 13
    font.weight: Font.DemiBold
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.description: help

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                name: "play"
                size: 12
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.accent
    }
    FocusRing { controlRadius: root.height / 2 }
}
