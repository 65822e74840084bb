import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// Copies the action items as a checklist; reads "Copied" for 1.5 s after a click, by the first
// click's time when clicks overlap.
OutlinedButton {
    id: root
    objectName: "copyChecklistButton"
    required property MeetingSummaryPage page
    buttonHeight: 32
    text: copied.shown
          //: Summary checklist button, just after copying
          ? qsTr("Copied")
          //: Summary checklist button: copy the action items
          : qsTr("Copy")
    ToolTip.visible: hovered
    //: Tooltip of the button that copies a summary's action items
    ToolTip.text: qsTr("Copy the action items as a checklist")
    onClicked: {
        root.page.copyChecklist()
        copied.start()
    }
    CopyFeedback { id: copied; duration: 1500 }
}
