import QtQuick

// The buttons under one of the transcript window's questions: right-aligned, the main one last.
Item {
    default property alias buttons: row.data
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 40
    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.top: parent.top
        spacing: 8
    }
}
