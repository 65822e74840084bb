import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The mascot button: what was said in the last few minutes.
Button {
    id: root
    // The catch-up's hot key while the program holds it, for the tooltip.
    property string hotKey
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
    ToolTip.text: KeyHint.withKey(qsTr("Tovi? What was said in the last few minutes"), hotKey)

    contentItem: Row {
        spacing: 6
        Mascot {
            size: 26
            // The bubble is amber itself: on the amber button it is drawn in the button's ink.
            color: PanelTheme.forYouInk
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            //: The mascot button's label: the product's name
            text: qsTr("Tovi?")
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 15
            font.weight: Font.Black
            color: PanelTheme.forYouInk
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: PanelTheme.chipRadius
        color: PanelTheme.withAlpha(PanelTheme.forYou, root.hovered && root.enabled ? 1 : 0.92)
    }
}
