import QtQuick
import Daloro.Kit
import Daloro.Ui

// A round avatar with the first letter of `name` in `tint`; `unknown` draws it dashed and faint.
Item {
    id: root
    property string name
    property color tint: Theme.accent
    property real size: 28
    property bool unknown: false
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.tint
        opacity: root.unknown ? 0.1 : 0.18
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: root.tint
        opacity: root.unknown ? 0.6 : 0.35
    }
    Text {
        anchors.centerIn: parent
        text: root.name.length > 0 ? root.name.charAt(0).toUpperCase() : "?"
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: root.size * 0.42
        font.weight: Font.DemiBold
        color: root.tint
        Accessible.ignored: true
    }
}
