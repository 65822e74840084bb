import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The small outlined button of the naming popover's action and the recognition hint, with an
// optional leading symbol and a tooltip (`help`). Made narrower than its label, the label is cut
// with an ellipsis and the tooltip shows it whole.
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
        visible: root.hovered && (root.help.length > 0 || label.truncated)
        text: root.help.length > 0 ? root.help : root.text
    }

    contentItem: Item {
        id: content
        readonly property real symbolWidth: symbolItem.visible ? symbolItem.width + row.spacing : 0
        implicitWidth: symbolWidth + label.implicitWidth
        implicitHeight: Math.max(symbolItem.implicitHeight, label.implicitHeight)
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Symbol {
                id: symbolItem
                visible: root.symbol.length > 0
                name: root.symbol
                size: 14
                color: Theme.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                width: Math.min(implicitWidth, content.width - content.symbolWidth)
                text: root.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: root.font
                color: Theme.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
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
    FocusRing { controlRadius: 8 }
}
