import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The change-e-mail sheet: the new address, then the code both addresses receive, then done. The
// step follows the sign-in store's change in progress.
SheetDialog {
    id: root
    required property ChangeEmailModel sheet
    readonly property bool atAddress: sheet.step === ChangeEmailModel.Address
    readonly property bool atConfirmation: sheet.step === ChangeEmailModel.Confirmation
    readonly property bool done: sheet.step === ChangeEmailModel.Done

    heading: qsTr("Change your email")
    returnAction: () => {
        if (root.done)
            root.close()
        else if (root.atAddress && sheet.canSend)
            sheet.sendCode()
        else if (root.atConfirmation && sheet.canConfirm)
            sheet.confirm()
    }
    onOpened: focusField()
    onAtConfirmationChanged: focusField()
    function focusField() {
        if (atAddress)
            newEmail.forceActiveFocus()
        else if (atConfirmation)
            code.forceActiveFocus()
    }

    Text {
        objectName: "message"
        Layout.fillWidth: true
        // Styled, with the addresses escaped by the model.
        text: root.sheet.message
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.primaryText
    }
    SheetField {
        id: newEmail
        objectName: "newEmailField"
        visible: root.atAddress
        placeholderText: qsTr("New Email")
        //: Accessible name of the new-address field
        Accessible.name: qsTr("New Email")
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        text: root.sheet.newEmail
        onTextEdited: root.sheet.newEmail = text
        Keys.onReturnPressed: root.sheet.sendCode()
        Keys.onEnterPressed: root.sheet.sendCode()
    }
    SheetField {
        id: code
        objectName: "codeField"
        visible: root.atConfirmation
        //: Accessible name of the field for the e-mailed code
        Accessible.name: qsTr("Code")
        leftPadding: codeHint.start
        rightPadding: codeHint.edge
        implicitWidth: codeHint.fieldWidth
        font.family: Fonts.tabularDigits
        font.pixelSize: 17
        implicitHeight: 38
        text: root.sheet.code
        onTextEdited: root.sheet.code = text
        Keys.onReturnPressed: root.sheet.confirm()
        Keys.onEnterPressed: root.sheet.confirm()
        CentredPlaceholder {
            id: codeHint
            objectName: "codePlaceholder"
            field: code
            text: "123456"
        }
    }
    SheetError {
        objectName: "sheetError"
        visible: !root.done && root.sheet.error.length > 0
        message: root.sheet.error
    }
    RowLayout {
        visible: root.atConfirmation
        Layout.fillWidth: true
        LinkButton {
            objectName: "differentEmailButton"
            text: qsTr("Use a Different Email")
            Keys.onReturnPressed: root.returnAction()
            Keys.onEnterPressed: root.returnAction()
            onClicked: root.sheet.useDifferentEmail()
        }
        Item { Layout.fillWidth: true }
    }
    ActionRow {
        visible: !root.done
        busy: root.sheet.working
        primaryName: root.atAddress ? "sendCodeButton" : "confirmButton"
        primaryText: root.atAddress ? qsTr("Send Code") : qsTr("Confirm")
        primaryEnabled: root.atAddress ? root.sheet.canSend : root.sheet.canConfirm
        onCancel: root.close()
        onPrimaryClicked: root.atAddress ? root.sheet.sendCode() : root.sheet.confirm()
    }
    RowLayout {
        visible: root.done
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
            // The keyboard comes here as the step shows: the code field hidden with its step would
            // keep it, and Return there would ask for the change again.
            onVisibleChanged: if (visible) forceActiveFocus()
        }
    }
}
