import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The title field of a meeting being renamed in place. Return, or the focus moving elsewhere in
// the window, renames; Escape leaves the title as it was. The focus leaving the window, or going
// to a menu or a dialog, renames nothing: the field stays open with its draft, which the model
// keeps (a row scrolled away and made again shows it).
TextField {
    id: root
    objectName: "renameField"
    required property MeetingSidebarModel sidebar
    required property string meetingId
    property color textColor: Theme.primaryText

    placeholderText: qsTr("Meeting name")
    text: sidebar.draft
    onTextEdited: sidebar.draft = text
    font.family: Fonts.rounded
    font.pixelSize: 15
    font.weight: Font.DemiBold
    color: textColor
    placeholderTextColor: Theme.tertiaryText
    padding: 0
    background: null
    selectByMouse: true

    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
    onAccepted: sidebar.commitRename(meetingId)
    Keys.onEscapePressed: sidebar.cancelRename()
    onActiveFocusChanged: {
        // Only a move within the active window commits; a popup taking the focus does not.
        if (!activeFocus && visible && Window.active && !(Window.activeFocusItem
                && Window.activeFocusItem.Window.window !== Window.window))
            sidebar.commitRename(meetingId)
    }
}
