import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// "Start a new meeting?": asked while the view model is confirming a new meeting.
Dialog {
    id: root
    required property TranscriptViewModel view
    objectName: "newMeetingDialog"
    // In the middle of the window (a popup's parent is the window's overlay).
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    //: Title of the confirmation before a new meeting replaces the live one
    title: qsTr("Start a new meeting?")
    width: Math.min(440, parent ? parent.width - 40 : 440)
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // Cancel holds the focus, so that Return never clears the live meeting by accident.
    onOpened: cancelButton.forceActiveFocus()

    // Drawn in the window's look, light or dark, as the other questions are.
    background: CardBackground { cornerRadius: 14 }
    header: DialogTitle { text: root.title }

    Text {
        objectName: "newMeetingMessage"
        width: root.availableWidth
        text: root.view.newMeetingMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.system
        font.pixelSize: 13
        color: Theme.primaryText
    }

    // Up exactly while the view model confirms (a binding of `visible` would break at the first
    // close).
    readonly property bool wanted: view.confirmingNewMeeting
    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()

    footer: DialogButtons {
        OutlinedButton {
            id: cancelButton
            objectName: "newMeetingCancel"
            buttonHeight: 30
            //: Button of the new-meeting confirmation that keeps the live meeting
            text: qsTr("Cancel")
            onClicked: root.reject()
            Keys.onReturnPressed: root.reject()
            Keys.onEnterPressed: root.reject()
        }
        AccentButton {
            objectName: "newMeetingConfirm"
            buttonHeight: 30
            //: Button of the new-meeting confirmation that starts the new meeting
            text: qsTr("New Meeting")
            onClicked: root.accept()
        }
    }
    onAccepted: view.confirmNewMeeting()
    onRejected: view.cancelNewMeeting()
    // Escape closes it without an answer: that is a cancel too.
    onClosed: if (view.confirmingNewMeeting) view.cancelNewMeeting()
}
