import QtQuick
import Daloro.Ui

// A speaker's round avatar: the monogram of `name` (SpeakerMonogram) in `speakerColor` on a faint
// fill of it. `unknown` (nobody named the speaker, nothing suggested) draws a dashed "?" instead;
// `guessed` (the name is only a suggestion) a fainter fill with a dashed ring; `uncertain` (the line
// may be someone else's) dims the whole avatar. Draws only what it is given.
Item {
    id: root
    property string name
    property color speakerColor: Theme.accent
    property real size: 36
    property bool uncertain: false
    property bool unknown: false
    property bool guessed: false

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    opacity: uncertain ? 0.6 : 1

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !root.unknown
        color: Qt.rgba(root.speakerColor.r, root.speakerColor.g, root.speakerColor.b, root.guessed ? 0.08 : 0.14)
        antialiasing: true
    }
    Symbol {
        objectName: "avatarRing"
        anchors.centerIn: parent
        size: root.size
        visible: root.unknown || root.guessed
        name: "dashed-ring"
        color: root.unknown ? Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.7)
                            : Qt.rgba(root.speakerColor.r, root.speakerColor.g, root.speakerColor.b, 0.6)
    }
    Text {
        objectName: "avatarMonogram"
        anchors.centerIn: parent
        text: root.unknown ? "?" : SpeakerMonogram.monogram(root.name)
        textFormat: Text.PlainText
        font.family: Fonts.system
        font.pixelSize: Math.max(1, root.size * 0.42)
        font.weight: Font.DemiBold
        color: root.unknown ? Theme.secondaryText : root.speakerColor
    }
}
