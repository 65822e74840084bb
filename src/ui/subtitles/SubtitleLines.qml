import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The newest lines, large, with a few earlier ones small above them, kept on the newest line
// until the user scrolls up (then a "Latest" button brings it back).
Item {
    id: root
    property SubtitleViewModel model
    readonly property real size: model.fontSize
    readonly property real tagSize: Math.max(11, 0.5 * size)
    readonly property real noteSize: Math.max(11, 0.55 * size)
    readonly property real originalSize: Math.max(11, 0.6 * size)
    readonly property real earlierSize: Math.max(11, 0.5 * size)
    readonly property real placeholderSize: Math.max(12, 0.6 * size)
    readonly property alias following: follow.following

    FollowLatest { id: follow }

    Flickable {
        id: flick
        objectName: "subtitleLines"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds
        // A press on the lines drags the panel (the window's background); the wheel and the
        // scroll bar scroll.
        interactive: false
        WheelHandler {
            onWheel: (event) => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY - step))
            }
        }
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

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
            // Shorter content sits at the bottom, where new lines arrive.
            height: Math.max(flick.height, column.implicitHeight + 38)

            Column {
                id: column
                x: 24
                width: parent.width - 32
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 18
                spacing: 10

                Text {
                    objectName: "subtitlePlaceholder"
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
                        required property var model
                        readonly property var entry: model
                        width: column.width
                        sourceComponent: entry.earlier ? earlierRow : currentRow

                        Component {
                            id: earlierRow
                            Text {
                                objectName: "earlierRow"
                                text: rowLoader.entry.earlierText
                                textFormat: Text.StyledText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Fonts.rounded
                                font.pixelSize: root.earlierSize
                                font.weight: Font.Medium
                                color: PanelTheme.secondaryText
                            }
                        }

                        Component {
                            id: currentRow
                            Item {
                                objectName: "currentRow"
                                implicitHeight: parts.implicitHeight
                                Rectangle {
                                    visible: rowLoader.entry.toUser
                                    width: 3
                                    height: parent.height
                                    radius: 1.5
                                    color: PanelTheme.forYou
                                }
                                Column {
                                    id: parts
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
                                        width: parts.width
                                        text: rowLoader.entry.translation.length > 0 ? rowLoader.entry.translation : "…"
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.family: Fonts.rounded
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
                                        visible: root.model.showOriginal
                                        width: parts.width
                                        text: rowLoader.entry.original + (rowLoader.entry.isLive ? "…" : "")
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.family: Fonts.rounded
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

    Button {
        objectName: "latestButton"
        visible: !follow.following
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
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
