import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The outlined button: the label (with an optional leading symbol) in `tint` on the control
// background, a 1 px border of the tint at 22 % inside the edge. Exactly `buttonHeight` tall, as
// wide as the label and 16 px on either side. Pressing fades only the fill; disabling fades the
// whole button; there is no hover change.
Button {
    id: root
    property real buttonHeight: 38
    property color tint: Theme.primaryText
    property string symbol
    implicitHeight: buttonHeight
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    font.family: Fonts.rounded
    font.pixelSize: 14
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.4

    // A label wider than the room the button is given (a layout narrower than its implicit width)
    // is cut short with an ellipsis.
    contentItem: Item {
        // By the symbol's name, not its visibility: a button made on a hidden page would otherwise
        // measure itself without the symbol, and its layout need not measure it again on showing.
        readonly property real symbolWidth: root.symbol.length > 0 ? mark.width + row.spacing : 0
        implicitWidth: symbolWidth + label.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                id: mark
                visible: root.symbol.length > 0
                name: root.symbol
                size: Math.round(root.font.pixelSize * 1.15)
                color: root.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                width: Math.min(implicitWidth, row.parent.width - row.parent.symbolWidth)
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.tint
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.controlBackground
            opacity: root.down ? 0.6 : 1
            antialiasing: true
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.22)
            antialiasing: true
        }
    }
}
