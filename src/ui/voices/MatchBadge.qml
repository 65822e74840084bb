import QtQuick
import Daloro.Kit
import Daloro.Ui

// "Close match" or "Possible" beside a saved voice that sounds like the speaker.
Item {
    id: root
    property bool isClose: false
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.isClose ? Theme.green : Theme.primaryText
        opacity: root.isClose ? 0.14 : 0.07
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.isClose
              //: A saved voice that's very close to the speaker's
              ? qsTr("Close match")
              //: A saved voice that's somewhat close to the speaker's
              : qsTr("Possible")
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: root.isClose ? Theme.green : Theme.secondaryText
    }
}
