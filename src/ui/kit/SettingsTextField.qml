import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A one-line text field of the settings pages, with a rounded border that turns to the accent
// while it has the focus. Bind `text` to the setting and write it from onTextEdited (never from
// onTextChanged), so that a change made elsewhere keeps showing and the caret stays where it is.
TextField {
    id: root
    implicitHeight: 26
    leftPadding: 7
    rightPadding: 7
    topPadding: 3
    bottomPadding: 3
    font.family: Fonts.rounded
    font.pixelSize: 13
    color: Theme.primaryText
    placeholderTextColor: Theme.tertiaryText
    selectionColor: Theme.accent
    selectedTextColor: "white"
    selectByMouse: true
    opacity: enabled ? 1 : 0.5
    background: Rectangle {
        radius: 6
        color: Theme.textBackground
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? Theme.accent : Theme.separator
        antialiasing: true
    }
}
