import QtQuick
import Daloro.Ui

// A small window of the program's own, in its look, light or dark: a title, a message under it (none
// when empty) and the answers (the window's children) at the trailing end, the main one last. The
// window is as wide as its text asks, between the room its answers need and a readable measure
// (never narrower than its answers), and as tall as its content; it is not resized.
// Escape, and closing the window, call `cancelled`; Return calls `accepted`, unless an answer
// reached with Tab has the keyboard: that answer takes Return itself. Given the program's keys, the
// window answers them as the program's other windows do (Ctrl+Q quits).
Window {
    id: root
    property string heading
    property string message
    // The object names of the title and the message, for the tests that look for them.
    property string headingName
    property string messageName
    default property alias answers: answerRow.data
    // The program's keys (Quit, Meeting History, …); none when not given.
    property ProgramKeys keys: null
    signal cancelled()
    signal accepted()

    readonly property int margin: 20
    readonly property int narrowest: Math.max(360, answerRow.implicitWidth + 2 * margin)
    readonly property int widest: Math.max(narrowest, 520)
    readonly property real wanted: Math.max(titleMetrics.advanceWidth, messageMetrics.advanceWidth) + 2 * margin
    readonly property int fitWidth: Math.ceil(Math.min(widest, Math.max(narrowest, wanted)))
    // The message wraps at the width: the height follows it.
    readonly property int fitHeight: Math.ceil(content.implicitHeight)
    onFitWidthChanged: fit()
    onFitHeightChanged: fit()
    Component.onCompleted: fit()

    // The size the content asks for, held by the window's size limits (so that it is not resized).
    // The limits are let go first: a size beyond the old ones would be cut to them.
    function fit() {
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = 16777215
        maximumHeight = 16777215
        width = fitWidth
        height = fitHeight
        minimumWidth = fitWidth
        maximumWidth = fitWidth
        minimumHeight = fitHeight
        maximumHeight = fitHeight
    }

    title: heading
    flags: Qt.Dialog
    color: Theme.windowBackground
    // Qt's tooltips (the style's) in the window's look, not the platform's.
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.primaryText

    // Closed by the window manager: no answer is a cancel.
    onClosing: root.cancelled()

    // Return on a button that has the keyboard presses it (the key goes on to the window, where
    // PressOnReturn takes it); elsewhere it gives the main answer.
    function returnPressed(event) {
        if (root.activeFocusItem === content)
            root.accepted()
        else
            event.accepted = false
    }
    PressOnReturn { target: root }
    ProgramShortcuts { keys: root.keys }

    TextMetrics {
        id: titleMetrics
        font: headingText.font
        text: root.heading
    }
    TextMetrics {
        id: messageMetrics
        font: body.font
        text: root.message
    }

    Item {
        id: content
        anchors.fill: parent
        focus: true
        implicitHeight: column.implicitHeight + root.margin
        Keys.onEscapePressed: root.cancelled()
        Keys.onReturnPressed: function (event) { root.returnPressed(event) }
        Keys.onEnterPressed: function (event) { root.returnPressed(event) }

        Column {
            id: column
            width: parent.width
            spacing: 12
            DialogTitle {
                id: headingText
                objectName: root.headingName
                width: parent.width
                text: root.heading
            }
            Text {
                id: body
                objectName: root.messageName
                visible: text.length > 0
                x: root.margin
                width: parent.width - 2 * root.margin
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.system
                font.pixelSize: 13
                color: Theme.primaryText
            }
            Item {
                width: parent.width
                height: answerRow.implicitHeight + 8
                Row {
                    id: answerRow
                    anchors.right: parent.right
                    anchors.rightMargin: root.margin
                    anchors.bottom: parent.bottom
                    spacing: 8
                }
            }
        }
    }
}
