import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Daloro.Kit
import Daloro.Ui

// The settings window's Account page: the plan and this period's meeting time, the offers, the
// account's address with the change sheets and sign-out, the data export and the deletion; signed
// out, a prompt that opens the sign-in window. Failures of the account's operations show in one
// error panel under the cards. The sheets are made when they open and go when they close.
SettingsPage {
    id: root
    required property AccountPageModel page

    // The window's overlay, where the sheets go.
    readonly property Item overlay: T.Overlay.overlay

    title: qsTr("Account")
    subtitle: page.subtitle
    scrolls: true

    // Loaded each time the page shows (a tab switch hides it); hiding cancels nothing.
    onVisibleChanged: if (visible) page.pageShown()
    Component.onCompleted: if (visible) page.pageShown()

    component PanelCard: Item {
        default property alias content: panelColumn.data
        property int verticalInset: 24
        Layout.fillWidth: true
        implicitHeight: panelColumn.implicitHeight + 2 * verticalInset
        CardBackground { anchors.fill: parent; cornerRadius: 14 }
        ColumnLayout {
            id: panelColumn
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 12
        }
    }

    // ---- signed out
    PanelCard {
        objectName: "signedOutPrompt"
        visible: !root.page.signedIn
        verticalInset: 32
        Mascot { Layout.alignment: Qt.AlignHCenter; size: 64 }
        Text {
            Layout.fillWidth: true
            text: qsTr("Sign in to listen, see your plan and buy more time.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        InkButton {
            objectName: "signInButton"
            Layout.alignment: Qt.AlignHCenter
            buttonHeight: 38
            text: qsTr("Sign In…")
            onClicked: root.page.signIn()
        }
    }

    // ---- plan, before a snapshot
    PanelCard {
        objectName: "loadPlanPanel"
        visible: root.page.signedIn && !root.page.hasSnapshot
        BusyIndicator {
            objectName: "planLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: root.page.loading
            running: visible
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
        }
        OutlinedButton {
            objectName: "loadPlanButton"
            Layout.alignment: Qt.AlignHCenter
            visible: !root.page.loading
            buttonHeight: 32
            text: qsTr("Load Plan")
            onClicked: root.page.loadPlan()
        }
    }

    // ---- plan card
    Item {
        objectName: "planCard"
        visible: root.page.signedIn && root.page.hasSnapshot
        Layout.fillWidth: true
        implicitHeight: planColumn.implicitHeight + 32
        CardBackground { anchors.fill: parent; cornerRadius: 14 }
        ColumnLayout {
            id: planColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 14
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 2
                    Text {
                        //: Heading over the plan's name; shown in capitals
                        text: qsTr("Plan")
                        textFormat: Text.PlainText
                        font.family: Fonts.rounded
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                        font.capitalization: Font.AllUppercase
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "planName"
                        text: root.page.planName
                        textFormat: Text.PlainText
                        font.family: Fonts.rounded
                        font.pixelSize: 22
                        font.bold: true
                        color: Theme.primaryText
                    }
                }
                Item { Layout.fillWidth: true }
                OutlinedButton {
                    objectName: "manageBillingButton"
                    visible: root.page.hasPaidPlan
                    buttonHeight: 32
                    text: qsTr("Manage Billing…")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    //: Tooltip of "Manage Billing…"
                    ToolTip.text: qsTr("Change or cancel your plan, update your card, and download invoices.")
                    onClicked: root.page.manageBilling()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "timeLeft"
                    Layout.fillWidth: true
                    text: root.page.timeLeft
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                // The usage bar: the track, and the fill (at least 6 px once anything is used; red
                // when no time is left).
                Item {
                    objectName: "usageBar"
                    Layout.fillWidth: true
                    implicitHeight: 8
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: Theme.separator
                    }
                    Rectangle {
                        objectName: "usageFill"
                        height: parent.height
                        radius: 4
                        width: root.page.usageFraction > 0 ? Math.max(6, parent.width * root.page.usageFraction) : 0
                        color: root.page.outOfTime ? Theme.red : Theme.accent
                    }
                }
                Text {
                    objectName: "usageLine"
                    Layout.fillWidth: true
                    text: root.page.usageLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
            SettingsCaption {
                objectName: "subscriptionLine"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.page.subscriptionLine
            }
        }
    }

    component OfferControl: RowLayout {
        property var offer
        spacing: 10
        Text {
            visible: parent.offer.price.length > 0
            text: parent.offer.price
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        OutlinedButton {
            objectName: "buyButton"
            buttonHeight: 28
            //: Buys a plan or more time; checkout opens in the browser
            text: qsTr("Buy")
            onClicked: root.page.buy(parent.offer.key)
        }
    }

    SettingsCard {
        objectName: "upgradeCard"
        visible: root.page.signedIn && root.page.hasSnapshot && !root.page.hasPaidPlan
        title: qsTr("Upgrade")
        footer: qsTr("Pro includes 20 hours of meetings a month and Max 50 hours. Checkout opens in your web browser.")
        Repeater {
            model: root.page.planOffers
            delegate: SettingsRow {
                required property var modelData
                title: modelData.title
                OfferControl { offer: modelData }
            }
        }
    }

    SettingsCard {
        objectName: "topUpCard"
        visible: root.page.signedIn && root.page.hasSnapshot
        title: qsTr("Need more time this period?")
        footer: root.page.topUpFooter
        SettingsRow {
            title: root.page.topUpOffer.title
            OfferControl { offer: root.page.topUpOffer }
        }
    }

    // ---- account
    SettingsCard {
        objectName: "accountCard"
        visible: root.page.signedIn
        title: qsTr("Account")
        SettingsRow {
            title: qsTr("Signed in as")
            TextEdit {
                objectName: "emailText"
                Layout.maximumWidth: 260
                text: root.page.email
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: Fonts.rounded
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            OutlinedButton {
                objectName: "changeEmailButton"
                buttonHeight: 28
                text: qsTr("Change Email…")
                onClicked: root.page.openEmailSheet()
            }
        }
        SettingsRow {
            title: qsTr("Password")
            caption: qsTr("Signed in with Google? This adds a password, so you can sign in with your email too.")
            OutlinedButton {
                objectName: "changePasswordButton"
                buttonHeight: 28
                text: qsTr("Change Password…")
                onClicked: root.page.openPasswordSheet()
            }
        }
        SettingsRow {
            //: Title of the row that signs out
            title: qsTr("Sign Out")
            OutlinedButton {
                objectName: "signOutButton"
                buttonHeight: 28
                text: qsTr("Sign Out")
                onClicked: root.page.signOut()
            }
        }
    }

    SettingsCard {
        objectName: "dataCard"
        visible: root.page.signedIn
        title: qsTr("Your Data")
        SettingsRow {
            title: qsTr("Export My Data…")
            caption: qsTr("Your account, plan and usage as a JSON file. Transcripts and saved voices are only on this computer; export transcripts from Meeting History.")
            OutlinedButton {
                objectName: "exportButton"
                buttonHeight: 28
                text: qsTr("Export…")
                onClicked: root.page.exportData()
            }
        }
        SettingsRow {
            title: qsTr("Delete Account…")
            caption: qsTr("Cancels your subscription straight away and deletes your account. Invoices are kept for tax purposes.")
            OutlinedButton {
                objectName: "deleteButton"
                buttonHeight: 28
                tint: Theme.red
                text: qsTr("Delete…")
                enabled: !root.page.deleting
                onClicked: root.page.confirmingDelete = true
            }
        }
    }

    // ---- the error panel
    Item {
        objectName: "errorPanel"
        visible: root.page.error.length > 0
        Layout.fillWidth: true
        implicitHeight: errorRow.implicitHeight + 28
        CardBackground { anchors.fill: parent; cornerRadius: 14 }
        RowLayout {
            id: errorRow
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8
            Symbol { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; name: "warning"; size: 15; color: Theme.red }
            TextEdit {
                objectName: "errorText"
                Layout.fillWidth: true
                text: root.page.error
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 13
                color: Theme.red
            }
        }
    }

    // ---- the sheets, made while open: dialogs centred over the window, on its overlay. The page
    // names the overlay: a dialog made by a loader has no window yet to find it by, and would stay
    // on the loader, at the end of the page. Their holder takes no room in the page.
    Item {
        visible: false
        Loader {
            active: root.page.confirmingDelete
            sourceComponent: DeleteConfirmation {
                objectName: "deleteConfirmation"
                parent: root.overlay
                page: root.page
                Component.onCompleted: open()
                onClosed: root.page.confirmingDelete = false
            }
        }
        Loader {
            active: root.page.changingPassword
            sourceComponent: ChangePasswordSheet {
                objectName: "passwordSheet"
                parent: root.overlay
                sheet: root.page.passwordSheet
                Component.onCompleted: open()
                onClosed: root.page.closePasswordSheet()
            }
        }
        Loader {
            active: root.page.changingEmail
            sourceComponent: ChangeEmailSheet {
                objectName: "emailSheet"
                parent: root.overlay
                sheet: root.page.emailSheet
                Component.onCompleted: open()
                onClosed: root.page.closeEmailSheet()
            }
        }
    }
}
