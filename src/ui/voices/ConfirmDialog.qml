import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// A confirmation in the window: title, message, our own Cancel (focused first) and one
// destructive button. With no `confirmText` it is an alert with only OK.
Dialog {
    id: root
    property string message
    property string confirmText
    signal confirmed

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 40 : 380)
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onOpened: cancel.forceActiveFocus()
    background: CardBackground {
        cornerRadius: 12
    }
    header: Item {
        implicitHeight: 0
    }
    contentItem: ColumnLayout {
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 15
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                id: cancel
                objectName: "cancelButton"
                buttonHeight: 32
                text: root.confirmText.length > 0
                      //: Closes a confirmation without doing anything
                      ? qsTr("Cancel")
                      //: Closes an alert
                      : qsTr("OK")
                onClicked: root.close()
                Keys.onReturnPressed: root.close()
            }
            OutlinedButton {
                objectName: "confirmButton"
                visible: root.confirmText.length > 0
                buttonHeight: 32
                tint: Theme.red
                text: root.confirmText
                onClicked: {
                    root.close()
                    root.confirmed()
                }
            }
        }
    }
}
