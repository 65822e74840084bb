import QtQuick
import QtQuick.Controls.Basic

// A face (a short text or a symbol) on the dark subtitle panel, highlighted while on or hovered.
// Its tooltip is `help`, followed by `hotKey` (the hot key that does the same, empty while the
// program does not hold it).
Button {
    id: root
    property string help
    property string hotKey
    property bool isOn: false
    property string symbol
    property string face

    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: KeyHint.withKey(help, hotKey)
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
            color: root.enabled ? PanelTheme.chromeText : PanelTheme.disabledText
        }
        Symbol {
            anchors.centerIn: parent
            visible: root.symbol.length > 0
            name: root.symbol
            size: 15
            color: root.enabled ? PanelTheme.chromeText : PanelTheme.disabledText
        }
    }
    background: Rectangle {
        radius: 8
        color: root.isOn ? PanelTheme.chromeOn : (root.hovered && root.enabled ? PanelTheme.chromeHover : "transparent")
    }
}
