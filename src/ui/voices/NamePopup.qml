import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The frame of "Add a person" and "Rename": a title, a name field focused on opening, a line
// under it, Cancel (Escape) and the default button (Return). `submit` runs on the default button
// and on Return; whether the popup then closes is the owner's call.
Popup {
    id: root
    property string title
    property string hint
    property string buttonText
    property bool canSubmit: true
    property alias name: field.text
    signal submit

    width: 280
    padding: 16
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Where it opened, whatever moves the item it was placed against while it is open.
    readonly property PinnedWhileOpen pinned: PinnedWhileOpen { popup: root }
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    background: CardBackground {
        cornerRadius: 12
    }

    contentItem: ColumnLayout {
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Fonts.rounded
            font.pixelSize: 15
            font.bold: true
            color: Theme.primaryText
        }
        TextField {
            id: field
            objectName: "nameField"
            Layout.fillWidth: true
            //: Placeholder of the name field of "Add a person" and "Rename"
            placeholderText: qsTr("Name")
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.primaryText
            placeholderTextColor: Theme.tertiaryText
            onAccepted: root.submit()
            background: Rectangle {
                radius: 6
                color: Theme.textBackground
                border.width: field.activeFocus ? 1.5 : 1
                border.color: field.activeFocus ? Theme.accent : Theme.separator
            }
        }
        Text {
            objectName: "nameHint"
            Layout.fillWidth: true
            visible: root.hint.length > 0
            text: root.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                buttonHeight: 30
                //: Closes a popup without changing anything
                text: qsTr("Cancel")
                onClicked: root.close()
            }
            AccentButton {
                objectName: "defaultButton"
                buttonHeight: 30
                text: root.buttonText
                enabled: root.canSubmit
                onClicked: root.submit()
            }
        }
    }
}
