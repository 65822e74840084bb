import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The reply box's send button on the reply blue: the meeting language's badge (a character, or the
// translate symbol) or, while `loading`, a spinner, then the title. While there is nothing to send
// it is plain: a faint neutral fill with a faint label, in both looks (a faded blue still reads as
// a live button on the dark background).
Button {
    id: root
    property bool loading: false
    property bool ready: false
    property string glyph
    property string help
    // Whether it shows as the live blue button; otherwise plain.
    readonly property bool live: ready || loading
    readonly property color labelColor: live ? Theme.onAccent : Theme.tertiaryText

    implicitHeight: 42
    implicitWidth: row.implicitWidth + 36
    padding: 0
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard in the field.
    focusPolicy: Qt.TabFocus
    scale: down ? 0.97 : 1
    font.family: Fonts.system
    font.pixelSize: 14
    font.weight: Font.DemiBold
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.description: help

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 7
            Spinner {
                visible: root.loading
                color: root.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !root.loading && root.glyph.length > 0
                text: root.glyph
                textFormat: Text.PlainText
                font: root.font
                color: root.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Symbol {
                visible: !root.loading && root.glyph.length === 0
                name: "translate"
                size: 16
                color: root.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: root.live ? Theme.replyBlue : Theme.separator
        opacity: root.live && root.down ? 0.8 : 1
    }
    FocusRing { controlRadius: 10 }
}
