import QtQuick
import Daloro.Kit
import Daloro.Ui

// The live meeting's status line under its title: the pulsing dot while listening and the text the
// status model keeps (the elapsed time in tabular digits).
Row {
    id: root
    required property LiveMeetingStatus status
    spacing: 5

    LiveDot {
        anchors.verticalCenter: parent.verticalCenter
        visible: root.status.showsDot
        size: 7
    }
    Text {
        objectName: "liveStatusText"
        text: root.status.text
        textFormat: Text.PlainText
        font.family: root.status.ticking ? Fonts.tabularDigits : Fonts.system
        font.pixelSize: 12
        color: Theme.secondaryText
    }
}
