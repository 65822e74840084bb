import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The people of a meeting as overlapping round initials: the first seven, then "+N".
Row {
    id: root
    property var people: []
    spacing: -6

    Repeater {
        model: root.people.slice(0, 7)
        ParticipantAvatar {
            required property var modelData
            person: modelData
            size: 26
            ring: true
            ToolTip.visible: hover.hovered
            ToolTip.text: modelData.name
            HoverHandler { id: hover }
        }
    }
    Text {
        visible: root.people.length > 7
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 16
        text: "+" + (root.people.length - 7)
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 11
        font.weight: Font.Bold
        color: Theme.secondaryText
    }
}
