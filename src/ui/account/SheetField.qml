import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// A text field of the account page's sheets.
TextField {
    Layout.fillWidth: true
    implicitHeight: 32
    font.family: Fonts.rounded
    font.pixelSize: 13
    color: Theme.primaryText
    placeholderTextColor: Theme.tertiaryText
    selectByMouse: true
    background: Rectangle {
        radius: 6
        color: Theme.textBackground
        border.width: parent.activeFocus ? 2 : 1
        border.color: parent.activeFocus ? Theme.accent : Theme.separator
    }
}
