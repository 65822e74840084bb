import QtQuick
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// A titled card of the summary page: plain, or the gold look of what is still open. Its children
// stack under the title; `trailing` sits at the title row's end.
Rectangle {
    id: root
    property string title
    property bool open: false
    property Item trailing: null
    default property alias content: body.data

    radius: 18
    color: open ? Theme.openSectionFill : Theme.controlBackground
    border.width: 1
    border.color: open ? Theme.openSectionBorder : Theme.separator
    implicitHeight: column.implicitHeight + 44

    ColumnLayout {
        id: column
        x: 22
        y: 22
        width: root.width - 44
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: root.title.toUpperCase()
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.Bold
                font.letterSpacing: 0.8
                color: root.open ? Theme.openSectionTitle : Theme.secondaryText
            }
            Item {
                id: trailingSlot
                implicitWidth: root.trailing ? root.trailing.implicitWidth : 0
                implicitHeight: root.trailing ? root.trailing.implicitHeight : 0
                Component.onCompleted: if (root.trailing) root.trailing.parent = trailingSlot
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
