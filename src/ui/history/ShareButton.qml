import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// "Share…": the summary as Markdown, copied or saved to a file (no share sheet on this desktop).
OutlinedButton {
    id: root
    objectName: "shareButton"
    required property MeetingSummaryPage page
    buttonHeight: 32
    text: qsTr("Share…")
    // None over its own open menu.
    ToolTip.visible: hovered && !menu.visible
    //: Tooltip of the Share button of a summary
    ToolTip.text: qsTr("Send the summary to another app as Markdown")
    onClicked: menu.popup(root, 0, root.height)

    KitMenu {
        id: menu
        objectName: "shareMenu"
        KitMenuItem {
            text: qsTr("Copy as Markdown")
            onTriggered: root.page.copyMarkdown()
        }
        KitMenuItem {
            text: qsTr("Save as Markdown…")
            onTriggered: root.page.saveMarkdown()
        }
    }
}
