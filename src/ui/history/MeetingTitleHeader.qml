import QtQuick
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The head of a meeting page: its title, renamed in place (Return or a click elsewhere renames,
// Escape leaves it), and under it the detail the page gives (its default children: the live
// meeting's status line or a saved meeting's date).
ColumnLayout {
    id: root
    property string title
    property bool untitled: false
    default property alias detail: detailHolder.data
    signal renamed(string title)
    spacing: 3

    EditableTitle {
        objectName: "meetingTitle"
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 14
        title: root.title
        untitled: root.untitled
        fontSize: 20
        onRenamed: (title) => root.renamed(title)
    }
    Item {
        id: detailHolder
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 2
        implicitHeight: childrenRect.height
    }
}
