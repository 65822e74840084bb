import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The reply card above the reply box: while the reply is being made, the language chip with
// placeholder bars and "Translating into …"; when it failed, the message with Try Again; when it is
// ready, the reply in the chosen tone with its reading and its meaning back in the user's language,
// and Read Aloud, Copy and Add to Transcript.
//
// Motion: a change of case cross-fades the old content into the new one as the frame springs to the
// new size, except that the failed row, which lies where the header does, comes only once the old
// content has faded out, and goes before the next case's content comes in; other changes of size
// follow at once. The ready content is made afresh for each ready reply and brings its pieces in one
// after another; a change of tone brings the new text up from just below as the old one fades, and
// the card eases to the new text's size over 0.2 s; the copy button eases to "Copied" and back over
// 0.15 s; a button's symbol cross-fades to its next one.
// While the box takes the card away (no case any more), the card keeps showing its last case as it
// was: its header, its texts, its buttons and so its size.
//
// Holding: the model tells of a new case (cardChanged) before it tells of what the card shows
// (replyChanged), whichever change reaches it first, so each hold below is in place before the value
// it holds changes.
Item {
    id: root
    objectName: "replyCard"
    required property ReplyBoxModel box
    signal retry()

    // The case shown: the composer's, and its last one while the card leaves.
    property int shownCase: ReplyBoxModel.Loading
    Binding on shownCase {
        when: root.box.card !== ReplyBoxModel.None
        value: root.box.card
        restoreMode: Binding.RestoreNone
    }
    // Springing to the new case's size: from a change of case for as long as the spring runs. The
    // new size arrives within a frame or two of the change (the layouts settle before the next
    // frame); a short window after the change lets it start the spring, and a case of the old size
    // starts none, so that later changes within the case follow at once.
    readonly property bool morphing: morphWindow.running || frameSpring.running
    onShownCaseChanged: morphWindow.restart()
    PauseAnimation { id: morphWindow; duration: 100 }
    // Easing to the new text's size while a change of tone cross-fades the text (0.2 s).
    readonly property bool toneEasing: toneWindow.running
    readonly property int chosenTone: box.toneIndex
    onChosenToneChanged: toneWindow.restart()
    PauseAnimation { id: toneWindow; duration: 200 }

    // The header's language chip, as it was while the card leaves (the composer is empty by then,
    // and its language would fall back to the settings').
    property string chipText
    Binding on chipText {
        when: root.box.card !== ReplyBoxModel.None
        value: root.box.chipText
        restoreMode: Binding.RestoreNone
    }
    property string chipFamily
    Binding on chipFamily {
        when: root.box.card !== ReplyBoxModel.None
        value: root.box.chipFontFamily
        restoreMode: Binding.RestoreNone
    }
    // The tones' labels are the ready reply's: held as the ready content fades out or leaves.
    property var toneLabels: []
    Binding on toneLabels {
        when: root.box.card === ReplyBoxModel.Ready
        value: root.box.toneLabels
        restoreMode: Binding.RestoreNone
    }

    readonly property real contentHeight: shownCase === ReplyBoxModel.Failed
                                          ? failedContent.implicitHeight
                                          : header.implicitHeight + (shownCase === ReplyBoxModel.Loading
                                                                     ? 14 + loadingContent.implicitHeight
                                                                     : 12 + readyHeight)
    property real readyHeight: readySlot.item ? readySlot.item.implicitHeight : 0
    Behavior on readyHeight {
        enabled: root.toneEasing && !root.morphing
        EaseOut {}
    }
    property real frameHeight: contentHeight
    Behavior on frameHeight {
        enabled: root.morphing
        CardSpring { id: frameSpring }
    }

    implicitHeight: frameHeight + 32
    clip: true

    ReplyCardFrame { anchors.fill: parent }

    // The failed row and the other cases' content (the header with the loading or the ready
    // content) take the same place at the card's top: as the card turns failed, or leaves the
    // failed case, the one goes before the other comes, never drawn over each other.
    readonly property bool failedShown: shownCase === ReplyBoxModel.Failed
    Component.onCompleted: {
        // Made for a failed case (a window opened over one): the row is there at once.
        toFailed.stop()
        fromFailed.stop()
        caseContent.opacity = failedShown ? 0 : 1
        failedContent.opacity = failedShown ? 1 : 0
    }
    onFailedShownChanged: {
        toFailed.stop()
        fromFailed.stop()
        if (failedShown)
            toFailed.start()
        else
            fromFailed.start()
    }
    SequentialAnimation {
        id: toFailed
        EaseOut { target: caseContent; property: "opacity"; to: 0; duration: Motion.failedHandOver }
        EaseOut { target: failedContent; property: "opacity"; to: 1; duration: Motion.failedHandOver }
    }
    SequentialAnimation {
        id: fromFailed
        EaseOut { target: failedContent; property: "opacity"; to: 0; duration: Motion.failedHandOver }
        EaseOut { target: caseContent; property: "opacity"; to: 1; duration: Motion.failedHandOver }
    }

    Item {
        id: stack
        x: 16
        y: 16
        width: root.width - 32
        height: root.frameHeight

        // The loading and the ready card: the header over their content.
        Item {
            id: caseContent
            objectName: "caseContent"
            width: stack.width
            height: stack.height
            visible: opacity > 0

            // The header: the language's own name, the tones (or their placeholders), close. The
            // failed card has none.
            RowLayout {
                id: header
                width: stack.width
                spacing: 12
                LanguageChip {
                    objectName: "cardLanguageChip"
                    text: root.chipText
                    family: Fonts.forLanguage(root.chipFamily)
                }
                // One slot for the tones, always in the row: the row lays out a child that turns
                // visible while the card itself is hidden at its old place (over the chip).
                Item {
                    implicitWidth: root.shownCase === ReplyBoxModel.Loading ? placeholders.implicitWidth
                                                                            : tonePicker.implicitWidth
                    implicitHeight: Math.max(placeholders.implicitHeight, tonePicker.implicitHeight)
                    Row {
                        id: placeholders
                        objectName: "tonePlaceholders"
                        opacity: root.shownCase === ReplyBoxModel.Loading ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { CardSpring {} }
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        SkeletonBar { width: 64; height: 22 }
                        SkeletonBar { width: 64; height: 22 }
                        SkeletonBar { width: 64; height: 22 }
                    }
                    TonePicker {
                        id: tonePicker
                        objectName: "tonePicker"
                        opacity: root.shownCase === ReplyBoxModel.Ready ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { CardSpring {} }
                        anchors.verticalCenter: parent.verticalCenter
                        labels: root.toneLabels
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
                id: loadingContent
                objectName: "loadingContent"
                y: header.height + 14
                width: stack.width
                opacity: root.shownCase === ReplyBoxModel.Loading ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { CardSpring {} }
                spacing: 9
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

            // Ready: made afresh for each ready reply, let go once it has faded out.
            Loader {
                id: readySlot
                objectName: "readySlot"
                y: header.height + 12
                width: stack.width
                opacity: root.shownCase === ReplyBoxModel.Ready ? 1 : 0
                visible: opacity > 0
                active: root.shownCase === ReplyBoxModel.Ready || opacity > 0
                Behavior on opacity { CardSpring {} }
                sourceComponent: ReadyContent { box: root.box }
            }
        }

        // Failed: the triangle, "Try Again" and close each centred on the message's first line (a
        // longer message wraps below it).
        RowLayout {
            id: failedContent
            objectName: "failedContent"
            width: stack.width
            opacity: 0
            visible: opacity > 0
            spacing: 10
            readonly property real firstLine: Math.max(lineMetrics.height, warning.implicitHeight,
                                                       tryAgain.implicitHeight, failedClose.implicitHeight)
            FontMetrics {
                id: lineMetrics
                font: failureText.font
            }
            Symbol {
                id: warning
                objectName: "failedWarning"
                name: "warning"
                size: 16
                color: Theme.warning
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: (failedContent.firstLine - implicitHeight) / 2
            }
            Text {
                id: failureText
                objectName: "failureText"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: (failedContent.firstLine - lineMetrics.height) / 2
                // Kept while the card fades out or leaves.
                Binding on text {
                    when: root.box.card === ReplyBoxModel.Failed
                    value: root.box.failure
                    restoreMode: Binding.RestoreNone
                }
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                font.family: Fonts.system
                font.pixelSize: 13
                color: Theme.primaryText
            }
            // The toolkit's own small button, in the window's colours.
            Button {
                id: tryAgain
                objectName: "tryAgain"
                //: The failed reply card's button
                text: qsTr("Try Again")
                font.family: Fonts.system
                font.pixelSize: 12
                topPadding: 4
                bottomPadding: 4
                leftPadding: 10
                rightPadding: 10
                palette.button: Theme.controlBackground
                palette.buttonText: Theme.primaryText
                palette.mid: Theme.separator
                palette.dark: Theme.separator
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: (failedContent.firstLine - implicitHeight) / 2
                onClicked: root.retry()
            }
            ChromeIconButton {
                id: failedClose
                objectName: "failedClose"
                symbol: "close"
                symbolSize: 12
                //: Tooltip of the reply card's close button
                help: qsTr("Close")
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: (failedContent.firstLine - implicitHeight) / 2
                onClicked: root.box.close()
            }
        }
    }

    // The card's own spring: its frame and its cross-fades between cases.
    component CardSpring: Spring {
        response: Motion.cardResponse
        dampingFraction: Motion.cardDamping
    }

    // One piece of the entrance: `delay` ms after the content appears.
    component Reveal: Item {
        id: piece
        required property bool revealed
        property int delay: 0
        opacity: revealed ? 1 : 0
        transform: Translate {
            id: rise
            y: piece.revealed ? 0 : 8
            Behavior on y {
                SequentialAnimation {
                    PauseAnimation { duration: piece.delay }
                    Spring { response: Motion.revealResponse; dampingFraction: Motion.revealDamping }
                }
            }
        }
        readonly property real risen: rise.y
        Behavior on opacity {
            SequentialAnimation {
                PauseAnimation { duration: piece.delay }
                Spring { response: Motion.revealResponse; dampingFraction: Motion.revealDamping }
            }
        }
    }

    // A text that, when the tone changes, comes in from 4 px below while the old one fades out.
    // `textOf` gives the text of a tone, for the one shown before the change.
    component ToneText: Item {
        id: toneText
        required property string text
        required property int tone
        required property var textOf
        // The tone of the text shown; set once made, then by each change.
        property int shownTone: -1
        Component.onCompleted: shownTone = tone
        property alias font: incoming.font
        property alias color: incoming.color
        property alias textObjectName: incoming.objectName
        // Whether `text` holds markup (bold, colour), else plain text.
        property bool styled: false
        // Keeps the text shown (while the card leaves, its reply gone).
        property bool holding: false
        implicitHeight: incoming.implicitHeight
        onToneChanged: {
            if (tone === shownTone)
                return
            outgoing.text = textOf(shownTone)
            shownTone = tone
            swap.restart()
        }
        TextEdit {
            id: incoming
            width: toneText.width
            Binding on text {
                when: !toneText.holding
                value: toneText.text
                restoreMode: Binding.RestoreNone
            }
            textFormat: toneText.styled ? TextEdit.RichText : TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            transform: Translate { id: lift }
        }
        Text {
            id: outgoing
            width: toneText.width
            opacity: 0
            visible: opacity > 0
            textFormat: toneText.styled ? Text.StyledText : Text.PlainText
            wrapMode: Text.Wrap
            font: incoming.font
            color: incoming.color
        }
        ParallelAnimation {
            id: swap
            EaseOut { target: outgoing; property: "opacity"; from: 1; to: 0 }
            EaseOut { target: incoming; property: "opacity"; from: 0; to: 1 }
            EaseOut { target: lift; property: "y"; from: 4; to: 0 }
        }
    }

    // The ready reply: the text in the chosen tone and its reading, a divider, the meaning, the
    // actions. Its five pieces come in one after another, each fading in as it rises 8 px.
    component ReadyContent: ColumnLayout {
        id: ready
        required property ReplyBoxModel box
        property bool revealed: false
        Component.onCompleted: revealed = true
        // The reply is gone while the card leaves (or fades out under a new reply being made):
        // the texts stay as they were, and so does everything else it shows, though the composer
        // is empty by then and reading aloud has stopped.
        readonly property bool leaving: box.card !== ReplyBoxModel.Ready
        spacing: 12

        property string family
        Binding on family {
            when: !ready.leaving
            value: ready.box.chipFontFamily
            restoreMode: Binding.RestoreNone
        }
        property string romanization
        Binding on romanization {
            when: !ready.leaving
            value: ready.box.romanization
            restoreMode: Binding.RestoreNone
        }
        property bool canReadAloud
        Binding on canReadAloud {
            when: !ready.leaving
            value: ready.box.canReadAloud
            restoreMode: Binding.RestoreNone
        }
        property bool reading
        Binding on reading {
            when: !ready.leaving
            value: ready.box.reading
            restoreMode: Binding.RestoreNone
        }
        property bool copied
        Binding on copied {
            when: !ready.leaving
            value: ready.box.copied
            restoreMode: Binding.RestoreNone
        }
        property bool added
        Binding on added {
            when: !ready.leaving
            value: ready.box.added
            restoreMode: Binding.RestoreNone
        }

        // The meaning is one styled sentence whose only tags are the model's (every value in it
        // is escaped): its bold prefix is drawn in the green.
        function greenPrefix(meaning) {
            return meaning.replace("<b>", "<b><font color=\"" + Theme.green + "\">").replace("</b>", "</font></b>")
        }

        Reveal {
            objectName: "revealText"
            revealed: ready.revealed
            Layout.fillWidth: true
            implicitHeight: replyText.implicitHeight
            ToneText {
                id: replyText
                width: parent.width
                textObjectName: "replyText"
                text: ready.box.replyText
                textOf: (tone) => ready.box.replyTextFor(tone)
                holding: ready.leaving
                tone: ready.box.toneIndex
                font.family: Fonts.forLanguage(ready.family)
                font.pixelSize: 22
                font.bold: true
                color: Theme.primaryText
            }
        }
        Reveal {
            objectName: "revealRomanization"
            revealed: ready.revealed
            delay: 70
            visible: ready.romanization.length > 0
            Layout.fillWidth: true
            Layout.topMargin: -7 // 5 px under the text, not the column's 12
            implicitHeight: romanization.implicitHeight
            ToneText {
                id: romanization
                width: parent.width
                textObjectName: "romanizationText"
                text: ready.box.romanization
                textOf: (tone) => ready.box.romanizationFor(tone)
                holding: ready.leaving
                tone: ready.box.toneIndex
                font.family: Fonts.system
                font.pixelSize: 14
                font.italic: true
                color: Theme.secondaryText
            }
        }
        Reveal {
            objectName: "revealDivider"
            revealed: ready.revealed
            delay: 140
            Layout.fillWidth: true
            implicitHeight: 1
            Rectangle {
                anchors.fill: parent
                color: Theme.separator
            }
        }
        Reveal {
            objectName: "revealMeaning"
            revealed: ready.revealed
            delay: 140
            Layout.fillWidth: true
            implicitHeight: meaningRow.implicitHeight
            RowLayout {
                id: meaningRow
                width: parent.width
                spacing: 6
                Symbol {
                    name: "check"
                    size: 12
                    color: Theme.green
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 3
                }
                ToneText {
                    Layout.fillWidth: true
                    textObjectName: "meaningText"
                    text: ready.greenPrefix(ready.box.meaning)
                    textOf: (tone) => ready.greenPrefix(ready.box.meaningFor(tone))
                    holding: ready.leaving
                    tone: ready.box.toneIndex
                    styled: true
                    font.family: Fonts.system
                    font.pixelSize: 13
                    color: Theme.primaryText
                }
            }
        }
        Reveal {
            objectName: "revealActions"
            revealed: ready.revealed
            delay: 210
            Layout.fillWidth: true
            implicitHeight: actions.implicitHeight
            Row {
                id: actions
                spacing: 8
                CardButton {
                    objectName: "readAloudButton"
                    visible: ready.canReadAloud
                    prominent: true
                    symbol: ready.reading ? "stop" : "audio-speakers"
                    text: ready.reading
                          //: Reply card button while the reply is read aloud
                          ? qsTr("Stop")
                          //: Reply card button
                          : qsTr("Read Aloud")
                    //: Tooltip of the reply card's read-aloud button
                    help: qsTr("Hear how it's said, on this computer only")
                    onClicked: ready.box.toggleReadAloud()
                }
                CardButton {
                    objectName: "copyButton"
                    symbol: ready.copied ? "check" : "copy"
                    text: ready.copied
                          //: Reply card button, just after copying
                          ? qsTr("Copied")
                          //: Reply card button
                          : qsTr("Copy")
                    //: Tooltip of the reply card's copy button
                    help: qsTr("Copy it to paste in the meeting chat")
                    onClicked: ready.box.copy()
                    // "Copied" and back ease to their width.
                    Behavior on implicitWidth { EaseOut { duration: 150 } }
                }
                CardButton {
                    objectName: "addButton"
                    symbol: ready.added ? "check" : "add"
                    text: ready.added
                          //: Reply card button once the reply is in the transcript
                          ? qsTr("Added")
                          //: Reply card button
                          : qsTr("Add to Transcript")
                    enabled: !ready.added
                    //: Tooltip of the reply card's add button
                    help: qsTr("Add it to the transcript as your line, e.g. after pasting it in the chat")
                    onClicked: ready.box.add()
                }
            }
        }
    }
}
