import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Controls
import Daloro.Kit
import Daloro.Ui
import Daloro.History

// The live meeting: its content (the Summary tab or the Transcript tab, with the tab picker in the
// top-right corner once the meeting has lines), the reply composer unless translation stays on the
// device, and the status bar.
ColumnLayout {
    id: root
    required property TranscriptViewModel view
    required property QtObject app
    readonly property alias searchField: filterBar.searchField
    readonly property alias transcriptList: transcriptList
    // The bars over the lines: the tab picker and the filter bar with the search field.
    readonly property alias tabPicker: tabPickerSlot
    readonly property alias filterBar: filterBar
    spacing: 0

    // Ctrl+F: to the search field from anywhere in the window while the transcript shows, unless
    // an input method composes.
    Shortcut {
        sequence: StandardKey.Find
        enabled: root.visible && transcriptPage.visible && !filterBar.searchField.composing
        onActivated: filterBar.searchField.focusText()
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: Theme.page

        // The tab picker bound to view.tab, once the meeting has lines.
        Loader {
            id: tabPickerSlot
            objectName: "tabPickerSlot"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 16
            anchors.rightMargin: 20
            visible: root.view.hasLines
            // Drawn over the page.
            z: 1
            // LiveTabPicker, made when a meeting first has lines, and kept.
            readonly property bool needed: root.view.hasLines
            readonly property bool due: needed && root.view.history !== null
            function make() {
                if (due && item === null)
                    setSource("LiveTabPicker.qml", { view: root.view })
            }
            onDueChanged: make()
            Component.onCompleted: make()
        }

        // The live meeting's summary (LiveSummary), while the Summary tab is chosen and the
        // meeting has lines. Made the first time it is to show and kept from then on (its state
        // outlives a turn to the Transcript tab): a window that opens on the transcript does not
        // make it before its first frame, nor load its types.
        Loader {
            id: summarySlot
            objectName: "summarySlot"
            anchors.fill: parent
            readonly property bool shown: root.view.hasLines && root.view.tab === TranscriptViewModel.Summary
            visible: item !== null && shown
            readonly property bool due: shown && root.view.history !== null
            function make() {
                if (due && item === null)
                    setSource("LiveSummary.qml", { view: root.view })
            }
            onDueChanged: make()
            Component.onCompleted: make()
        }
        // For Tab the picker follows the row it stands at the end of: the title, or the summary's
        // first row.
        TabAfter {
            item: tabPickerSlot
            after: summarySlot.visible ? (summarySlot.item ? summarySlot.item.firstRow : null) : titleHeaderSlot
        }
        // The summary's header keeps its first row clear of the tab picker over its corner.
        Binding {
            target: summarySlot.item
            when: summarySlot.item !== null
            property: "topTrailingInset"
            value: tabPickerSlot.width + tabPickerSlot.anchors.rightMargin + 12
        }

        PageFocusRelease { page: transcriptPage }

        ColumnLayout {
            id: transcriptPage
            anchors.fill: parent
            spacing: 0
            visible: !summarySlot.visible

            // MeetingTitleHeader with CurrentMeetingStatus; it leaves room for the tab picker.
            Loader {
                id: titleHeaderSlot
                objectName: "titleHeaderSlot"
                Layout.fillWidth: true
                Layout.rightMargin: root.view.hasLines ? 200 : 0
                active: root.view.history !== null
                sourceComponent: MeetingTitleHeader {
                    objectName: "liveTitleHeader"
                    title: root.view.history.liveTitle
                    untitled: root.view.history.liveUntitled
                    onRenamed: (title) => root.view.history.renameLive(title)
                    CurrentMeetingStatus { status: root.view.history.liveStatus }
                }
            }

            FilterBar {
                id: filterBar
                Layout.fillWidth: true
                shown: root.view.lines.shown
                total: root.view.lines.total
                bookmarks: root.view.lines.bookmarks
                isFiltering: root.view.lines.isFiltering
                bookmarksOnly: root.view.bookmarksOnly
                query: root.view.query
                onQueryEdited: (text) => root.view.query = text
                onBookmarksOnlyToggled: root.view.bookmarksOnly = !root.view.bookmarksOnly

                // The language menu of the transcript controls (LanguageMenu), enabled only while
                // idle.
                Loader {
                    id: languagesSlot
                    objectName: "languagesSlot"
                    sourceComponent: root.view.controls ? languagesComponent : null
                    Component {
                        id: languagesComponent
                        LanguageMenu {
                            model: root.view.languageMenu
                            enabled: root.view.controls.languagesEnabled
                            help: root.view.controls.languagesHelp
                        }
                    }
                }
            }

            TranscriptList {
                id: transcriptList
                Layout.fillWidth: true
                Layout.fillHeight: true
                view: root.view
                app: root.app
            }
        }
    }

    // The reply composer (the transcript controls'), after a divider, unless on the device only.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.separator
        visible: composerSlot.visible
    }
    Loader {
        id: composerSlot
        objectName: "composerSlot"
        Layout.fillWidth: true
        visible: item !== null && !root.view.onDeviceOnly
        // The meeting keeps room for its filter bar and a line or two above a tall reply card,
        // which scrolls instead; the status bar stays under it.
        Layout.maximumHeight: Math.max(0, root.height - statusBarSlot.height - 2 - 110)
        sourceComponent: root.view.replyBox ? composerComponent : null
        Component {
            id: composerComponent
            ReplyComposer {
                box: root.view.replyBox
            }
        }
        // A line's "Draft a reply" asks the view for the field.
        Connections {
            target: root.view
            function onComposerFocusRequestsChanged() {
                if (composerSlot.visible && composerSlot.item)
                    composerSlot.item.focusField()
            }
        }
    }

    // The status bar (the transcript controls'), after a divider.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.separator
        visible: statusBarSlot.item !== null
    }
    Loader {
        id: statusBarSlot
        objectName: "statusBarSlot"
        Layout.fillWidth: true
        visible: item !== null
        sourceComponent: root.view.controls ? statusBarComponent : null
        Component {
            id: statusBarComponent
            StatusBar {
                status: root.view.statusBar
                controls: root.view.controls
            }
        }
    }
}
