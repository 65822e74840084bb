import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// What the history window shows: every saved meeting of the account on the left, the chosen one's
// summary and lines on the right, with export, copy and delete; Delete All over the list. One is
// made for each opening of the window over that opening's model and let go when the window closes,
// with the menus and dialogs it opened, so that nothing of one opening shows in the next.
FocusScope {
    id: root
    required property HistoryModel history

    // The one context menu of the list, filled for the row it opens on.
    property string menuMeetingId
    property bool menuCanDelete

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: SplitHandle {}

        ColumnLayout {
            SplitView.minimumWidth: 220
            SplitView.preferredWidth: 260
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Item { Layout.fillWidth: true }
                OutlinedButton {
                    objectName: "deleteAllButton"
                    buttonHeight: 28
                    symbol: "trash"
                    tint: Theme.red
                    text: qsTr("Delete All…")
                    enabled: root.history.deletableCount > 0
                    ToolTip.visible: hovered
                    //: Tooltip of the history window's Delete All button
                    ToolTip.text: qsTr("Delete every saved meeting")
                    onClicked: root.openDeleteAll()
                }
            }

            ListView {
                id: meetingList
                objectName: "meetingList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.history.meetings
                reuseItems: true
                focus: true
                activeFocusOnTab: true
                ScrollBar.vertical: ScrollBar {}
                // The selection is the model's, by meeting id: only a row chosen here changes it.
                // The list's own current row follows it, so that rows coming or going above never
                // choose another meeting.
                keyNavigationEnabled: false
                currentIndex: root.history.selectedRow

                delegate: HistoryRow {
                    width: meetingList.width
                    selected: root.history.selection === meetingId
                    // With nothing chosen yet the keyboard stands on the first row (Down chooses it).
                    keyboardCurrent: meetingList.activeFocus
                                     && (ListView.isCurrentItem || (root.history.selectedRow < 0 && index === 0))
                    onChosen: root.history.selection = meetingId
                    onMenuAsked: function (x, y) {
                        root.menuMeetingId = meetingId
                        root.menuCanDelete = canDelete
                        root.openRowMenu(this, x, y)
                    }
                }

                function step(rows) {
                    root.history.selectStep(rows)
                    if (root.history.selectedRow >= 0)
                        positionViewAtIndex(root.history.selectedRow, ListView.Contain)
                }
                Keys.onPressed: function (event) {
                    const menuKey = event.key === Qt.Key_Menu
                                    || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
                    const chosen = root.history.selectedRow >= 0 ? itemAtIndex(root.history.selectedRow) : null
                    if (menuKey && chosen) {
                        root.menuMeetingId = chosen.meetingId
                        root.menuCanDelete = chosen.canDelete
                        root.openRowMenu(chosen, 12, chosen.height / 2)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                        step(event.key === Qt.Key_Down ? 1 : -1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                        step(event.key === Qt.Key_End ? count : -count)
                        event.accepted = true
                    }
                }

                // The placeholders are made only while they show.
                Loader {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    active: root.history.meetingCount === 0
                    sourceComponent: Placeholder {
                        objectName: "noMeetings"
                        symbol: "history"
                        title: qsTr("No saved meetings")
                        description: qsTr("Transcripts are saved here as you listen.")
                    }
                }
            }
        }

        Item {
            SplitView.fillWidth: true

            Loader {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 360)
                active: root.history.page === HistoryModel.Placeholder
                sourceComponent: Placeholder {
                    objectName: "selectAMeeting"
                    symbol: "speech-bubbles"
                    title: qsTr("Select a meeting")
                }
            }

            Loader {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 360)
                active: root.history.page === HistoryModel.Unreadable
                sourceComponent: Placeholder {
                    objectName: "unreadableMeeting"
                    symbol: "warning"
                    title: root.history.problem
                }
            }

            // Made while a meeting's page is shown.
            Loader {
                id: detail
                anchors.fill: parent
                active: root.history.page === HistoryModel.Meeting
                sourceComponent: HistoryDetail {
                    history: root.history
                }
            }
        }
    }

    // The keyboard reads the top row first, Delete All… then the meeting's Export and Delete, and
    // then the list below them.
    TabAfter {
        item: meetingList
        after: detail
    }

    // The menu and the dialog are made the first time they open, not with the view; they go with it.
    property KitMenu rowMenu: null
    property ConfirmDialog deleteAllDialog: null
    function openRowMenu(item, x, y) {
        if (!rowMenu)
            rowMenu = rowMenuComponent.createObject(root)
        rowMenu.popup(item, x, y)
    }
    function openDeleteAll() {
        if (!deleteAllDialog)
            deleteAllDialog = deleteAllComponent.createObject(root)
        deleteAllDialog.open()
    }

    Component {
        id: rowMenuComponent
        KitMenu {
            objectName: "rowMenu"
            KitMenuItem {
                text: qsTr("Delete")
                // The meeting being recorded now is kept until listening ends.
                enabled: root.menuCanDelete
                onTriggered: root.history.deleteMeeting(root.menuMeetingId)
            }
        }
    }

    Component {
        id: deleteAllComponent
        ConfirmDialog {
            objectName: "deleteAllDialog"
            anchors.centerIn: parent
            title: qsTr("Delete all saved meetings?")
            message: root.history.deleteAllMessage
            confirmText: qsTr("Delete All")
            onConfirmed: root.history.deleteAll()
        }
    }
}
