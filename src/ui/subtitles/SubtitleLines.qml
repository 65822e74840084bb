import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The newest lines, large, with a few earlier ones small above them, kept on the newest line
// until the user scrolls up (then a "Latest" button brings it back). The lines show between
// `topInset` and `bottomInset` from the edges; at the top they end on a whole line of text, never
// through one, so that a line longer than the space shows its newest words under a clean edge.
Item {
    id: root
    property SubtitleViewModel model
    property real topInset: 0
    property real bottomInset: 0
    readonly property real size: model.fontSize
    readonly property real tagSize: Math.max(11, 0.5 * size)
    readonly property real noteSize: Math.max(11, 0.55 * size)
    readonly property real originalSize: Math.max(11, 0.6 * size)
    readonly property real earlierSize: Math.max(11, 0.5 * size)
    readonly property real placeholderSize: Math.max(12, 0.6 * size)
    readonly property alias following: follow.following
    // The height of one line of the newest line's translation.
    readonly property real lineHeight: translationMetrics.lineSpacing
    // Originals show under their translations only where the lines have room for a line of each
    // (at the smallest size with a banner up they have not): the line left is then the translation.
    // Lines not laid out yet (no height) are not judged.
    readonly property bool originalsShown: model.showOriginal
                                           && (flick.height <= 0
                                               || flick.height - content.bottomPadding
                                                  >= lineHeight + 4 + originalMetrics.lineSpacing)

    FollowLatest { id: follow }
    FontMetrics {
        id: translationMetrics
        font.family: Fonts.forLanguage(root.model.translationFontFamily)
        font.pixelSize: root.size
        font.bold: true
    }
    FontMetrics {
        id: originalMetrics
        font.family: Fonts.forLanguage(root.model.originalFontFamily)
        font.pixelSize: root.originalSize
        font.weight: Font.Medium
    }

    // The top of the first whole line of text at or below `top` in `item` (both in the item's
    // coordinates). Texts that show lines record where each line starts (lineTops); containers of
    // lines (holdsLines) are looked into, past their decorations; anything else (a tag row) shows
    // whole or not at all.
    function lineTop(item, top) {
        if (top <= 0 || top >= item.height)
            return top
        if (item.lineTops !== undefined) {
            for (const y of item.lineTops) {
                if (y >= top - 0.5)
                    return y
            }
            return item.height
        }
        if (item.holdsLines === true) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || child.decoration === true || child.y >= top || child.y + child.height <= top)
                    continue
                return child.y + lineTop(child, top - child.y)
            }
            return top
        }
        return item.height
    }

    // Keeps where each line of `text` starts, as it is laid out (the first line starts the list
    // again). The list is changed in place, which notifies nothing: a layout that moves lines also
    // changes the heights and positions that the cut is bound to.
    function recordLine(text, line) {
        if (line.number === 0)
            text.lineTops.length = 0
        text.lineTops.push(line.y)
    }

    // Clips the lines at the top; moved down by `cut` so that the edge falls between two lines.
    Item {
        id: viewport
        objectName: "linesViewport"
        readonly property real cut: Math.max(0, root.lineTop(column, flick.contentY - column.y) + column.y - flick.contentY)
        y: root.topInset + cut
        width: parent.width
        height: Math.max(0, parent.height - root.topInset - root.bottomInset - cut)
        clip: true

        // A press on the lines drags the panel (the window's background); the wheel and the scroll
        // bar scroll.
        PanelScroll {
            id: flick
            objectName: "subtitleLines"
            y: -viewport.cut
            width: parent.width
            height: Math.max(0, root.height - root.topInset - root.bottomInset)
            contentHeight: content.height

            function sample() {
                if (follow.update(contentY, contentHeight - (contentY + height), contentHeight, height))
                    contentY = Math.max(0, contentHeight - height)
            }
            onContentYChanged: sample()
            onContentHeightChanged: sample()
            onHeightChanged: sample()
            Component.onCompleted: sample()

            NumberAnimation {
                id: toLatest
                target: flick
                property: "contentY"
                duration: 200
                easing.type: Easing.OutCubic
            }

            Item {
                id: content
                width: flick.width
                // Shorter content sits at the bottom, where new lines arrive; above a banner, closer
                // to the bottom edge, which the banner's margin already keeps apart.
                readonly property real bottomPadding: root.bottomInset > 0 ? 4 : 18
                height: Math.max(flick.height, column.implicitHeight + 20 + bottomPadding)

                Column {
                    id: column
                    readonly property bool holdsLines: true
                    x: 24
                    width: parent.width - 32
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: content.bottomPadding
                    spacing: 10

                    Text {
                        objectName: "subtitlePlaceholder"
                        property var lineTops: []
                        onLineLaidOut: (line) => root.recordLine(this, line)
                        visible: repeater.count === 0
                        width: column.width
                        text: root.model.placeholderText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: root.placeholderSize
                        font.weight: Font.Medium
                        color: PanelTheme.placeholderText
                    }

                    Repeater {
                        id: repeater
                        model: root.model.rows
                        delegate: Loader {
                            id: rowLoader
                            readonly property bool holdsLines: true
                            required property var model
                            readonly property var entry: model
                            width: column.width
                            sourceComponent: entry.earlier ? earlierRow : currentRow

                            Component {
                                id: earlierRow
                                Text {
                                    objectName: "earlierRow"
                                    property var lineTops: []
                                    onLineLaidOut: (line) => root.recordLine(this, line)
                                    text: rowLoader.entry.earlierText
                                    textFormat: Text.StyledText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.family: Fonts.forLanguage(rowLoader.entry.translation.length > 0
                                                                   ? root.model.translationFontFamily
                                                                   : root.model.originalFontFamily)
                                    font.pixelSize: root.earlierSize
                                    font.weight: Font.Medium
                                    color: PanelTheme.secondaryText
                                }
                            }

                            Component {
                                id: currentRow
                                Item {
                                    objectName: "currentRow"
                                    readonly property bool holdsLines: true
                                    implicitHeight: parts.implicitHeight
                                    Rectangle {
                                        readonly property bool decoration: true
                                        visible: rowLoader.entry.toUser
                                        width: 3
                                        height: parent.height
                                        radius: 1.5
                                        color: PanelTheme.forYou
                                    }
                                    Column {
                                        id: parts
                                        readonly property bool holdsLines: true
                                        x: rowLoader.entry.toUser ? 12 : 0
                                        width: parent.width - x
                                        spacing: 4
                                        Row {
                                            visible: rowLoader.entry.hasTag || rowLoader.entry.alertLabel.length > 0
                                            spacing: 8
                                            SpeakerTag {
                                                visible: rowLoader.entry.hasTag
                                                name: rowLoader.entry.tagName
                                                tagColor: rowLoader.entry.tagColor
                                                fontSize: root.tagSize
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            AlertBadge {
                                                visible: rowLoader.entry.alertLabel.length > 0
                                                label: rowLoader.entry.alertLabel
                                                toUser: rowLoader.entry.toUser
                                                fontSize: root.tagSize * 0.9
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                        }
                                        Text {
                                            objectName: "translationText"
                                            property var lineTops: []
                                            onLineLaidOut: (line) => root.recordLine(this, line)
                                            width: parts.width
                                            text: rowLoader.entry.translation.length > 0 ? rowLoader.entry.translation : "…"
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.family: Fonts.forLanguage(root.model.translationFontFamily)
                                            font.pixelSize: root.size
                                            font.bold: true
                                            color: rowLoader.entry.isLive ? PanelTheme.liveText : PanelTheme.text
                                        }
                                        NuanceNote {
                                            visible: rowLoader.entry.note.length > 0
                                            width: parts.width
                                            text: rowLoader.entry.note
                                            fontSize: root.noteSize
                                        }
                                        Text {
                                            objectName: "originalText"
                                            property var lineTops: []
                                            onLineLaidOut: (line) => root.recordLine(this, line)
                                            visible: root.originalsShown
                                            width: parts.width
                                            text: rowLoader.entry.original + (rowLoader.entry.isLive ? "…" : "")
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.family: Fonts.forLanguage(root.model.originalFontFamily)
                                            font.pixelSize: root.originalSize
                                            font.weight: Font.Medium
                                            color: PanelTheme.originalText
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Button {
        objectName: "latestButton"
        visible: !follow.following
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        anchors.bottomMargin: 10 + root.bottomInset
        focusPolicy: Qt.NoFocus
        padding: 6
        leftPadding: 10
        rightPadding: 10
        ToolTip.visible: hovered
        //: Tooltip of the subtitles' "Latest" button
        ToolTip.text: qsTr("Scroll to the newest line")
        contentItem: Row {
            spacing: 4
            Symbol { name: "go-down"; color: PanelTheme.text; size: 11; anchors.verticalCenter: parent.verticalCenter }
            Text {
                //: The subtitles' button back to the newest line after scrolling up
                text: qsTr("Latest")
                textFormat: Text.PlainText
                color: PanelTheme.text
                font.family: Fonts.rounded
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        background: Rectangle { radius: height / 2; color: PanelTheme.accent }
        onClicked: {
            follow.followAgain()
            toLatest.to = Math.max(0, flick.contentHeight - flick.height)
            toLatest.restart()
        }
    }
}
