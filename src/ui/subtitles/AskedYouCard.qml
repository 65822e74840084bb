import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The card of a line that asked the user something: who asked, the question in large type, the
// original and the nuance note, the suggested replies as chips that copy themselves, and the newest
// line of the meeting at its foot. The whole card scrolls when it is taller than the panel.
Item {
    id: root
    property SubtitleCards cards
    property real fontSize: 24
    property bool showOriginal: true
    // The faces of the meeting language and of the target language (LanguageFont; empty: none).
    property string originalFontFamily
    property string translationFontFamily
    readonly property real smallSize: Math.max(11, fontSize * 0.5)
    readonly property real hintSize: Math.max(11, fontSize * 0.45)

    PanelScroll {
        id: flick
        objectName: "askedYouBody"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 36

        Column {
            id: column
            x: 24
            y: 20
            width: flick.width - 48
            spacing: 10

            // The pill, who asked (cut to one line) and "Dismiss", which always stays in view.
            Item {
                width: column.width
                height: Math.max(pill.implicitHeight, dismiss.implicitHeight)

                Rectangle {
                    id: pill
                    objectName: "askedPill"
                    implicitWidth: pillRow.implicitWidth + 20
                    implicitHeight: pillRow.implicitHeight + 8
                    width: implicitWidth
                    height: implicitHeight
                    radius: height / 2
                    color: PanelTheme.forYou
                    anchors.verticalCenter: parent.verticalCenter
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 5
                        Rectangle {
                            width: 6
                            height: 6
                            radius: 3
                            color: PanelTheme.withAlpha(PanelTheme.forYouInk, 0.55)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            //: Badge on a line addressed to the user (a question or request)
                            text: qsTr("Asked you")
                            textFormat: Text.PlainText
                            font.family: Fonts.rounded
                            font.pixelSize: root.smallSize
                            font.bold: true
                            color: PanelTheme.forYouInk
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                Text {
                    objectName: "askedSpeaker"
                    x: pill.width + 10
                    width: Math.max(0, dismiss.x - 8 - x)
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.cards ? root.cards.askedSpeaker : ""
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: Fonts.rounded
                    font.pixelSize: root.smallSize
                    font.bold: true
                    color: PanelTheme.emphasisText
                }
                Button {
                    id: dismiss
                    objectName: "askedDismiss"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    padding: 2
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    //: Tooltip of the asked-you card's Dismiss button
                    ToolTip.text: qsTr("Back to the live subtitles")
                    contentItem: Text {
                        //: Closes the asked-you card
                        text: qsTr("Dismiss")
                        textFormat: Text.PlainText
                        font.family: Fonts.rounded
                        font.pixelSize: root.smallSize
                        font.weight: Font.DemiBold
                        color: dismiss.hovered ? PanelTheme.hoveredText : PanelTheme.mutedText
                    }
                    background: Item {}
                    onClicked: root.cards.dismissAskedYou()
                }
            }

            Text {
                objectName: "askedQuestion"
                width: column.width
                text: root.cards ? root.cards.askedQuestion : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.forLanguage(root.translationFontFamily)
                font.pixelSize: root.fontSize * 0.9
                font.bold: true
                color: PanelTheme.text
            }
            Text {
                objectName: "askedOriginal"
                visible: root.showOriginal
                width: column.width
                text: root.cards ? root.cards.askedOriginal : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.forLanguage(root.originalFontFamily)
                font.pixelSize: Math.max(11, root.fontSize * 0.58)
                font.weight: Font.Medium
                color: PanelTheme.originalText
            }
            NuanceNote {
                objectName: "askedNote"
                visible: root.cards && root.cards.askedNote.length > 0
                width: column.width
                text: root.cards ? root.cards.askedNote : ""
                fontSize: root.smallSize
            }

            // The suggestions, 4 px further down.
            Item {
                objectName: "replySuggestions"
                visible: root.cards && root.cards.repliesPhase !== SubtitleCards.Off
                width: column.width
                height: suggestions.implicitHeight + 4

                Column {
                    id: suggestions
                    y: 4
                    width: parent.width

                    Row {
                        objectName: "repliesLoading"
                        visible: root.cards && root.cards.repliesPhase === SubtitleCards.Loading
                        spacing: 8
                        BusyIndicator {
                            running: parent.visible
                            implicitWidth: root.hintSize + 4
                            implicitHeight: root.hintSize + 4
                            padding: 0
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            //: The asked-you card while replies are on their way
                            text: qsTr("Suggesting replies…")
                            textFormat: Text.PlainText
                            font.family: Fonts.rounded
                            font.pixelSize: root.hintSize
                            font.weight: Font.Medium
                            color: PanelTheme.secondaryText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Text {
                        objectName: "repliesMessage"
                        visible: root.cards && root.cards.repliesPhase === SubtitleCards.Failed
                        width: suggestions.width
                        text: root.cards ? root.cards.repliesMessage : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: root.hintSize
                        font.weight: Font.Medium
                        color: PanelTheme.secondaryText
                    }
                    FlowLayout {
                        id: chips
                        objectName: "replyChips"
                        visible: root.cards && root.cards.repliesPhase === SubtitleCards.Ready
                        width: suggestions.width
                        spacing: 8
                        Repeater {
                            model: root.cards && root.cards.repliesPhase === SubtitleCards.Ready ? root.cards.replies : []
                            delegate: ReplyChip {
                                required property var modelData
                                required property int index
                                replyText: modelData.text
                                replyFontFamily: root.originalFontFamily
                                detail: modelData.detail
                                copied: root.cards.copiedIndex === index
                                fontSize: root.fontSize
                                maxWidth: chips.width
                                onClicked: root.cards.copyReply(index)
                            }
                        }
                    }
                }
            }

            // The newest line of the meeting, under a divider 4 px further down.
            Column {
                visible: root.cards && root.cards.hasFooter
                width: column.width
                topPadding: 4
                spacing: 10
                CardDivider { width: column.width }
                FooterLine {
                    width: column.width
                    text: root.cards ? root.cards.footerText : ""
                    hasTag: root.cards ? root.cards.footerHasTag : false
                    tagName: root.cards ? root.cards.footerTagName : ""
                    tagColor: root.cards ? root.cards.footerTagColor : PanelTheme.text
                    fontSize: root.fontSize
                }
            }
        }
    }
}
