import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A text button in the accent colour, as a link.
Button {
    id: root
    flat: true
    hoverEnabled: true
    padding: 2
    font.family: Fonts.rounded
    font.pixelSize: 13
    font.weight: Font.Medium
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: Theme.accent
        opacity: root.enabled ? (root.hovered ? 0.8 : 1) : 0.4
        horizontalAlignment: Text.AlignHCenter
    }
    background: Item {}
}
