import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Daloro.Kit
import Daloro.Ui

// The history window: every saved meeting of the account on the left, the chosen one's summary
// and lines on the right, with export, copy and delete; Delete All over the list. Its state is the
// model's, made when the window opens and gone when it closes.
Window {
    id: window
    required property HistoryModel history

    title: qsTr("Meeting History")
    width: 860
    height: 560
    minimumWidth: 720
    minimumHeight: 440
    color: Theme.windowBackground

    // The one context menu of the list, filled for the row it opens on.
    property string menuMeetingId

    Shortcut {
        sequence: "Ctrl+Y"
        onActivated: window.raise()
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        // A hairline in the theme's separator colour on a strip wide enough to grab; the style's own
        // handle is a light bar that glares in the dark appearance.
        handle: Item {
            implicitWidth: 5
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 1
                height: parent.height
                color: Theme.separator
            }
        }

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
                    enabled: window.history.meetingCount > 0
                    ToolTip.visible: hovered
                    //: Tooltip of the history window's Delete All button
                    ToolTip.text: qsTr("Delete every saved meeting")
                    onClicked: window.openDeleteAll()
                }
            }

            ListView {
                id: meetingList
                objectName: "meetingList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: window.history.meetings
                reuseItems: true
                keyNavigationEnabled: true
                focus: true
                ScrollBar.vertical: ScrollBar {}

                delegate: HistoryRow {
                    width: meetingList.width
                    selected: window.history.selection === meetingId
                    onChosen: window.history.selection = meetingId
                    onMenuAsked: function (x, y) {
                        window.menuMeetingId = meetingId
                        window.openRowMenu(this, x, y)
                    }
                }

                Keys.onPressed: function (event) {
                    const menuKey = event.key === Qt.Key_Menu
                                    || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
                    if (menuKey && meetingList.currentItem) {
                        window.menuMeetingId = meetingList.currentItem.meetingId
                        window.openRowMenu(meetingList.currentItem, 12, meetingList.currentItem.height / 2)
                        event.accepted = true
                    }
                }
                onCurrentIndexChanged: {
                    if (currentItem)
                        window.history.selection = currentItem.meetingId
                }

                // The placeholders are made only while they show.
                Loader {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    active: window.history.meetingCount === 0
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
                active: window.history.page === HistoryModel.Placeholder
                sourceComponent: Placeholder {
                    objectName: "selectAMeeting"
                    symbol: "speech-bubbles"
                    title: qsTr("Select a meeting")
                }
            }

            Loader {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 360)
                active: window.history.page === HistoryModel.Unreadable
                sourceComponent: Placeholder {
                    objectName: "unreadableMeeting"
                    symbol: "warning"
                    title: window.history.problem
                }
            }

            // Made while a meeting's page is shown.
            Loader {
                anchors.fill: parent
                active: window.history.page === HistoryModel.Meeting
                sourceComponent: HistoryDetail {
                    history: window.history
                }
            }
        }
    }

    // The menu and the dialog are made the first time they open, not with the window.
    property Menu rowMenu: null
    property ConfirmDialog deleteAllDialog: null
    function openRowMenu(item, x, y) {
        if (!rowMenu)
            rowMenu = rowMenuComponent.createObject(window.contentItem)
        rowMenu.popup(item, x, y)
    }
    function openDeleteAll() {
        if (!deleteAllDialog)
            deleteAllDialog = deleteAllComponent.createObject(window.contentItem)
        deleteAllDialog.open()
    }

    Component {
        id: rowMenuComponent
        Menu {
            objectName: "rowMenu"
            MenuItem {
                text: qsTr("Delete")
                onTriggered: window.history.deleteMeeting(window.menuMeetingId)
            }
        }
    }

    Component {
        id: deleteAllComponent
        ConfirmDialog {
            objectName: "deleteAllDialog"
            anchors.centerIn: parent
            title: qsTr("Delete all saved meetings?")
            message: window.history.deleteAllMessage
            confirmText: qsTr("Delete All")
            onConfirmed: window.history.deleteAll()
        }
    }
}
