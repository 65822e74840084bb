import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The small outlined button of the naming popover's action and the recognition hint, with an
// optional leading symbol and a tooltip (`help`).
Button {
    id: root
    property string symbol
    property string help
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10
    hoverEnabled: true
    font.family: Fonts.rounded
    font.pixelSize: 12
    font.weight: Font.DemiBold
    PlainToolTip {
        visible: root.hovered && root.help.length > 0
        text: root.help
    }

    contentItem: Row {
        spacing: 5
        Symbol {
            visible: root.symbol.length > 0
            name: root.symbol
            size: 14
            color: Theme.primaryText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: Theme.primaryText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.controlBackground
            opacity: root.down ? 0.6 : 1
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: VoiceTheme.tint(Theme.primaryText, 0.15)
        }
    }
}
