import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The reply card above the reply box: while the reply is being made, the language chip with
// placeholder bars and "Translating into …"; when it failed, the message with Try Again; when it is
// ready, the reply in the chosen tone with its reading and its meaning back in the user's language,
// and Read Aloud, Copy and Add to Transcript.
Item {
    id: root
    required property ReplyBoxModel box
    signal retry()

    implicitHeight: content.implicitHeight + 32

    ReplyCardFrame { anchors.fill: parent }

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        // The header: the language's own name, the tones (or their placeholders), close.
        RowLayout {
            visible: root.box.card !== ReplyBoxModel.Failed
            spacing: 12
            Layout.fillWidth: true
            LanguageChip {
                objectName: "cardLanguageChip"
                text: root.box.chipText
                family: Fonts.forLanguage(root.box.chipFontFamily)
            }
            // One slot for the tones, always in the row: the row lays out a child that turns
            // visible while the card itself is hidden at its old place (over the chip).
            Item {
                implicitWidth: placeholders.visible ? placeholders.implicitWidth : tonePicker.implicitWidth
                implicitHeight: Math.max(placeholders.implicitHeight, tonePicker.implicitHeight)
                Row {
                    id: placeholders
                    objectName: "tonePlaceholders"
                    visible: root.box.card === ReplyBoxModel.Loading
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    SkeletonBar { width: 64; height: 22 }
                    SkeletonBar { width: 64; height: 22 }
                    SkeletonBar { width: 64; height: 22 }
                }
                TonePicker {
                    id: tonePicker
                    objectName: "tonePicker"
                    visible: root.box.card === ReplyBoxModel.Ready
                    anchors.verticalCenter: parent.verticalCenter
                    labels: root.box.toneLabels
                    current: root.box.toneIndex
                    onPicked: (index) => root.box.toneIndex = index
                }
            }
            Item { Layout.fillWidth: true }
            ChromeIconButton {
                objectName: "closeCard"
                symbol: "close"
                symbolSize: 12
                //: Tooltip of the reply card's close button
                help: qsTr("Close")
                onClicked: root.box.close()
            }
        }

        // Loading.
        ColumnLayout {
            visible: root.box.card === ReplyBoxModel.Loading
            spacing: 9
            Layout.fillWidth: true
            SkeletonBar { Layout.fillWidth: true; Layout.maximumWidth: 440; height: 22 }
            SkeletonBar { Layout.fillWidth: true; Layout.maximumWidth: 320; height: 14 }
            Row {
                spacing: 6
                TypingDots { anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "loadingText"
                    text: root.box.loadingText
                    textFormat: Text.PlainText
                    font.family: Fonts.system
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }

        // Failed.
        RowLayout {
            visible: root.box.card === ReplyBoxModel.Failed
            spacing: 10
            Layout.fillWidth: true
            Symbol {
                name: "warning"
                size: 16
                color: Theme.warning
                Layout.alignment: Qt.AlignTop
            }
            Text {
                objectName: "failureText"
                text: root.box.failure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                font.family: Fonts.system
                font.pixelSize: 13
                color: Theme.primaryText
            }
            CardButton {
                objectName: "tryAgain"
                //: The failed reply card's button
                text: qsTr("Try Again")
                onClicked: root.retry()
            }
            ChromeIconButton {
                symbol: "close"
                symbolSize: 12
                //: Tooltip of the reply card's close button
                help: qsTr("Close")
                onClicked: root.box.close()
            }
        }

        // Ready.
        ColumnLayout {
            visible: root.box.card === ReplyBoxModel.Ready
            spacing: 12
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                TextEdit {
                    objectName: "replyText"
                    Layout.fillWidth: true
                    text: root.box.replyText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: Fonts.forLanguage(root.box.chipFontFamily)
                    font.pixelSize: 22
                    font.bold: true
                    color: Theme.primaryText
                }
                TextEdit {
                    visible: text.length > 0
                    Layout.fillWidth: true
                    text: root.box.romanization
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: Fonts.system
                    font.pixelSize: 14
                    font.italic: true
                    color: Theme.secondaryText
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Symbol {
                    name: "check"
                    size: 12
                    color: Theme.green
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    objectName: "meaningText"
                    Layout.fillWidth: true
                    text: root.box.meaning
                    // One styled sentence; the prefix and the meaning are escaped in the model.
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    font.family: Fonts.system
                    font.pixelSize: 13
                    color: Theme.primaryText
                }
            }
            Row {
                spacing: 8
                CardButton {
                    objectName: "readAloudButton"
                    visible: root.box.canReadAloud
                    prominent: true
                    symbol: root.box.reading ? "stop" : "audio-speakers"
                    text: root.box.reading
                          //: Reply card button while the reply is read aloud
                          ? qsTr("Stop")
                          //: Reply card button
                          : qsTr("Read Aloud")
                    //: Tooltip of the reply card's read-aloud button
                    help: qsTr("Hear how it's said, on this computer only")
                    onClicked: root.box.toggleReadAloud()
                }
                CardButton {
                    objectName: "copyButton"
                    symbol: root.box.copied ? "check" : "copy"
                    text: root.box.copied
                          //: Reply card button, just after copying
                          ? qsTr("Copied")
                          //: Reply card button
                          : qsTr("Copy")
                    //: Tooltip of the reply card's copy button
                    help: qsTr("Copy it to paste in the meeting chat")
                    onClicked: root.box.copy()
                }
                CardButton {
                    objectName: "addButton"
                    symbol: root.box.added ? "check" : "add"
                    text: root.box.added
                          //: Reply card button once the reply is in the transcript
                          ? qsTr("Added")
                          //: Reply card button
                          : qsTr("Add to Transcript")
                    enabled: !root.box.added
                    //: Tooltip of the reply card's add button
                    help: qsTr("Add it to the transcript as your line, e.g. after pasting it in the chat")
                    onClicked: root.box.add()
                }
            }
        }
    }
}
