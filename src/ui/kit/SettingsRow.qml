import QtQuick
import QtQuick.Layouts
import Daloro.Ui

// A settings row, padded 14 px at the sides and 11 px above and below: the title and an optional
// caption (which wraps) on the leading side, taking the width the control leaves, and the control
// (the row's children, laid out in a row `controlSpacing` apart) on the trailing side, centred
// against the whole title block.
Item {
    id: root
    property string title
    property string caption
    default property alias control: controls.data
    property alias controlSpacing: controls.spacing

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth + 28
    implicitHeight: layout.implicitHeight + 22

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "settingsRowTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            SettingsCaption {
                objectName: "settingsRowCaption"
                Layout.fillWidth: true
                visible: root.caption.length > 0
                text: root.caption
            }
        }

        RowLayout {
            id: controls
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
        }
    }
}
