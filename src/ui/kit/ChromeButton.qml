import QtQuick
import QtQuick.Controls.Basic

// A face (a short text or a symbol) on the dark subtitle panel, highlighted while on or hovered.
Button {
    id: root
    property string help
    property bool isOn: false
    property string symbol
    property string face

    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: root.symbol.length === 0
            text: root.face
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 13
            font.weight: Font.Black
            color: Qt.rgba(1, 1, 1, root.enabled ? 0.92 : 0.35)
        }
        Symbol {
            anchors.centerIn: parent
            visible: root.symbol.length > 0
            name: root.symbol
            size: 15
            color: Qt.rgba(1, 1, 1, root.enabled ? 0.92 : 0.35)
        }
    }
    background: Rectangle {
        radius: 8
        color: root.isOn ? Qt.rgba(1, 1, 1, 0.16)
                         : (root.hovered && root.enabled ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
    }
}
