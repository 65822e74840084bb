import QtQuick
import Daloro.Kit
import Daloro.Ui

// The badge of a meeting whose summary asks things of the user: "2 to-dos", gold on gold.
Item {
    id: root
    property string text
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.gold
        opacity: 0.25
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.goldText
    }
}
