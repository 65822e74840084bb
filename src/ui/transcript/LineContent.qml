import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The texts of one finished line, from plain values (the live transcript and a saved meeting's page
// both use it): the translation over the recognised text, the "Instant" pill while the enhanced
// translation is awaited or failed, the nuance note, the "Asked you" / "Mentioned you" badge, a
// small bookmark mark on a line without header, and the search hits painted behind the texts. A
// short line without extras (`compact`) shows on one row; a line addressed to the user sits in an
// accent callout whose text starts where other lines' text starts.
Item {
    id: root
    property string translation
    property string original
    property string note
    property string alertLabel
    property bool toUser: false
    property bool bookmarked: false
    property bool showsHeader: true
    property bool compact: false
    // TranscriptLines.LineStatus as a number, and the pill's tooltip.
    property int status: TranscriptLines.None
    property string statusHelp
    property var translationHits: []
    property var originalHits: []
    property string translationFontFamily
    property string originalFontFamily
    // Whether the pill's and the mark's tooltips can show: the row sets it while the pointer is over
    // it, so that the rows it is not over take no hover.
    property bool hoverable: true
    // Set while the row is kept aside for its next line: the texts show nothing and take the next
    // line's texts and hits together when it is cleared (see LineText).
    property bool pooled: false

    readonly property real calloutPad: toUser ? 12 : 0

    // Clears the selection in the texts.
    function deselect() {
        const items = shape.item ? [shape.item] : []
        while (items.length > 0) {
            const item = items.pop()
            if (item.selectedText !== undefined)
                item.deselect()
            // By index: an item's `children` list cannot be iterated with for-of here.
            const children = item.children
            for (let i = 0; i < children.length; ++i)
                items.push(children[i])
        }
    }
    implicitHeight: shape.implicitHeight + (toUser ? 14 : 0)

    // The callout: a faint accent box with a bar at its leading edge, reaching 12 px left of the text.
    Rectangle {
        visible: root.toUser
        x: -root.calloutPad
        width: parent.width + root.calloutPad
        height: parent.height
        radius: 9
        color: Theme.accent
        opacity: 0.08
    }
    Rectangle {
        visible: root.toUser
        x: -root.calloutPad
        y: 3
        width: 3
        height: parent.height - 6
        radius: 1.5
        color: Theme.accent
    }

    Component {
        id: pill
        Rectangle {
            objectName: "statusPill"
            readonly property color tint: root.status === TranscriptLines.Failed ? Theme.warning : Theme.secondaryText
            implicitWidth: pillText.implicitWidth + 10
            implicitHeight: pillText.implicitHeight + 2
            radius: height / 2
            color: "transparent"
            Rectangle { anchors.fill: parent; radius: parent.radius; color: parent.tint; opacity: 0.12 }
            Text {
                id: pillText
                anchors.centerIn: parent
                //: Pill beside a line that shows only the instant (on-device) translation
                text: qsTr("Instant")
                textFormat: Text.PlainText
                font.family: Fonts.system
                font.pixelSize: 10
                font.weight: Font.Medium
                color: parent.tint
            }
            Loader {
                anchors.fill: parent
                active: root.hoverable
                sourceComponent: Item {
                    HoverHandler { id: pillHover }
                    ToolTip.visible: pillHover.hovered
                    ToolTip.text: root.statusHelp
                    ToolTip.delay: 500
                }
            }
        }
    }
    Component {
        id: mark
        Symbol {
            objectName: "inlineBookmark"
            name: "bookmark-fill"
            size: 11
            color: Theme.bookmark
            Loader {
                anchors.fill: parent
                active: root.hoverable
                sourceComponent: Item {
                    HoverHandler { id: markHover }
                    ToolTip.visible: markHover.hovered
                    //: Tooltip of the small bookmark mark of a bookmarked line
                    ToolTip.text: qsTr("Bookmarked")
                    ToolTip.delay: 500
                }
            }
        }
    }

    // Only the shape the line has is built (a row or a block): each holds its own text items, and
    // the other one's would lay out the same texts again unseen.
    Loader {
        id: shape
        y: root.toUser ? 7 : 0
        width: parent.width
        sourceComponent: root.compact ? compactShape : stackedShape
    }

    // One row: translation, recognised text, pill, mark.
    Component {
        id: compactShape
        Flow {
            id: compactRow
            spacing: 10
            LineText {
                objectName: "translationText"
                lineText: root.translation
                pooled: root.pooled
                hits: root.translationHits
                fontFamily: Fonts.forLanguage(root.translationFontFamily)
                pixelSize: 15
                weight: Font.Medium
                textColor: Theme.primaryText
                maxWidth: compactRow.width
                hugsText: true
            }
            LineText {
                objectName: "originalText"
                lineText: root.original
                pooled: root.pooled
                hits: root.originalHits
                fontFamily: Fonts.forLanguage(root.originalFontFamily)
                pixelSize: 14
                textColor: Theme.sourceText
                maxWidth: compactRow.width
                hugsText: true
            }
            Loader {
                active: root.status !== TranscriptLines.None
                visible: active
                sourceComponent: pill
                y: 3
            }
            Loader {
                active: root.bookmarked && !root.showsHeader
                visible: active
                sourceComponent: mark
                y: 4
            }
        }
    }

    // The block: badge, translation, pill and mark; the note; the recognised text.
    Component {
        id: stackedShape
        Column {
            spacing: 4

            Item {
                width: parent.width
                implicitHeight: Math.max(translationBlock.implicitHeight, badge.item ? badge.item.implicitHeight : 0)
                height: implicitHeight
                // The badge and the note are made only for a line that has them. The translation
                // follows the badge's own size: a Row around it places again only when a child's
                // visibility changes while it shows, so a row given a line without badge while the
                // transcript was hidden (a search typed while the summary showed) kept the old
                // badge's width, and its translation stood off by it.
                Loader {
                    id: badge
                    active: root.alertLabel.length > 0
                    y: 3
                    sourceComponent: AlertBadge {
                        objectName: "lineAlertBadge"
                        label: root.alertLabel
                        toUser: root.toUser
                        badgeColor: Theme.accent
                        ink: Theme.onAccent
                        fontSize: 10
                    }
                }
                LineText {
                    id: translationBlock
                    objectName: "translationText"
                    x: badge.item ? badge.item.implicitWidth + 8 : 0
                    lineText: root.translation
                    pooled: root.pooled
                    hits: root.translationHits
                    fontFamily: Fonts.forLanguage(root.translationFontFamily)
                    pixelSize: 16
                    textColor: Theme.primaryText
                    maxWidth: parent.width - x - trailing.width - (trailing.width > 0 ? 8 : 0)
                }
                Row {
                    id: trailing
                    x: translationBlock.x + translationBlock.textEnd + 8
                    y: 3
                    spacing: 8
                    Loader {
                        active: root.status !== TranscriptLines.None
                        visible: active
                        sourceComponent: pill
                    }
                    Loader {
                        active: root.bookmarked && !root.showsHeader
                        visible: active
                        sourceComponent: mark
                    }
                }
            }
            Loader {
                active: root.note.length > 0
                visible: active
                width: parent.width
                sourceComponent: NuanceNote {
                    objectName: "lineNote"
                    text: root.note
                    noteColor: Theme.warning
                    fontSize: 13
                }
            }
            LineText {
                objectName: "originalText"
                lineText: root.original
                pooled: root.pooled
                hits: root.originalHits
                fontFamily: Fonts.forLanguage(root.originalFontFamily)
                pixelSize: 14
                textColor: Theme.sourceText
                maxWidth: parent.width
            }
        }
    }
}
