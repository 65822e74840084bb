import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A filled push button: the label in `labelColor` on `fill`, rounded 10 px, exactly `buttonHeight`
// tall and as wide as the label and 16 px on either side (a layout may stretch it). The whole
// button fades while pressed and further while disabled; there is no hover change. AccentButton
// and InkButton are its two colourings.
Button {
    id: root
    property real buttonHeight: 38
    property color fill: Theme.accent
    property color labelColor: "white"
    implicitHeight: buttonHeight
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    font.family: Fonts.rounded
    font.pixelSize: 14
    font.weight: Font.DemiBold
    opacity: !enabled ? 0.35 : (down ? 0.8 : 1)

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 10
        color: root.fill
        antialiasing: true
    }
    FocusRing { controlRadius: 10 }
}
