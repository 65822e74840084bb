import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui
import Daloro.History

// The page of a saved meeting: its Summary tab or its Transcript tab (title, filter bar and lines),
// with the tab picker over the top-right corner; under both, the footer that says where it is
// kept and leads back to the live meeting. A meeting that could not be read shows one plain line.
// The window makes a new page for each meeting selected.
ColumnLayout {
    id: root
    required property SavedMeetingPage page
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: Theme.page

        MeetingTabPicker {
            id: tabPicker
            objectName: "savedTabPicker"
            visible: root.page.loaded
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 16
            anchors.rightMargin: 20
            tab: root.page.tab
            onPicked: (tab) => root.page.tab = tab
            // Drawn over the page.
            z: 1
        }
        // For Tab it follows the row it stands at the end of: the title, or the summary's first row.
        TabAfter {
            item: tabPicker
            after: root.page.tab === TranscriptViewModel.Summary
                   ? (savedSummary.item ? savedSummary.item.firstRow : null)
                   : savedTitle
        }

        Text {
            objectName: "savedMeetingProblem"
            visible: !root.page.loaded
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 420)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.page.problem
            textFormat: Text.PlainText
            font.family: Fonts.system
            font.pixelSize: 13
            color: Theme.secondaryText
        }

        // Made the first time the summary tab shows, then kept (with its scroll position) while the
        // page lasts: most pages are read on their transcript.
        Loader {
            id: savedSummary
            anchors.fill: parent
            readonly property bool shown: root.page.loaded && root.page.tab === TranscriptViewModel.Summary
            property bool wanted: false
            onShownChanged: if (shown) wanted = true
            Component.onCompleted: if (shown) wanted = true
            active: wanted
            visible: shown
            sourceComponent: MeetingSummaryView {
                objectName: "savedSummary"
                page: root.page.summary
                topTrailingInset: tabPicker.width + tabPicker.anchors.rightMargin + 12
            }
        }

        PageFocusRelease { page: savedTranscript }

        ColumnLayout {
            id: savedTranscript
            anchors.fill: parent
            spacing: 0
            visible: root.page.loaded && root.page.tab === TranscriptViewModel.Transcript

            MeetingTitleHeader {
                id: savedTitle
                objectName: "savedTitleHeader"
                Layout.fillWidth: true
                Layout.rightMargin: tabPicker.width + 20
                title: root.page.title
                untitled: root.page.untitled
                onRenamed: (title) => root.page.rename(title)
                Text {
                    objectName: "savedTimeLine"
                    width: parent.width
                    text: root.page.timeLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Fonts.system
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }

            FilterBar {
                id: filterBar
                Layout.fillWidth: true
                shown: root.page.shown
                total: root.page.total
                bookmarks: root.page.bookmarks
                isFiltering: root.page.isFiltering
                bookmarksOnly: root.page.bookmarksOnly
                query: root.page.query
                onQueryEdited: (text) => root.page.query = text
                onBookmarksOnlyToggled: root.page.bookmarksOnly = !root.page.bookmarksOnly
                LanguagePairChips {
                    objectName: "savedLanguages"
                    source: root.page.sourceLanguage
                    target: root.page.targetLanguage
                    HoverHandler { id: languagesHover }
                    ToolTip.visible: languagesHover.hovered
                    //: Tooltip of a saved meeting's language chips
                    ToolTip.text: qsTr("The meeting's language and the one it was translated into")
                    ToolTip.delay: 600
                }
            }

            ListView {
                id: list
                objectName: "savedLineList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                reuseItems: true
                model: root.page.lines
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: OverflowScrollBar {}

                // The keyboard: one stop for Tab. The arrow keys go from line to line (Home and
                // End: the first and the last), scrolling as they go; Return, Space or the menu key
                // (or Shift+F10) opens the line's menu.
                activeFocusOnTab: count > 0
                keyNavigationEnabled: false
                // The line the keyboard is on, by its index in the meeting.
                property int keyLine: -1
                function keyTo(row) {
                    if (row < 0 || row >= count)
                        return
                    positionViewAtIndex(row, ListView.Contain)
                    const found = itemAtIndex(row)
                    if (found)
                        keyLine = found.model.lineIndex
                }
                onActiveFocusChanged: {
                    if (!activeFocus || root.page.lines.rowOfLine(keyLine) >= 0)
                        return
                    const top = indexAt(width / 2, contentY + 1)
                    keyTo(top >= 0 ? top : 0)
                }
                Keys.onPressed: (event) => {
                    const row = root.page.lines.rowOfLine(keyLine)
                    const menuKey = event.key === Qt.Key_Menu
                                    || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                        keyTo(row < 0 ? 0 : row + (event.key === Qt.Key_Down ? 1 : -1))
                    else if (event.key === Qt.Key_Home)
                        keyTo(0)
                    else if (event.key === Qt.Key_End)
                        keyTo(count - 1)
                    else if (row >= 0 && (menuKey || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                          || event.key === Qt.Key_Space)) {
                        positionViewAtIndex(row, ListView.Contain)
                        const rowItem = itemAtIndex(row)
                        if (!rowItem)
                            return
                        lineMenu.openFor(keyLine, rowItem.mapToItem(null, 50, rowItem.topPad + 12))
                    } else {
                        return
                    }
                    event.accepted = true
                }

                header: Item {
                    width: list.width
                    height: noMatches.visible ? noMatches.implicitHeight + 4 : 4
                    NoMatchesView {
                        id: noMatches
                        objectName: "savedNoMatches"
                        visible: root.page.noMatches
                        width: parent.width
                        bookmarksOnly: root.page.noMatchesForBookmarks
                    }
                }
                footer: Item { width: list.width; height: 16 }

                delegate: SavedLineRow {
                    id: row
                    required property var model
                    required property int index
                    objectName: "savedLineRow"
                    x: 20
                    width: list.width - 40
                    line: model
                    highlighted: root.page.highlightedLine === model.lineIndex
                    onToggleBookmark: root.page.toggleBookmark(row.model.lineIndex)
                    onCopyLine: root.page.copyLine(row.model.lineIndex)
                    onMenuRequested: (at) => lineMenu.openFor(row.model.lineIndex, at)
                    // Around the line's text, where its brief highlight goes.
                    FocusRing {
                        y: row.topPad - 4 - reach
                        height: row.height - row.topPad + 8 + 2 * reach
                        x: -8 - reach
                        width: row.width + 16 + 2 * reach
                        shown: list.activeFocus && row.model.lineIndex === list.keyLine
                        controlRadius: 10
                    }
                }

                NumberAnimation {
                    id: scrollAnimation
                    target: list
                    property: "contentY"
                    duration: 250
                    easing.type: Easing.OutCubic
                }
            }
        }

    }

    // A line shown from the summary: 60 ms later (its rows laid out), scrolled to the middle.
    Timer {
        id: reveal
        interval: 60
        onTriggered: {
            const row = root.page.lines.rowOfLine(root.page.lineToShow)
            if (row >= 0) {
                const from = list.contentY
                list.positionViewAtIndex(row, ListView.Center)
                const to = list.contentY
                if (from !== to) {
                    list.contentY = from
                    scrollAnimation.from = from
                    scrollAnimation.to = to
                    scrollAnimation.restart()
                }
            }
            root.page.lineShown()
        }
    }
    Connections {
        target: root.page
        function onLineToShowChanged() {
            if (root.page.lineToShow >= 0)
                reveal.restart()
        }
    }

    // The one context menu of the lines, filled for the line it opens on.
    KitMenu {
        id: lineMenu
        objectName: "savedLineMenu"
        property int lineIndex: -1
        function openFor(index, at) {
            lineIndex = index
            bookmarkItem.text = root.page.bookmarkMenuText(index)
            copyTranslationItem.enabled = root.page.canCopyTranslation(index)
            popup(root.Window.contentItem, at.x, at.y)
        }
        KitMenuItem {
            id: bookmarkItem
            onTriggered: root.page.toggleBookmark(lineMenu.lineIndex)
        }
        KitMenuSeparator {}
        KitMenuItem {
            id: copyTranslationItem
            //: A saved line's menu item
            text: qsTr("Copy Translation")
            onTriggered: root.page.copyTranslation(lineMenu.lineIndex)
        }
        KitMenuItem {
            //: A saved line's menu item
            text: qsTr("Copy Original")
            onTriggered: root.page.copyOriginal(lineMenu.lineIndex)
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.separator
    }

    RowLayout {
        objectName: "savedFooter"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 8
        Symbol {
            name: "history"
            size: 12
            color: Theme.secondaryText
        }
        Text {
            Layout.fillWidth: true
            //: The saved meeting page's footer: where the meeting is kept
            text: qsTr("Saved on this computer")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Fonts.system
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        OutlinedButton {
            objectName: "backToLiveButton"
            buttonHeight: 24
            text: root.page.backText
            onClicked: root.page.backToLive()
        }
    }
}
