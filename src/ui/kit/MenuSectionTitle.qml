import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The heading of a group of items inside a menu; not an item itself.
MenuItem {
    id: root
    enabled: false
    implicitHeight: 26
    leftPadding: 8
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font.family: Fonts.system
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.secondaryText
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {}
}
