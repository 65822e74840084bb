import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// "✓ auto" beside a speaker recognised by their saved voice, in the speaker's colour.
Item {
    id: root
    property color tint: Theme.accent
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 3
        Symbol {
            name: "check"
            size: 9
            color: root.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            //: Beside a speaker recognized by their saved voice
            text: qsTr("auto")
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: root.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    //: Tooltip of the "auto" badge of a speaker
    ToolTip.text: qsTr("Recognized by voice")
    ToolTip.delay: 600
}
