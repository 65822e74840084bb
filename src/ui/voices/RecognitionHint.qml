import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// Under the first line of a speaker recognised by voice: the hint, "Not <name>" and a close
// button. It stores nothing: both buttons only signal.
Item {
    id: root
    property string name
    signal reject
    signal hide

    implicitWidth: layout.implicitWidth + 20
    implicitHeight: layout.implicitHeight + 16 + 4

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 4
        radius: 10
        color: VoiceTheme.tint(Theme.primaryText, 0.05)
    }
    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        anchors.topMargin: 12
        spacing: 10
        Text {
            Layout.fillWidth: true
            //: Hint under a speaker named from their saved voice
            text: qsTr("Wrong person? Click the name to fix it.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        SmallOutlineButton {
            objectName: "rejectButton"
            // A row of the transcript: its list is the one stop for Tab.
            focusPolicy: Qt.NoFocus
            // A long name gives way to the hint's text.
            Layout.maximumWidth: Math.max(120, layout.width * 0.4)
            //: Button of the recognition hint: the speaker is not this person; their name
            text: qsTr("Not %1").arg(root.name)
            onClicked: root.reject()
        }
        AbstractButton {
            objectName: "hideHintButton"
            implicitWidth: 20
            implicitHeight: 20
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            onClicked: root.hide()
            ToolTip.visible: hovered
            //: Tooltip of the close button of the recognition hint
            ToolTip.text: qsTr("Hide this hint")
            //: Accessible name of the close button of the recognition hint
            Accessible.name: qsTr("Hide this hint")
            contentItem: Symbol {
                name: "close"
                size: 10
                color: Theme.secondaryText
            }
        }
    }
}
