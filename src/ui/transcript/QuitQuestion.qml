import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The quit question in a window of its own (it comes from the tray too, with every window closed),
// in the program's look, light or dark: the question as its title, what quitting means, and the
// answers at the trailing end, the main one last. The window is as wide as its text asks, between
// the room its answers need and a readable measure (never narrower than its answers), and as tall as
// its content; it is not resized.
// Escape (or closing the window) cancels; Return gives the main answer: Quit, or, while a meeting is
// not saved, Try Again. An answer reached with Tab takes Return itself.
Window {
    id: root
    required property QuitQuestion question
    objectName: "quitQuestion"

    readonly property int margin: 20
    readonly property int narrowest: Math.max(360, answers.implicitWidth + 2 * margin)
    readonly property int widest: Math.max(narrowest, 520)
    readonly property real wanted: Math.max(titleMetrics.advanceWidth, messageMetrics.advanceWidth) + 2 * margin
    readonly property int fitWidth: Math.ceil(Math.min(widest, Math.max(narrowest, wanted)))
    // The message wraps at the width: the height follows it.
    readonly property int fitHeight: Math.ceil(content.implicitHeight)
    onFitWidthChanged: fit()
    onFitHeightChanged: fit()
    Component.onCompleted: fit()

    // The size the content asks for, held by the window's size limits (so that it is not resized).
    // The limits are let go first: a size beyond the old ones would be cut to them.
    function fit() {
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = 16777215
        maximumHeight = 16777215
        width = fitWidth
        height = fitHeight
        minimumWidth = fitWidth
        maximumWidth = fitWidth
        minimumHeight = fitHeight
        maximumHeight = fitHeight
    }

    title: question.title
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: Theme.windowBackground

    // Closed by the window manager: no answer is a cancel.
    onClosing: question.answer(QuitQuestion.Cancel)

    readonly property int mainAnswer: question.unsaved ? QuitQuestion.TryAgain : QuitQuestion.Quit
    // Return on a button that has the keyboard presses it (the key goes on to the window, where
    // PressOnReturn takes it); elsewhere it gives the main answer.
    function returnPressed(event) {
        if (root.activeFocusItem === content)
            root.question.answer(root.mainAnswer)
        else
            event.accepted = false
    }
    PressOnReturn { target: root }

    TextMetrics {
        id: titleMetrics
        font: heading.font
        text: root.question.title
    }
    TextMetrics {
        id: messageMetrics
        font: message.font
        text: root.question.message
    }

    Item {
        id: content
        anchors.fill: parent
        focus: true
        implicitHeight: column.implicitHeight + root.margin
        Keys.onEscapePressed: root.question.answer(QuitQuestion.Cancel)
        Keys.onReturnPressed: function (event) { root.returnPressed(event) }
        Keys.onEnterPressed: function (event) { root.returnPressed(event) }

        Column {
            id: column
            width: parent.width
            spacing: 12
            DialogTitle {
                id: heading
                objectName: "quitTitle"
                width: parent.width
                text: root.question.title
            }
            Text {
                id: message
                objectName: "quitMessage"
                x: root.margin
                width: parent.width - 2 * root.margin
                text: root.question.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.system
                font.pixelSize: 13
                color: Theme.primaryText
            }
            Item {
                width: parent.width
                height: answers.implicitHeight + 8
                Row {
                    id: answers
                    anchors.right: parent.right
                    anchors.rightMargin: root.margin
                    anchors.bottom: parent.bottom
                    spacing: 8
                    // While a meeting is not saved, the way out that keeps it: an export, before
                    // the rest, apart.
                    OutlinedButton {
                        objectName: "quitExport"
                        visible: root.question.unsaved
                        buttonHeight: 30
                        enabled: !root.question.busy
                        //: Quit question: save the transcript to a file of the person's choosing, then quit
                        text: qsTr("Export and Quit…")
                        onClicked: root.question.answer(QuitQuestion.Export)
                    }
                    Item {
                        visible: root.question.unsaved
                        width: 16
                        height: 1
                    }
                    OutlinedButton {
                        objectName: "quitCancel"
                        buttonHeight: 30
                        enabled: !root.question.busy
                        //: Quit question: keep the program running
                        text: qsTr("Cancel")
                        onClicked: root.question.answer(QuitQuestion.Cancel)
                    }
                    OutlinedButton {
                        objectName: "quitAnyway"
                        visible: root.question.unsaved
                        buttonHeight: 30
                        enabled: !root.question.busy
                        tint: Theme.red
                        //: Quit question: quit although a meeting could not be saved
                        text: qsTr("Quit Anyway")
                        onClicked: root.question.answer(QuitQuestion.QuitAnyway)
                    }
                    AccentButton {
                        objectName: "quitMain"
                        buttonHeight: 30
                        enabled: !root.question.busy
                        text: root.question.unsaved
                              //: Quit question: save the meetings that could not be saved again, then quit
                              ? qsTr("Try Again")
                              //: Button: quit the app
                              : qsTr("Quit")
                        onClicked: root.question.answer(root.mainAnswer)
                    }
                }
            }
        }
    }
}
