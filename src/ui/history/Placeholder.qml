import QtQuick
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// An empty column's word: a large symbol, a title and an optional description, centred.
ColumnLayout {
    id: root
    property string symbol
    property string title
    property string description
    spacing: 8

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: root.symbol
        size: 40
        color: Theme.tertiaryText
    }
    Text {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    Text {
        Layout.fillWidth: true
        visible: root.description.length > 0
        text: root.description
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.tertiaryText
    }
}
