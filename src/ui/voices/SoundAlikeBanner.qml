import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// Two saved people who sound alike: merge them (the user picks the name that stays) or keep both.
Item {
    id: root
    objectName: "soundAlikeBanner"
    required property VoicesPage page
    implicitHeight: layout.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Theme.openSectionFill
        border.width: 1
        border.color: Theme.openSectionBorder
    }
    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12
        Mascot {
            size: 44
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "bannerTitle"
                Layout.fillWidth: true
                text: root.page.bannerTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 14
                font.bold: true
                color: Theme.primaryText
            }
            Text {
                Layout.fillWidth: true
                text: root.page.bannerDetail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
        InkButton {
            objectName: "mergeButton"
            buttonHeight: 34
            //: Button of the sound-alike banner: make the two saved people one
            text: qsTr("Merge")
            onClicked: chooserComponent.createObject(root).open()
        }
        OutlinedButton {
            objectName: "keepBothButton"
            buttonHeight: 34
            //: Button of the sound-alike banner: they are two different people
            text: qsTr("Keep both")
            onClicked: root.page.keepBoth()
        }
    }

    // Made when Merge is clicked, gone once closed.
    Component {
        id: chooserComponent
        Dialog {
            id: chooser
            onClosed: destroy()
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            modal: true
            padding: 20
            closePolicy: Popup.CloseOnEscape
            onOpened: cancel.forceActiveFocus()
            background: CardBackground {
                cornerRadius: 12
            }
            contentItem: ColumnLayout {
                spacing: 12
                Text {
                    //: Title of the choice of the name two merged saved people keep
                    text: qsTr("Which name should they keep?")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.primaryText
                }
                RowLayout {
                    spacing: 8
                    OutlinedButton {
                        id: cancel
                        buttonHeight: 32
                        //: Closes a choice without doing anything
                        text: qsTr("Cancel")
                        onClicked: chooser.close()
                    }
                    AccentButton {
                        objectName: "keepLeadName"
                        buttonHeight: 32
                        text: root.page.leadName
                        onClicked: {
                            chooser.close()
                            root.page.mergePair(true)
                        }
                    }
                    AccentButton {
                        objectName: "keepPartnerName"
                        buttonHeight: 32
                        text: root.page.partnerName
                        onClicked: {
                            chooser.close()
                            root.page.mergePair(false)
                        }
                    }
                }
            }
        }
    }
}
