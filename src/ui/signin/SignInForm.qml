import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The sign-in form over the sign-in store: the main form, the e-mailed code or a new password,
// then the store's error, if any.
ColumnLayout {
    id: root
    required property SignInFormModel form
    spacing: 14

    component Field: TextField {
        Layout.fillWidth: true
        implicitHeight: 38
        font.family: Fonts.rounded
        font.pixelSize: 14
        color: Theme.primaryText
        placeholderTextColor: Theme.tertiaryText
        selectByMouse: true
        background: Rectangle {
            radius: 8
            color: Theme.textBackground
            border.width: parent.activeFocus ? 2 : 1
            border.color: parent.activeFocus ? Theme.accent : Theme.separator
        }
    }

    // ---- main form
    ColumnLayout {
        visible: root.form.page === SignInFormModel.Main
        Layout.fillWidth: true
        spacing: 14

        OutlinedButton {
            objectName: "googleButton"
            Layout.fillWidth: true
            text: qsTr("Continue with Google")
            symbol: "account"
            enabled: !root.form.signingIn
            onClicked: root.form.signInWithGoogle()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
            Text {
                text: qsTr("or")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
        }
        // The mode: Sign In or Create Account. One stop for Tab: the arrow keys pick a mode, Space
        // the other one.
        Rectangle {
            id: modes
            objectName: "modePicker"
            Layout.fillWidth: true
            implicitHeight: 30
            radius: 8
            color: Theme.separator
            activeFocusOnTab: true
            Accessible.role: Accessible.PageTabList
            Keys.onLeftPressed: root.form.creatingAccount = false
            Keys.onRightPressed: root.form.creatingAccount = true
            Keys.onSpacePressed: root.form.creatingAccount = !root.form.creatingAccount
            FocusRing {
                shown: modes.activeFocus
                controlRadius: 8
            }
            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: [qsTr("Sign In"), qsTr("Create Account")]
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        readonly property bool chosen: (index === 1) === root.form.creatingAccount
                        objectName: index === 1 ? "createAccountMode" : "signInMode"
                        width: parent.width / 2
                        height: parent.height
                        radius: 6
                        color: chosen ? Theme.controlBackground : "transparent"
                        // The fill alone stands out too little from the track, in the dark look
                        // above all: the accent's edge marks the chosen mode.
                        border.width: chosen ? 1.5 : 0
                        border.color: Theme.accent
                        Text {
                            anchors.centerIn: parent
                            text: modelData
                            textFormat: Text.PlainText
                            font.family: Fonts.rounded
                            font.pixelSize: 13
                            font.weight: chosen ? Font.DemiBold : Font.Normal
                            color: Theme.primaryText
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: root.form.creatingAccount = index === 1
                        }
                    }
                }
            }
        }
        Field {
            id: email
            objectName: "emailField"
            placeholderText: qsTr("name@example.com")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: root.form.email
            onTextEdited: root.form.email = text
            onAccepted: password.forceActiveFocus()
        }
        Field {
            id: password
            objectName: "passwordField"
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            text: root.form.password
            onTextEdited: root.form.password = text
            onAccepted: root.form.submit()
        }
        AccentButton {
            objectName: "primaryButton"
            Layout.fillWidth: true
            text: root.form.primaryLabel
            enabled: root.form.canSubmit
            onClicked: root.form.submit()
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            LinkButton {
                objectName: "forgotButton"
                visible: !root.form.creatingAccount
                text: qsTr("Forgot Password?")
                enabled: !root.form.signingIn
                onClicked: root.form.forgotPassword()
            }
            BusyIndicator {
                objectName: "progress"
                visible: root.form.signingIn
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
            }
            LinkButton {
                objectName: "cancelGoogleButton"
                visible: root.form.googleInProgress
                //: Gives up a Google sign-in that was started in the browser
                text: qsTr("Cancel")
                onClicked: root.form.cancelGoogleSignIn()
            }
        }
    }

    // ---- code
    ColumnLayout {
        visible: root.form.page === SignInFormModel.Code
        Layout.fillWidth: true
        spacing: 14

        Symbol { Layout.alignment: Qt.AlignHCenter; name: "mail"; size: 28; color: Theme.secondaryText }
        Text {
            objectName: "codeTitle"
            Layout.alignment: Qt.AlignHCenter
            text: root.form.codeTitle
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 20
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "codeMessage"
            Layout.fillWidth: true
            // Styled, with the address escaped by the form.
            text: root.form.codeMessage
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.primaryText
        }
        Field {
            id: code
            objectName: "codeField"
            leftPadding: codeHint.start
            rightPadding: codeHint.edge
            implicitWidth: codeHint.fieldWidth
            font.family: Fonts.tabularDigits
            font.pixelSize: 20
            text: root.form.code
            onTextEdited: root.form.code = text
            onAccepted: root.form.verify()
            CentredPlaceholder {
                id: codeHint
                objectName: "codePlaceholder"
                field: code
                text: "123456"
            }
        }
        AccentButton {
            objectName: "verifyButton"
            Layout.fillWidth: true
            text: root.form.codeButtonLabel
            enabled: root.form.canVerify
            onClicked: root.form.verify()
        }
        LinkButton {
            objectName: "backButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Back")
            onClicked: root.form.back()
        }
    }

    // ---- new password
    ColumnLayout {
        visible: root.form.page === SignInFormModel.NewPassword
        Layout.fillWidth: true
        spacing: 14

        Symbol { Layout.alignment: Qt.AlignHCenter; name: "password"; size: 28; color: Theme.secondaryText }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Choose a new password")
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 20
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "newPasswordAddress"
            Layout.alignment: Qt.AlignHCenter
            text: root.form.address
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Field {
            id: newPassword
            objectName: "newPasswordField"
            placeholderText: qsTr("New Password")
            echoMode: TextInput.Password
            text: root.form.newPassword
            onTextEdited: root.form.newPassword = text
            onAccepted: root.form.saveNewPassword()
        }
        AccentButton {
            objectName: "saveNewPasswordButton"
            Layout.fillWidth: true
            text: qsTr("Save and Sign In")
            enabled: root.form.canSaveNewPassword
            onClicked: root.form.saveNewPassword()
        }
        LinkButton {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Cancel")
            onClicked: root.form.cancelNewPassword()
        }
    }

    // ---- the store's message: a failure in red with the warning sign, or a notice of what the
    // user asked for (their account's deletion) in the text colours with the info sign.
    // The symbol and the text are centred together: the text is as wide as it needs up to the
    // form's width less the symbol, and wraps beyond that.
    RowLayout {
        objectName: "errorRow"
        visible: root.form.errorText.length > 0
        Layout.fillWidth: false
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: root.width
        spacing: 6
        Symbol {
            id: errorSymbol
            objectName: "errorSymbol"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: root.form.errorIsNotice ? "info" : "warning"
            color: root.form.errorIsNotice ? Theme.secondaryText : Theme.red
            size: 14
        }
        TextEdit {
            objectName: "errorText"
            Layout.preferredWidth: Math.min(implicitWidth, root.width - errorSymbol.width - parent.spacing)
            text: root.form.errorText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            font.family: Fonts.forLanguage(root.form.errorFontFamily)
            font.pixelSize: 13
            color: root.form.errorIsNotice ? Theme.primaryText : Theme.red
        }
    }

    Connections {
        target: root.form
        function onFocusRequested(page) {
            if (page === SignInFormModel.Code)
                code.forceActiveFocus()
            else if (page === SignInFormModel.NewPassword)
                newPassword.forceActiveFocus()
        }
    }
}
