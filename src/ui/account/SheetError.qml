import QtQuick
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// A failure in a change sheet: the warning symbol and the message as sent, in red, selectable.
RowLayout {
    id: root
    property string message
    Layout.fillWidth: true
    spacing: 6
    Symbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        name: "warning"
        size: 14
        color: Theme.red
    }
    TextEdit {
        objectName: "sheetErrorText"
        Layout.fillWidth: true
        text: root.message
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.red
    }
}
