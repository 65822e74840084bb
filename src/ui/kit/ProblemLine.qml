import QtQuick
import QtQuick.Layouts
import Daloro.Ui

// One line saying that something could not be saved, and why: the error symbol and the text in
// red, wrapping when the reason is long. Hidden while its text is empty.
RowLayout {
    id: root
    property string text
    visible: text.length > 0
    spacing: 6

    Symbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: "error"
        size: 14
        color: Theme.red
    }
    Text {
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.red
    }
}
