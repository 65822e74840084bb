import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// One line of a saved meeting: the speaker's avatar, name, time and bookmark when it opens a speaker
// block, the line's content, and its actions while the pointer is over it. A right click asks for
// the list's one context menu.
Item {
    id: root
    required property var line
    property bool highlighted: false
    signal toggleBookmark()
    signal copyLine()
    signal menuRequested(point at)

    readonly property color speakerColor: Theme.dark ? line.speakerDark : line.speakerLight
    readonly property real topPad: line.showsHeader ? 18 : 10
    implicitHeight: topPad + texts.implicitHeight

    Rectangle {
        objectName: "lineHighlight"
        x: -8
        y: root.topPad - 4
        width: parent.width + 16
        height: parent.height - root.topPad + 8
        radius: 10
        color: Theme.highlight
        opacity: root.highlighted ? 0.4 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => root.menuRequested(root.mapToItem(null, point.position))
    }

    SpeakerAvatar {
        visible: root.line.showsHeader
        y: root.topPad
        name: root.line.name
        speakerColor: root.speakerColor
        size: 36
    }

    Column {
        id: texts
        x: 50
        y: root.topPad
        width: parent.width - x
        spacing: 5

        Flow {
            visible: root.line.showsHeader
            width: parent.width
            spacing: 8
            Text {
                objectName: "speakerNameText"
                text: root.line.name
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, texts.width * 0.6)
                font.family: Fonts.system
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: root.speakerColor
            }
            Text {
                text: root.line.time
                textFormat: Text.PlainText
                font.family: Fonts.tabularDigits
                font.pixelSize: 12
                color: Theme.secondaryText
                height: parent.children[0].height
                verticalAlignment: Text.AlignVCenter
            }
            BookmarkBadge {
                visible: root.line.bookmarked
            }
        }

        LineContent {
            width: parent.width
            translation: root.line.translation
            original: root.line.original
            note: root.line.note
            alertLabel: root.line.alertLabel
            toUser: root.line.toUser
            bookmarked: root.line.bookmarked
            showsHeader: root.line.showsHeader
            compact: root.line.compact
            translationHits: root.line.translationHits
            originalHits: root.line.originalHits
            hoverable: hover.hovered
        }
    }

    LineActions {
        objectName: "lineActions"
        anchors.right: parent.right
        y: root.line.showsHeader ? 14 : 6
        visible: opacity > 0
        opacity: hover.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        time: root.line.showsHeader ? "" : root.line.time
        bookmarked: root.line.bookmarked
        onToggleBookmark: root.toggleBookmark()
        onCopy: root.copyLine()
    }
}
