import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The confirmation before the account is deleted. Cancel (or Escape) closes it, also while the
// deletion runs; "Delete Account" has no key: Return presses nothing here.
SheetDialog {
    id: root
    required property AccountPageModel page

    heading: qsTr("Delete your account?")

    Text {
        objectName: "deleteConsequence"
        Layout.fillWidth: true
        text: root.page.deleteConsequence
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.primaryText
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("Your transcripts and saved voices on this computer are deleted too. Export any meetings you want to keep from Meeting History first.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.secondaryText
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 10
        BusyIndicator {
            objectName: "busyIndicator"
            visible: root.page.deleting
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
        }
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "cancelButton"
            buttonHeight: 32
            //: Keeps the account
            text: qsTr("Cancel")
            onClicked: root.close()
        }
        OutlinedButton {
            objectName: "deleteAccountButton"
            buttonHeight: 32
            tint: Theme.red
            text: qsTr("Delete Account")
            enabled: !root.page.deleting
            Keys.onReturnPressed: {}
            Keys.onEnterPressed: {}
            onClicked: root.page.confirmDeletion()
        }
    }
}
