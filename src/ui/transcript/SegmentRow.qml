import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui
import Daloro.Voices

// One finished line of the live transcript: the speaker header when the row above does not share
// it (avatar, name, the time, badges), the line's content, the recognition hint under a speaker's
// first line, and the line actions while the pointer is over it. The avatar, the name and the pill
// ask for the naming popover, a right click for the context menu: both are hosted by the list, by
// line id, so they outlive the row.
Item {
    id: root
    required property var line
    property string translationFontFamily
    property string originalFontFamily
    property bool highlighted: false
    signal namingRequested(Item anchor)
    signal menuRequested(point at)
    signal toggleBookmark()
    signal copyLine()
    signal hideHint()
    signal rejectRecognition()
    // The pointer came over the row: the list makes its line actions once it stays (see below).
    signal pointerEntered()
    readonly property bool pointerOver: hover.hovered

    readonly property color speakerColor: Theme.dark ? line.speakerDark : line.speakerLight
    readonly property real topPad: line.showsHeader ? 18 : 10
    // The line actions exist (see below).
    property bool actionsWanted: false
    implicitHeight: topPad + texts.implicitHeight

    // Set while the list keeps this row aside to give it another line: it shows nothing of the
    // line it had.
    property bool pooled: false
    // The list keeps this row aside: no line actions, nothing selected, no highlight (let go at
    // once, not faded on the line the row shows next).
    function startFresh() {
        highlightFade.enabled = false
        pooled = true
        actionsWanted = false
        content.deselect()
    }
    // What the naming popover is placed beside: the name where the row shows its header.
    function nameAnchor() {
        return line.showsHeader && header.item ? header.item.nameAnchor : root
    }
    // The list gives this row its next line.
    function reused() {
        pooled = false
        highlightFade.enabled = true
    }

    // The brief highlight of a line shown from elsewhere.
    Rectangle {
        objectName: "lineHighlight"
        x: -8
        y: root.topPad - 4
        width: parent.width + 16
        height: parent.height - root.topPad + 8
        radius: 10
        color: Theme.highlight
        opacity: root.highlighted && !root.pooled ? 0.4 : 0
        visible: opacity > 0
        Behavior on opacity {
            id: highlightFade
            NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
        }
    }

    HoverHandler {
        id: hover
        onHoveredChanged: if (hovered) root.pointerEntered()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => root.menuRequested(root.mapToItem(null, point.position))
    }

    // The header (avatar, name, time, badges) is made only once the row shows one: most rows
    // continue the speaker above them, and the header's buttons are the dearest part of a row.
    // Once made it is kept, hidden while the row's line has no header: the list gives a row line
    // after line (while scrolling, and when a search changes the rows), and making and letting go
    // of the buttons each time the row went from a line with a header to one without cost more
    // than giving the row its next line.
    property bool headerMade: false
    Loader {
        id: avatarSlot
        active: root.line.showsHeader || root.headerMade
        visible: root.line.showsHeader
        y: root.topPad
        sourceComponent: avatarComponent
        onLoaded: root.headerMade = true
    }
    Component {
        id: avatarComponent
        Button {
            id: avatarButton
            objectName: "avatarButton"
            width: 36
            height: 36
            padding: 0
            flat: true
            focusPolicy: Qt.NoFocus
            enabled: root.line.hasSpeaker
            // Its tooltip only in the row under the pointer (see HoverGate).
            hoverEnabled: root.pointerOver
            ToolTip.visible: hovered && root.line.speakerHelp.length > 0
            ToolTip.text: root.line.speakerHelp
            ToolTip.delay: 600
            contentItem: SpeakerAvatar {
                name: root.line.name
                speakerColor: root.speakerColor
                size: 36
                uncertain: root.line.uncertain
                unknown: root.line.unknown
                guessed: root.line.guessed
            }
            background: Item {}
            onClicked: root.namingRequested(header.item ? header.item.nameAnchor : avatarButton)
        }
    }

    Column {
        id: texts
        x: 50
        y: root.topPad
        width: parent.width - x
        spacing: 5

        Loader {
            id: header
            active: root.line.showsHeader || root.headerMade
            visible: root.line.showsHeader
            width: parent.width
            sourceComponent: headerComponent
            onLoaded: root.headerMade = true
        }

        LineContent {
            id: content
            width: parent.width
            translation: root.line.translation
            original: root.line.original
            note: root.line.note
            alertLabel: root.line.alertLabel
            toUser: root.line.toUser
            bookmarked: root.line.bookmarked
            showsHeader: root.line.showsHeader
            compact: root.line.compact
            status: root.line.status
            statusHelp: root.line.statusHelp
            translationHits: root.line.translationHits
            originalHits: root.line.originalHits
            translationFontFamily: root.translationFontFamily
            originalFontFamily: root.originalFontFamily
            hoverable: root.pointerOver
            pooled: root.pooled
        }

        // RecognitionHint (speaker naming) under a recognised speaker's first line.
        Loader {
            id: recognitionHintSlot
            objectName: "recognitionHintSlot"
            active: root.line.showsHint
            visible: item !== null
            width: parent.width
            sourceComponent: RecognitionHint {
                objectName: "recognitionHint"
                name: root.line.hintName
                onReject: root.rejectRecognition()
                onHide: root.hideHint()
            }
        }
    }

    Component {
        id: headerComponent
        Flow {
            // What the naming popover is placed beside.
            readonly property Item nameAnchor: nameButton
            spacing: 8

            Button {
                id: nameButton
                objectName: "speakerName"
                padding: 0
                flat: true
                focusPolicy: Qt.NoFocus
                hoverEnabled: root.pointerOver
                enabled: root.line.hasSpeaker
                ToolTip.visible: hovered && root.line.speakerHelp.length > 0
                ToolTip.text: root.line.speakerHelp
                ToolTip.delay: 600
                contentItem: Row {
                    spacing: 3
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
                        color: root.line.nameTone === TranscriptLines.Primary ? Theme.primaryText : root.speakerColor
                        opacity: root.line.nameTone === TranscriptLines.Primary ? 0.7
                               : root.line.nameTone === TranscriptLines.Faded ? 0.6 : 1
                    }
                    Text {
                        visible: root.line.questionMark
                        text: "?"
                        textFormat: Text.PlainText
                        font.family: Fonts.system
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: root.speakerColor
                        opacity: 0.6
                    }
                }
                background: Item {}
                onClicked: root.namingRequested(nameButton)
            }
            // NameSpeakerPill (speaker naming) beside a speaker nobody named.
            Loader {
                id: namePillSlot
                objectName: "namePillSlot"
                active: root.line.unnamed
                visible: item !== null
                sourceComponent: NameSpeakerPill {
                    objectName: "namePill"
                    hoverEnabled: root.pointerOver
                    onClicked: root.namingRequested(nameButton)
                }
            }
            Text {
                objectName: "lineTime"
                text: root.line.time
                textFormat: Text.PlainText
                topPadding: 2
                font.family: Fonts.tabularDigits
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            // AutoRecognizedBadge (speaker naming) for a speaker recognised by voice.
            Loader {
                id: autoBadgeSlot
                objectName: "autoBadgeSlot"
                active: root.line.recognized
                visible: item !== null
                sourceComponent: AutoRecognizedBadge {
                    objectName: "autoBadge"
                    // On the line of the time's text, which sits 2 lower than the name.
                    y: 3
                    tint: root.speakerColor
                }
            }
            Loader {
                active: root.line.bookmarked
                visible: active
                sourceComponent: BookmarkBadge { topPadding: 2 }
            }
        }
    }

    // The line actions: made when the pointer rests on the line (the list sets actionsWanted) and
    // let go once they have faded out, since most rows are never hovered and their buttons would
    // make every row slower to build.
    Loader {
        anchors.right: parent.right
        y: root.line.showsHeader ? 14 : 6
        active: root.actionsWanted
        sourceComponent: LineActions {
            objectName: "lineActions"
            visible: opacity > 0
            // Made at 0 and then bound to the pointer, so that it fades in as it did when it was
            // always there; let go once it has faded out.
            opacity: 0
            Component.onCompleted: opacity = Qt.binding(() => hover.hovered ? 1 : 0)
            Behavior on opacity {
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.OutCubic
                    onRunningChanged: if (!running && !hover.hovered) root.actionsWanted = false
                }
            }
            time: root.line.showsHeader ? "" : root.line.time
            bookmarked: root.line.bookmarked
            onToggleBookmark: root.toggleBookmark()
            onCopy: root.copyLine()
        }
    }
}
