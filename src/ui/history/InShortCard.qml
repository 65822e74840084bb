import QtQuick
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The dark "In short" card: the mascot, the heading and the summary's overview, or, while the
// summary is being written, a word on it and three pulsing bars.
Rectangle {
    id: root
    property bool loading: false
    property string text
    radius: 20
    color: Theme.panelBackground
    implicitHeight: content.implicitHeight + 48

    RowLayout {
        id: content
        x: 26
        y: 24
        width: root.width - 52
        spacing: 18
        Mascot { Layout.alignment: Qt.AlignTop; size: 72 }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 6
            Text {
                //: Heading of the meeting summary's overview
                text: qsTr("In short")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 22
                font.weight: Font.Black
                color: Theme.mascot
            }
            TextEdit {
                objectName: "overview"
                Layout.fillWidth: true
                visible: !root.loading
                text: root.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 16
                color: PanelTheme.text
            }
            Text {
                Layout.fillWidth: true
                visible: root.loading
                text: qsTr("Reading the whole meeting. This takes a few seconds.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 15
                color: PanelTheme.text
                opacity: 0.7
            }
            Column {
                id: bars
                Layout.fillWidth: true
                Layout.topMargin: 6
                visible: root.loading
                spacing: 8
                Repeater {
                    model: [1.0, 0.9, 0.6]
                    Rectangle {
                        required property real modelData
                        width: root.width * 0.5 * modelData
                        height: 10
                        radius: 5
                        color: PanelTheme.text
                        opacity: 0.12
                    }
                }
                SequentialAnimation on opacity {
                    running: bars.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.5; to: 1; duration: 800; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 1; to: 0.5; duration: 800; easing.type: Easing.InOutQuad }
                }
            }
        }
    }
}
