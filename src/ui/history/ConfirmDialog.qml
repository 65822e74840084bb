import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// A confirmation before something that cannot be undone: the question, what it does, Cancel and
// the destructive action. Cancel holds the focus, so that Return never confirms by accident.
Dialog {
    id: root
    property string message
    property string confirmText
    signal confirmed()

    modal: true
    width: Math.min(420, parent ? parent.width - 40 : 420)
    padding: 20
    onOpened: cancelButton.forceActiveFocus()

    background: CardBackground { cornerRadius: 14 }
    header: DialogTitle { text: root.title }

    contentItem: ColumnLayout {
        spacing: 18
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
            spacing: 8
            Item { Layout.fillWidth: true }
            OutlinedButton {
                id: cancelButton
                objectName: "cancelButton"
                buttonHeight: 30
                text: qsTr("Cancel")
                onClicked: root.reject()
                Keys.onReturnPressed: root.reject()
            }
            OutlinedButton {
                objectName: "confirmButton"
                buttonHeight: 30
                tint: Theme.red
                text: root.confirmText
                onClicked: {
                    root.accept()
                    root.confirmed()
                }
            }
        }
    }
}
