import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// "Click to name" beside a speaker nobody has named yet; clicking it opens the naming popover
// (the placing row decides, through `clicked`).
AbstractButton {
    id: root
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    //: Beside a speaker nobody has named yet
    text: qsTr("Click to name")
    Accessible.name: text

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: VoiceTheme.tint(Theme.gold, root.hovered ? 0.32 : 0.22)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: VoiceTheme.tint(Theme.gold, 0.7)
        }
    }
    contentItem: Text {
        id: label
        text: root.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Fonts.rounded
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.goldText
    }
}
