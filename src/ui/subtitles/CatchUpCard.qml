import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The catch-up card: the span as its title with chips for another span and a close button, then
// the progress, the failure or the points (who said what) with the remark for the user, and the
// newest line of the meeting at its foot. The header and the foot stay; the points scroll.
Item {
    id: root
    property SubtitleCards cards
    property real fontSize: 24
    readonly property real bodySize: Math.max(fontSize * 0.58, 13)

    Item {
        id: header
        x: 24
        y: 18
        width: root.width - 48
        height: Math.max(titleRow.implicitHeight, closeButton.implicitHeight)

        // The title takes what the chips leave; the chips keep their place at the right whatever
        // the title says, so that a second click lands on the same span.
        Row {
            id: titleRow
            spacing: 10
            width: Math.max(0, spans.x - 10)
            anchors.verticalCenter: parent.verticalCenter
            Mascot {
                id: mascot
                size: 30
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "catchUpTitle"
                width: Math.max(0, Math.min(implicitWidth, titleRow.width - mascot.width - titleRow.spacing))
                elide: Text.ElideRight
                text: root.cards ? root.cards.catchUpTitle : ""
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 17
                font.weight: Font.Black
                color: PanelTheme.text
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        // The spans on offer; the one shown is filled.
        Row {
            id: spans
            objectName: "durationChips"
            spacing: 2
            anchors.right: closeButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: root.cards ? root.cards.catchUpSpans : []
                delegate: Button {
                    id: chip
                    required property int modelData
                    readonly property bool selected: root.cards && root.cards.catchUpMinutes === modelData
                    objectName: "durationChip"
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    leftPadding: 9
                    rightPadding: 9
                    topPadding: 5
                    bottomPadding: 5
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    //: Tooltip of a catch-up span chip; the argument is a number of minutes
                    ToolTip.text: qsTr("What was said in the last %1 min").arg(modelData)
                    contentItem: Text {
                        //: A catch-up span chip: a number of minutes followed by "m"
                        text: qsTr("%1m").arg(chip.modelData)
                        textFormat: Text.PlainText
                        font.family: Fonts.rounded
                        font.pixelSize: 12
                        font.bold: true
                        color: chip.selected ? PanelTheme.selectionInk : PanelTheme.mutedText
                    }
                    background: Rectangle {
                        radius: 7
                        color: chip.selected ? PanelTheme.selection : "transparent"
                    }
                    onClicked: root.cards.chooseDuration(modelData)
                }
            }
        }
        ChromeButton {
            id: closeButton
            objectName: "catchUpClose"
            symbol: "close"
            //: Tooltip of the catch-up card's close button
            help: qsTr("Close")
            hotKey: root.cards ? root.cards.catchUpHotKey : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.cards.closeCatchUp()
        }
    }

    PanelScroll {
        id: body
        objectName: "catchUpBody"
        x: 24
        width: root.width - 48
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.bottom: foot.visible ? foot.top : parent.bottom
        anchors.bottomMargin: foot.visible ? 12 : 16
        clip: true
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: body.width
            spacing: 9

            Row {
                objectName: "catchUpLoading"
                visible: root.cards && root.cards.catchUpPhase === SubtitleCards.Loading
                spacing: 8
                BusyIndicator {
                    running: parent.visible
                    implicitWidth: root.bodySize + 4
                    implicitHeight: root.bodySize + 4
                    padding: 0
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    //: The catch-up card while the catch-up is on its way
                    text: qsTr("Catching up…")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: root.bodySize
                    font.weight: Font.Medium
                    color: PanelTheme.statusText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                objectName: "catchUpMessage"
                visible: root.cards && root.cards.catchUpPhase === SubtitleCards.Failed
                width: column.width
                text: root.cards ? root.cards.catchUpMessage : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: root.bodySize
                font.weight: Font.Medium
                color: PanelTheme.statusText
            }
            Repeater {
                model: root.cards && root.cards.catchUpPhase === SubtitleCards.Ready ? root.cards.catchUpPoints : []
                delegate: Text {
                    required property string modelData
                    objectName: "catchUpPoint"
                    width: column.width
                    // Built by the view model with every piece of data escaped.
                    text: modelData
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: root.bodySize
                    font.weight: Font.Medium
                    color: PanelTheme.text
                }
            }
            Item {
                visible: root.cards && root.cards.catchUpPhase === SubtitleCards.Ready && root.cards.forYouText.length > 0
                width: column.width
                height: forYou.implicitHeight
                Text {
                    id: forYou
                    objectName: "forYouText"
                    // As wide as the remark needs, so that the link follows it.
                    width: Math.min(implicitWidth, parent.width - (answer.visible ? answer.width + 10 : 0))
                    text: root.cards ? root.cards.forYouText : ""
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: root.bodySize
                    font.weight: Font.Medium
                    color: PanelTheme.text
                }
                Button {
                    id: answer
                    objectName: "answerButton"
                    visible: root.cards && root.cards.hasQuestion
                    x: forYou.width + 10
                    // On the remark's first baseline.
                    y: forYou.baselineOffset - (topPadding + answerText.baselineOffset)
                    flat: true
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    padding: 0
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    //: Tooltip of the catch-up card's answer link
                    ToolTip.text: qsTr("See the question again, with replies you could give")
                    contentItem: Text {
                        id: answerText
                        //: The catch-up card's link to the question put to the user
                        text: qsTr("Answer →")
                        textFormat: Text.PlainText
                        font.family: Fonts.rounded
                        font.pixelSize: root.bodySize
                        font.bold: true
                        font.underline: true
                        color: PanelTheme.forYou
                        opacity: answer.hovered ? 0.8 : 1
                    }
                    background: Item {}
                    onClicked: root.cards.answer()
                }
            }
        }
    }

    Column {
        id: foot
        visible: root.cards && root.cards.hasFooter
        x: 24
        width: root.width - 48
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 12
        CardDivider { width: foot.width }
        FooterLine {
            width: foot.width
            text: root.cards ? root.cards.footerText : ""
            hasTag: root.cards ? root.cards.footerHasTag : false
            tagName: root.cards ? root.cards.footerTagName : ""
            tagColor: root.cards ? root.cards.footerTagColor : PanelTheme.text
            fontSize: root.fontSize
        }
    }
}
