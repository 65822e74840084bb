import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The filled accent button, full width in forms.
Button {
    id: root
    property real buttonHeight: 38
    implicitHeight: buttonHeight
    hoverEnabled: true
    font.family: Fonts.rounded
    font.pixelSize: 14
    font.weight: Font.DemiBold

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 9
        color: Theme.accent
        opacity: !root.enabled ? 0.4 : (root.down ? 0.8 : (root.hovered ? 0.92 : 1))
    }
}
