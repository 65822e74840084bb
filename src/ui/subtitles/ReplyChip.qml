import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit

// One suggested reply: the reply in the meeting language over its reading aid and meaning. A click
// copies the reply, and the chip says so for a moment. As wide as its text, at most `maxWidth`;
// longer texts wrap.
Button {
    id: root
    property string replyText
    // The meeting language's face (LanguageFont; empty: none).
    property string replyFontFamily
    // Styled text, escaped by the view model.
    property string detail
    property bool copied: false
    property real fontSize: 24
    property real maxWidth: 400
    readonly property real textSize: Math.max(13, fontSize * 0.6)
    readonly property real detailSize: Math.max(10, fontSize * 0.42)

    objectName: "replyChip"
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    implicitWidth: Math.min(Math.max(reply.implicitWidth, second.implicitWidth) + leftPadding + rightPadding,
                            maxWidth)
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    ToolTip.visible: hovered
    ToolTip.delay: 600
    //: Tooltip of a suggested reply
    ToolTip.text: qsTr("Copy, to say it or paste it in the chat")

    contentItem: Column {
        id: label
        spacing: 3
        Text {
            id: reply
            objectName: "replyText"
            width: root.availableWidth
            text: root.replyText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.forLanguage(root.replyFontFamily)
            font.pixelSize: root.textSize
            font.bold: true
            color: PanelTheme.text
        }
        Item {
            id: second
            implicitWidth: root.copied ? copiedRow.implicitWidth : detailText.implicitWidth
            width: root.availableWidth
            height: root.copied ? copiedRow.implicitHeight : detailText.implicitHeight
            Text {
                id: detailText
                objectName: "replyDetail"
                visible: !root.copied
                width: parent.width
                text: root.detail
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: root.detailSize
                font.weight: Font.Medium
                color: PanelTheme.secondaryText
            }
            Row {
                id: copiedRow
                objectName: "replyCopied"
                visible: root.copied
                spacing: 4
                Symbol {
                    name: "check"
                    size: root.detailSize
                    color: PanelTheme.secondaryText
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    //: On a suggested reply just copied to the clipboard
                    text: qsTr("Copied")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: root.detailSize
                    font.weight: Font.Medium
                    color: PanelTheme.secondaryText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
    background: Rectangle {
        radius: PanelTheme.chipRadius
        color: root.hovered ? PanelTheme.chipHoverFill : PanelTheme.chipFill
        border.width: 1
        border.color: PanelTheme.withAlpha(PanelTheme.forYou, root.copied || root.hovered ? 0.9 : 0.45)
    }
}
