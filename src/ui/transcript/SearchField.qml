import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The transcript's search field, from plain values: it shows `text` and reports edits with
// `edited`; Escape clears it and gives up the focus, the clear button clears it and keeps the focus.
// While an input method composes, Escape belongs to the input method.
FocusScope {
    id: root
    property string text
    readonly property bool focused: field.activeFocus
    readonly property bool composing: field.inputMethodComposing
    signal edited(string text)
    // Gives the focus to the text.
    function focusText() {
        field.forceActiveFocus()
    }
    function giveUpFocus() {
        field.focus = false
        root.focus = false
    }

    implicitWidth: 240
    implicitHeight: 30

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && !field.activeFocus
    //: Tooltip of the transcript's search field; the shortcut is the same in every language
    ToolTip.text: qsTr("Search both languages and speaker names (Ctrl+F)")
    ToolTip.delay: 800

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.textBackground
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.primaryText
        opacity: field.activeFocus ? 0.6 : 0.12
    }

    Row {
        x: 10
        width: parent.width - 20
        height: parent.height
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 12
            color: Theme.secondaryText
        }
        TextField {
            id: field
            objectName: "searchField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 18 - (clear.visible ? clear.width + 6 : 0)
            padding: 0
            focus: true
            text: root.text
            //: Placeholder of the transcript's search field
            placeholderText: qsTr("Find in transcript")
            placeholderTextColor: Theme.tertiaryText
            color: Theme.primaryText
            font.family: Fonts.system
            font.pixelSize: 13
            background: Item {}
            onTextEdited: root.edited(text)
            Keys.onEscapePressed: (event) => {
                if (field.inputMethodComposing) {
                    event.accepted = false
                    return
                }
                root.edited("")
                root.giveUpFocus()
            }
        }
        Button {
            id: clear
            objectName: "searchClear"
            visible: root.text.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            padding: 0
            flat: true
            // Reached with Tab; a click leaves the keyboard in the field.
            focusPolicy: Qt.TabFocus
            ToolTip.visible: hovered
            //: Tooltip of the button that clears the transcript's search
            ToolTip.text: qsTr("Clear")
            //: Accessible name of the button that clears the transcript's search
            Accessible.name: qsTr("Clear")
            contentItem: Symbol { name: "dismiss"; size: 14; color: Theme.tertiaryText }
            background: Item {}
            onClicked: root.edited("")
            FocusRing { controlRadius: 8 }
        }
    }
}
