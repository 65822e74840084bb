import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A text button in the accent colour, as a link: no frame and no fill; the label fades while
// pressed and further while disabled; there is no hover change. A label wider than the button is
// cut short.
Button {
    id: root
    flat: true
    padding: 2
    font.family: Fonts.rounded
    font.pixelSize: 13
    font.weight: Font.Medium
    opacity: !enabled ? 0.4 : (down ? 0.6 : 1)
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: Theme.accent
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }
    background: Item {}
    FocusRing { controlRadius: 4 }
}
