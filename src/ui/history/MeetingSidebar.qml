import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The transcript window's meeting column: the header with search and New meeting, the search field
// while it is open, and one list of the model's rows (the live meeting's card, the date sections,
// the saved meetings, the show-all toggle, the footer, or the search's matches).
ColumnLayout {
    id: root
    required property MeetingSidebarModel sidebar
    // The window's New Meeting action (Ctrl+N): one per window, enabled by the window.
    property Action newMeeting
    property bool searching: false
    spacing: 0

    function openMenu(item, x, y, meetingId, title, untitled, canDelete) {
        if (!rowMenu)
            rowMenu = rowMenuComponent.createObject(root)
        rowMenu.meetingId = meetingId
        rowMenu.meetingTitle = untitled ? "" : title
        rowMenu.canDelete = canDelete
        rowMenu.popup(item, x, y)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 4
        Text {
            text: qsTr("Meetings").toUpperCase()
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: Theme.secondaryText
        }
        Item { Layout.fillWidth: true }
        IconButton {
            objectName: "searchToggle"
            symbol: "search"
            //: Tooltip of the sidebar's search button
            help: qsTr("Search meetings")
            onClicked: {
                root.searching = !root.searching
                if (root.searching)
                    searchField.forceActiveFocus()
                else
                    root.sidebar.query = ""
            }
        }
        IconButton {
            objectName: "newMeetingButton"
            symbol: "plus"
            //: Tooltip of the sidebar's new-meeting button
            help: qsTr("New meeting (Ctrl+N)")
            enabled: root.newMeeting ? root.newMeeting.enabled : false
            onClicked: if (root.newMeeting) root.newMeeting.trigger()
        }
    }

    TextField {
        id: searchField
        objectName: "searchField"
        visible: root.searching
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.bottomMargin: 8
        implicitHeight: 28
        placeholderText: qsTr("Search meetings")
        text: root.sidebar.query
        onTextEdited: root.sidebar.query = text
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.primaryText
        placeholderTextColor: Theme.tertiaryText
        leftPadding: 28
        background: CardBackground { cornerRadius: 8; color: Theme.textBackground }
        Symbol {
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 12
            color: Theme.secondaryText
        }
        Keys.onEscapePressed: {
            root.sidebar.query = ""
            root.searching = false
        }
    }

    ListView {
        id: list
        objectName: "sidebarList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        leftMargin: 10
        rightMargin: 10
        bottomMargin: 16
        spacing: 2
        clip: true
        reuseItems: true
        model: root.sidebar
        ScrollBar.vertical: ScrollBar {}

        delegate: SidebarRowView {
            width: list.width - list.leftMargin - list.rightMargin
            sidebar: root.sidebar
            keyboardCurrent: ListView.isCurrentItem && list.activeFocus
            onMenuAsked: function (item, x, y) {
                root.openMenu(item, x, y, meetingId, title, untitled, canDelete)
            }
        }

        // The keyboard: one stop for Tab, which starts on the row the window shows. The arrow keys
        // go from one row a person can choose to the next, past the date headings, and show the
        // meeting they come to (Home and End: the first and the last); Return or Space chooses the
        // row ("All meetings" shows or folds the older months); the menu key opens a meeting's
        // menu. A click takes no focus here.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        onActiveFocusChanged: {
            if (!activeFocus)
                return
            const shown = root.sidebar.selectedRow()
            currentIndex = shown >= 0 ? shown : root.sidebar.nextStop(-1, 1)
        }
        function keyTo(row) {
            if (row < 0)
                return
            currentIndex = row
            positionViewAtIndex(row, ListView.Contain)
            if (currentItem && currentItem.kind !== SidebarRow.ShowAll)
                choose(currentItem)
        }
        function choose(item) {
            if (item.kind === SidebarRow.LiveCard)
                root.sidebar.select("")
            else if (item.kind === SidebarRow.Meeting)
                root.sidebar.select(item.meetingId)
            else if (item.kind === SidebarRow.ShowAll)
                root.sidebar.showingAll = !root.sidebar.showingAll
        }

        Keys.onPressed: function (event) {
            const menuKey = event.key === Qt.Key_Menu
                            || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
            const item = list.currentItem
            if (menuKey && item && item.kind === SidebarRow.Meeting) {
                root.openMenu(item, 12, item.height / 2, item.meetingId, item.title, item.untitled, item.canDelete)
                event.accepted = true
            } else if (menuKey && item && item.kind === SidebarRow.LiveCard) {
                item.openLiveMenu()
                event.accepted = true
            } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                list.keyTo(root.sidebar.nextStop(list.currentIndex, event.key === Qt.Key_Down ? 1 : -1))
                event.accepted = true
            } else if (event.key === Qt.Key_Home) {
                list.keyTo(root.sidebar.nextStop(-1, 1))
                event.accepted = true
            } else if (event.key === Qt.Key_End) {
                list.keyTo(root.sidebar.nextStop(list.count, -1))
                event.accepted = true
            } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                       && item) {
                list.choose(item)
                event.accepted = true
            }
        }
    }

    // The one context menu of the list, filled for the row it opens on. It and the delete
    // confirmation are made the first time they are needed and kept: the sidebar's first frame
    // (the window's) does not wait for popups it does not show.
    property KitMenu rowMenu: null
    Component {
        id: rowMenuComponent
        KitMenu {
            id: menu
            objectName: "sidebarMenu"
            property string meetingId
            property string meetingTitle
            property bool canDelete
            KitMenuItem {
                text: qsTr("Rename…")
                onTriggered: root.sidebar.startRename(menu.meetingId, menu.meetingTitle)
            }
            KitMenu {
                title: qsTr("Export")
                Repeater {
                    model: root.sidebar.exportTitles()
                    KitMenuItem {
                        required property int index
                        required property string modelData
                        text: modelData
                        onTriggered: root.sidebar.exportMeeting(menu.meetingId, index)
                    }
                }
            }
            KitMenuSeparator {}
            KitMenuItem {
                text: qsTr("Delete…")
                enabled: menu.canDelete
                onTriggered: root.sidebar.requestDelete(menu.meetingId)
            }
        }
    }

    // The delete confirmation (DeleteMeetingDialog), made the first time a delete is asked for and
    // then kept; its title follows the meeting being deleted.
    property var deleteDialog: null
    function makeDeleteDialog() {
        const dialog = Qt.createComponent("DeleteMeetingDialog.qml").createObject(root, {
            title: Qt.binding(() => root.sidebar.deletingTitle),
            message: qsTr("This deletes its transcript from this computer. It can't be undone."),
            confirmText: qsTr("Delete")
        })
        dialog.confirmed.connect(() => root.sidebar.confirmDelete())
        dialog.rejected.connect(() => root.sidebar.cancelDelete())
        return dialog
    }

    Connections {
        target: root.sidebar
        function onDeletingChanged() {
            if (root.sidebar.confirmingDelete) {
                if (!root.deleteDialog)
                    root.deleteDialog = root.makeDeleteDialog()
                root.deleteDialog.open()
            } else if (root.deleteDialog) {
                root.deleteDialog.close()
            }
        }
    }
}
