import QtQuick
import Daloro.Ui

// The mark of a meeting that exists in memory only, its last save having failed (the session
// banner says why): the error symbol and "Not saved", in red.
Row {
    id: root
    property int fontSize: 11
    spacing: 4

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: "error"
        color: Theme.red
        size: root.fontSize + 2
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        //: Mark of a meeting whose last save failed
        text: qsTr("Not saved")
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: root.fontSize
        font.weight: Font.DemiBold
        color: Theme.red
    }
}
