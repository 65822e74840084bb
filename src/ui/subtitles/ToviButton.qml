import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit

// The mascot button: what was said in the last few minutes.
Button {
    id: root
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.45
    leftPadding: 7
    rightPadding: 13
    topPadding: 5
    bottomPadding: 5
    ToolTip.visible: hovered
    ToolTip.delay: 600
    //: Tooltip of the mascot button on the subtitles
    ToolTip.text: qsTr("Tovi? What was said in the last few minutes (Ctrl+Alt+C)")

    contentItem: Row {
        spacing: 6
        Mascot {
            size: 26
            // The bubble is amber itself: on the amber button it is drawn in the button's ink.
            color: "#1B1D2A"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            //: The mascot button's label: the product's name
            text: qsTr("Tovi?")
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 15
            font.weight: Font.Black
            color: "#1B1D2A"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 12
        color: Qt.rgba(248 / 255, 190 / 255, 46 / 255, root.hovered && root.enabled ? 1 : 0.92)
    }
}
