import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The outlined button: a 1 px border and the label in `tint`, with an optional leading symbol.
Button {
    id: root
    property real buttonHeight: 38
    property color tint: Theme.primaryText
    property string symbol
    implicitHeight: buttonHeight
    hoverEnabled: true
    font.family: Fonts.rounded
    font.pixelSize: 14
    font.weight: Font.DemiBold

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Symbol {
                visible: root.symbol.length > 0
                name: root.symbol
                size: 18
                color: root.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.tint
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        opacity: root.enabled ? 1 : 0.4
    }
    background: Rectangle {
        radius: 9
        color: root.hovered && root.enabled ? Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.06) : "transparent"
        border.width: 1
        border.color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, root.enabled ? 0.35 : 0.15)
    }
}
