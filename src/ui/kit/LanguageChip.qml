import QtQuick
import Daloro.Ui

// A language's own name, white on the reply blue.
Rectangle {
    property alias text: label.text
    property alias family: label.font.family
    implicitWidth: label.implicitWidth + 18
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Theme.replyBlue
    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.bold: true
        color: "white"
    }
}
