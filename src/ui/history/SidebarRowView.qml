import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// One row of the meeting sidebar, drawn by its kind. Rows are reused as the list scrolls: nothing
// of a row's look is kept here but what the model says (the rename draft lives in the model).
Item {
    id: root
    required property int index
    required property int kind
    required property string meetingId
    required property string title
    required property bool untitled
    required property string subtitle
    required property int todoCount
    required property string todoText
    required property bool selected
    required property bool canDelete
    required property bool unsaved
    required property MeetingSidebarModel sidebar
    // The list's keyboard is on this row: it shows the focus ring.
    property bool keyboardCurrent: false

    signal menuAsked(Item item, real x, real y)

    // The live card's own menu (Rename…), for the list's menu key.
    function openLiveMenu() {
        if (kind === SidebarRow.LiveCard && loader.item)
            loader.item.openMenu()
    }

    // The loader's own implicit height follows its row's as that row's layout settles; reading
    // the row's through a binding here would run that layout inside the binding and loop.
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: root.width
        sourceComponent: {
            switch (root.kind) {
            case SidebarRow.LiveCard: return liveCard
            case SidebarRow.Section: return section
            case SidebarRow.Meeting: return meetingRow
            case SidebarRow.ShowAll: return showAll
            case SidebarRow.Footer: return footer
            case SidebarRow.NoMatches: return noMatches
            }
            return null
        }
    }

    HoverHandler { id: hover }

    Component {
        id: liveCard
        Item {
            id: live
            readonly property bool editing: root.sidebar.renaming.length > 0
                                            && root.sidebar.renaming === root.sidebar.liveId
            function openMenu() {
                liveMenu.popup(live, 12, card.implicitHeight / 2)
            }
            implicitHeight: card.implicitHeight + 6
            Rectangle {
                id: cardBackground
                width: parent.width
                height: card.implicitHeight
                radius: 12
                color: root.sidebar.liveSelected ? Theme.primaryText : Theme.separator
            }
            RowLayout {
                id: card
                width: parent.width
                spacing: 9
                LiveDot {
                    Layout.leftMargin: 12
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 17
                    visible: root.sidebar.liveListening
                    size: 9
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: root.sidebar.liveListening ? 0 : 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 10
                    Layout.bottomMargin: 10
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        visible: !live.editing
                        text: root.sidebar.liveTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Fonts.rounded
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: root.sidebar.liveSelected ? Theme.windowBackground : Theme.primaryText
                    }
                    RenameField {
                        Layout.fillWidth: true
                        visible: live.editing
                        sidebar: root.sidebar
                        meetingId: root.sidebar.liveId
                        textColor: root.sidebar.liveSelected ? Theme.windowBackground : Theme.primaryText
                    }
                    Text {
                        objectName: "liveStatus"
                        Layout.fillWidth: true
                        text: root.sidebar.liveStatus
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Fonts.rounded
                        font.pixelSize: 13
                        color: root.sidebar.liveSelected ? Theme.windowBackground : Theme.primaryText
                        opacity: 0.7
                    }
                }
            }
            MouseArea {
                width: parent.width
                height: card.implicitHeight
                enabled: !parent.editing
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: function (mouse) {
                    if (mouse.button === Qt.RightButton)
                        liveMenu.popup()
                    else
                        root.sidebar.select("")
                }
            }
            FocusRing {
                height: card.implicitHeight + 2 * reach
                shown: root.keyboardCurrent
                gap: -2
                controlRadius: 12
            }
            KitMenu {
                id: liveMenu
                KitMenuItem {
                    objectName: "renameLiveItem"
                    text: qsTr("Rename…")
                    onTriggered: root.sidebar.startRename(root.sidebar.liveId,
                                                          root.sidebar.liveUntitled ? "" : root.sidebar.liveTitle)
                }
            }
        }
    }

    Component {
        id: section
        Text {
            leftPadding: 10
            rightPadding: 10
            topPadding: 14
            bottomPadding: 4
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Fonts.rounded
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }

    Component {
        id: meetingRow
        Item {
            id: row
            // Never for no meeting: a row made again for another changes its kind and its meeting
            // one after the other, and a title field made meanwhile would take the keyboard from
            // wherever it is (the search field, while results come in).
            readonly property bool editing: root.sidebar.renaming.length > 0
                                            && root.sidebar.renaming === root.meetingId
            implicitHeight: rowLayout.implicitHeight + 14
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Theme.primaryText
                opacity: root.selected ? 0.08 : 0
            }
            RowLayout {
                id: rowLayout
                x: 10
                y: 7
                width: parent.width - 20
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        visible: !row.editing
                        text: root.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: Fonts.rounded
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: root.untitled ? Theme.secondaryText : Theme.primaryText
                    }
                    // Made only while this row is renamed: rows come and go as the list scrolls.
                    Loader {
                        Layout.fillWidth: true
                        active: row.editing
                        visible: active
                        sourceComponent: RenameField {
                            sidebar: root.sidebar
                            meetingId: root.meetingId
                            textColor: Theme.primaryText
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Fonts.rounded
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }
                    UnsavedMark {
                        objectName: "unsavedMark"
                        visible: root.unsaved
                        fontSize: 12
                    }
                }
                TodoBadge {
                    visible: root.todoCount > 0
                    text: root.todoText
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !parent.editing
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: function (mouse) {
                    if (mouse.button === Qt.RightButton)
                        root.menuAsked(root, mouse.x, mouse.y)
                    else
                        root.sidebar.select(root.meetingId)
                }
            }
            FocusRing {
                shown: root.keyboardCurrent
                gap: -2
                controlRadius: 8
            }
        }
    }

    Component {
        id: showAll
        Item {
            implicitHeight: toggle.implicitHeight + 6
            AbstractButton {
                id: toggle
                objectName: "showAllToggle"
                // The list's keys choose it: the list is the one stop for Tab.
                focusPolicy: Qt.NoFocus
                y: 6
                padding: 10
                contentItem: Row {
                    spacing: 5
                    Text {
                        text: root.sidebar.showingAll ? qsTr("Fewer meetings") : qsTr("All meetings")
                        textFormat: Text.PlainText
                        font.family: Fonts.rounded
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.accent
                    }
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.sidebar.showingAll ? "chevron-up" : "arrow-right"
                        size: 12
                        color: Theme.accent
                    }
                }
                onClicked: root.sidebar.showingAll = !root.sidebar.showingAll
                FocusRing {
                    shown: root.keyboardCurrent
                    gap: -2
                    controlRadius: 6
                }
            }
        }
    }

    Component {
        id: footer
        Text {
            leftPadding: 10
            rightPadding: 10
            topPadding: 14
            text: qsTr("Meeting History is off, so meetings aren't kept here. Turn on “Save transcripts on this computer” in Settings → General.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }

    Component {
        id: noMatches
        Text {
            topPadding: 30
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("No meetings match")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.secondaryText
        }
    }
}
