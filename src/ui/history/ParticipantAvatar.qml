import QtQuick
import Daloro.Kit
import Daloro.Ui

// One person as a tinted circle with their monogram (the page's, by the speaker avatars' rule: an
// unnamed "Speaker 3" shows 3): gold for the user, their colour for others.
Item {
    id: root
    property var person: ({})
    property real size: 26
    property bool ring: false
    readonly property color tint: person.isYou ? Theme.gold
                                               : (Theme.dark ? person.colorDark : person.colorLight)
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.windowBackground
        border.width: root.ring ? 2 : 0
        border.color: Theme.windowBackground
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: root.ring ? 2 : 0
        radius: width / 2
        color: root.tint
        opacity: root.person.isYou ? 0.35 : 0.16
    }
    Text {
        objectName: "participantMonogram"
        anchors.centerIn: parent
        text: root.person.monogram ?? "?"
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: root.size * 0.46
        font.weight: Font.Bold
        color: root.person.isYou ? Theme.primaryText : root.tint
    }
}
