import QtQuick
import Daloro.Kit
import Daloro.Ui

// The quit question in a window of its own (it comes from the tray too, with every window closed),
// in the program's look, light or dark: the question as its title, what quitting means, and the
// answers at the trailing end, the main one last.
// Escape (or closing the window) cancels; Return gives the main answer: Quit, or, while something is
// not saved (a meeting, the settings, the saved voices), Try Again. An answer reached with Tab takes
// Return itself.
DialogWindow {
    id: root
    required property QuitQuestion question
    objectName: "quitQuestion"
    heading: question.title
    message: question.message
    headingName: "quitTitle"
    messageName: "quitMessage"
    modality: Qt.ApplicationModal

    readonly property int mainAnswer: question.unsaved ? QuitQuestion.TryAgain : QuitQuestion.Quit
    onCancelled: question.answer(QuitQuestion.Cancel)
    onAccepted: question.answer(root.mainAnswer)

    // While a meeting is not saved, the way out that keeps it: an export, before the rest, apart.
    OutlinedButton {
        objectName: "quitExport"
        visible: root.question.meetingsUnsaved
        buttonHeight: 30
        enabled: !root.question.busy
        //: Quit question: save the transcript to a file of the person's choosing, then quit
        text: qsTr("Export and Quit…")
        onClicked: root.question.answer(QuitQuestion.Export)
    }
    Item {
        visible: root.question.meetingsUnsaved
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
        //: Quit question: quit although a meeting, the settings or the saved voices could not be saved
        text: qsTr("Quit Anyway")
        onClicked: root.question.answer(QuitQuestion.QuitAnyway)
    }
    AccentButton {
        objectName: "quitMain"
        buttonHeight: 30
        enabled: !root.question.busy
        text: root.question.unsaved
              //: Quit question: save what could not be saved (meetings, settings, voices) again, then quit
              ? qsTr("Try Again")
              //: Button: quit the app
              : qsTr("Quit")
        onClicked: root.question.answer(root.mainAnswer)
    }
}
