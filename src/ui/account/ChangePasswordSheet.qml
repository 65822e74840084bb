import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The change-password sheet: the new password twice, then the outcome.
SheetDialog {
    id: root
    required property ChangePasswordModel sheet

    heading: qsTr("Change your password")
    returnAction: () => {
        if (sheet.saved)
            root.close()
        else if (sheet.canSave)
            sheet.save()
    }
    onOpened: newPassword.forceActiveFocus()

    Text {
        objectName: "doneText"
        visible: root.sheet.saved
        Layout.fillWidth: true
        text: root.sheet.doneText
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.primaryText
    }
    SheetField {
        id: newPassword
        objectName: "newPasswordField"
        visible: !root.sheet.saved
        placeholderText: qsTr("New Password")
        //: Accessible name of the new-password field
        Accessible.name: qsTr("New Password")
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        text: root.sheet.password
        onTextEdited: root.sheet.password = text
    }
    SheetField {
        objectName: "confirmPasswordField"
        visible: !root.sheet.saved
        placeholderText: qsTr("Confirm New Password")
        //: Accessible name of the field that repeats the new password
        Accessible.name: qsTr("Confirm New Password")
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        text: root.sheet.confirmation
        onTextEdited: root.sheet.confirmation = text
        // Its own Return: the save runs once, even while the button is disabled.
        Keys.onReturnPressed: root.sheet.save()
        Keys.onEnterPressed: root.sheet.save()
    }
    SheetError {
        objectName: "sheetError"
        visible: !root.sheet.saved && root.sheet.error.length > 0
        message: root.sheet.error
    }
    ActionRow {
        visible: !root.sheet.saved
        busy: root.sheet.saving
        primaryName: "changePasswordButton"
        primaryText: qsTr("Change Password")
        primaryEnabled: root.sheet.canSave
        onCancel: root.close()
        onPrimaryClicked: root.sheet.save()
    }
    RowLayout {
        visible: root.sheet.saved
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "doneButton"
            buttonHeight: 32
            leftPadding: 16
            rightPadding: 16
            //: Closes the sheet once the change is made
            text: qsTr("Done")
            onClicked: root.close()
            // The keyboard comes here once saved: a field hidden with the form would keep it, and
            // Return there would save again.
            onVisibleChanged: if (visible) forceActiveFocus()
        }
    }
}
