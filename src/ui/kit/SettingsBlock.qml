import QtQuick
import QtQuick.Layouts

// Free-form content in a settings card that is not a row (an editor, a list), stacked 8 px apart
// at the full width, with a row's insets.
Item {
    id: root
    default property alias content: stack.data
    property alias spacing: stack.spacing

    Layout.fillWidth: true
    implicitWidth: stack.implicitWidth + 28
    implicitHeight: stack.implicitHeight + 22

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 8
    }
}
