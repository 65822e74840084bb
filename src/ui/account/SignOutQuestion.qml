import QtQuick
import Daloro.Kit
import Daloro.Ui

// The question a sign-out asks while the saved voices could not be written, in a window of its own
// (a sign-out comes from the tray too), in the program's look, light or dark: the question as its
// title, why and what signing out would lose, and the answers at the trailing end, the main one
// last. Escape (or closing the window) keeps the account; Return gives the main answer, Try Again.
// Signed out already (the session expired), there is no account to keep: no Cancel, and the
// question stays until it is answered.
DialogWindow {
    id: root
    required property SignOutQuestion question
    objectName: "signOutQuestion"
    heading: question.title
    message: question.message
    headingName: "signOutTitle"
    messageName: "signOutMessage"
    modality: Qt.ApplicationModal

    onCancelled: question.answer(SignOutQuestion.Cancel)
    // With no account to keep, the window's close is no answer: the question stays up.
    onClosing: function (close) {
        if (!root.question.canStay)
            close.accepted = false
    }
    onAccepted: question.answer(SignOutQuestion.TryAgain)

    OutlinedButton {
        objectName: "signOutCancel"
        visible: root.question.canStay
        buttonHeight: 30
        //: Sign-out question: stay signed in
        text: qsTr("Cancel")
        onClicked: root.question.answer(SignOutQuestion.Cancel)
    }
    OutlinedButton {
        objectName: "signOutAnyway"
        buttonHeight: 30
        tint: Theme.red
        text: root.question.canStay
              //: Sign-out question: sign out although the saved voices could not be saved
              ? qsTr("Sign Out Anyway")
              //: Question after Tovi? was signed out: go on without the saved voices that could not be saved
              : qsTr("Go On Anyway")
        onClicked: root.question.answer(SignOutQuestion.SignOutAnyway)
    }
    AccentButton {
        objectName: "signOutTryAgain"
        buttonHeight: 30
        //: Sign-out question: save the voices again, then sign out
        text: qsTr("Try Again")
        onClicked: root.question.answer(SignOutQuestion.TryAgain)
    }
}
