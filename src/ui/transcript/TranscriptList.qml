import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui
import Daloro.Voices

// The live transcript: the checklist (or the empty result of a filter) where no line shows, then
// the meeting's lines and each source's live text, kept on the newest line until the user scrolls
// up ("Latest" brings it back). A line shown from elsewhere is scrolled to the middle 60 ms after it
// is asked for. The context menu and the naming popover are hosted here, one of each, by line id.
Item {
    id: root
    required property TranscriptViewModel view
    required property QtObject app
    readonly property alias list: list
    readonly property alias following: follow.following
    readonly property bool readinessShown: view.lines.placeholder === TranscriptLines.Readiness

    FollowLatest { id: follow }

    ListView {
        id: list
        objectName: "transcriptList"
        anchors.fill: parent
        clip: true
        model: root.view.lines
        // A row scrolled out (or filtered away) is kept and given the next line that comes into
        // view: making rows is the dearest part of a frame while scrolling or searching. Each starts
        // fresh (see the delegate).
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OverflowScrollBar {}

        header: Item {
            width: list.width
            height: placeholder.item ? placeholder.item.implicitHeight + 4 : 4
            Loader {
                id: placeholder
                x: 20
                y: 4
                width: parent.width - 40
                sourceComponent: root.view.lines.placeholder === TranscriptLines.Readiness ? readinessComponent
                               : root.view.lines.placeholder === TranscriptLines.None ? null : noMatchesComponent
            }
        }
        footer: Item { width: list.width; height: 16 }

        delegate: Loader {
            id: rowLoader
            required property var model
            required property int index
            x: 20
            width: list.width - 40
            sourceComponent: model.kind === TranscriptLines.Live ? liveRow : segmentRow
            ListView.onPooled: if (item && item.startFresh) item.startFresh()
            ListView.onReused: if (item && item.reused) item.reused()

            // Around the line's text, where its brief highlight goes.
            FocusRing {
                readonly property real rowTop: rowLoader.item && rowLoader.item.topPad !== undefined
                                               ? rowLoader.item.topPad : 0
                y: rowTop - 4 - reach
                height: rowLoader.height - rowTop + 8 + 2 * reach
                x: -8 - reach
                width: rowLoader.width + 16 + 2 * reach
                shown: list.activeFocus && list.keyLine.length > 0 && rowLoader.model.lineId === list.keyLine
                controlRadius: 10
            }

            Component {
                id: segmentRow
                SegmentRow {
                    id: segment
                    objectName: "segmentRow"
                    line: rowLoader.model
                    translationFontFamily: root.view.translationFontFamily
                    originalFontFamily: root.view.originalFontFamily
                    highlighted: root.view.highlightedLine.length > 0 && rowLoader.model.lineId === root.view.highlightedLine
                    onToggleBookmark: root.view.lines.toggleBookmark(rowLoader.model.index)
                    onCopyLine: root.view.lines.copyLine(rowLoader.model.index)
                    onHideHint: root.view.lines.hideHint(rowLoader.model.index)
                    onMenuRequested: (at) => root.openLineMenu(rowLoader.model.lineId, at)
                    onNamingRequested: (anchor) => root.openNaming(rowLoader.model.lineId, anchor)
                    onRejectRecognition: root.view.rejectRecognition(rowLoader.model.lineId)
                    onPointerEntered: {
                        actionsDelay.row = segment
                        actionsDelay.restart()
                    }
                }
            }
            Component {
                id: liveRow
                LiveRow {
                    objectName: "liveRow"
                    line: rowLoader.model
                    translationFontFamily: root.view.translationFontFamily
                    originalFontFamily: root.view.originalFontFamily
                }
            }
        }

        // The keyboard: one stop for Tab. The arrow keys go from line to line (Home and End: the
        // first and the newest), scrolling as they go; Return or Space names the line's speaker, and
        // the menu key (or Shift+F10) opens the line's menu. The rows' own buttons take no focus:
        // Tab would otherwise stop in every row that is built.
        activeFocusOnTab: root.view.lines.shown > 0
        keyNavigationEnabled: false
        // The finished line the keyboard is on, by id: it keeps its line while rows come and go.
        property string keyLine: ""
        function keyRow() {
            return keyLine.length > 0 ? root.view.lines.rowOfLine(keyLine) : -1
        }
        // The keyboard goes to the finished line nearest `row` in the direction of `step` (live text
        // has no actions), scrolled into view; it stays where it is past either end.
        function keyTo(row, step) {
            for (let r = row; r >= 0 && r < count; r += step) {
                if (root.view.lines.lineAt(r) === undefined)
                    continue
                positionViewAtIndex(r, ListView.Contain)
                const found = itemAtIndex(r)
                if (found)
                    keyLine = found.model.lineId
                return
            }
        }
        onActiveFocusChanged: {
            if (!activeFocus || keyRow() >= 0)
                return
            // From the newest line in view.
            const bottom = indexAt(width / 2, contentY + height - 1)
            keyTo(bottom >= 0 ? bottom : count - 1, -1)
        }
        Keys.onPressed: (event) => {
            const row = keyRow()
            const menuKey = event.key === Qt.Key_Menu
                            || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                if (row >= 0)
                    keyTo(row + (event.key === Qt.Key_Down ? 1 : -1), event.key === Qt.Key_Down ? 1 : -1)
                else
                    keyTo(count - 1, -1)
            } else if (event.key === Qt.Key_Home) {
                keyTo(0, 1)
            } else if (event.key === Qt.Key_End) {
                keyTo(count - 1, -1)
            } else if (row >= 0 && (menuKey || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                    || event.key === Qt.Key_Space)) {
                positionViewAtIndex(row, ListView.Contain)
                const rowItem = itemAtIndex(row)
                if (!rowItem || !rowItem.item)
                    return
                if (menuKey)
                    root.openLineMenu(keyLine, rowItem.mapToItem(null, 50, rowItem.item.topPad + 12))
                else if (rowItem.model.hasSpeaker)
                    root.openNaming(keyLine, rowItem.item.nameAnchor())
            } else {
                return
            }
            event.accepted = true
        }

        // Every change of the geometry goes through the follow rule, once per turn of the event loop
        // (a layout changes several properties one after the other). A ListView only estimates the
        // height of rows it has not built, and corrects the estimate (and its origin) as rows are
        // built while the user scrolls: so the rule's content height is a version of the content,
        // raised when the model changes or when the end moves while the view stays put (a row
        // grew), never by a correction that comes with a scroll.
        property int contentVersion: 0
        property real lastContentY: 0
        property real lastEnd: 0
        function sample() {
            const end = originY + contentHeight
            if (end !== lastEnd && contentY === lastContentY)
                ++contentVersion
            lastEnd = end
            lastContentY = contentY
            if (follow.update(contentY, end - (contentY + height), contentVersion, height)) {
                positionViewAtEnd()
                lastContentY = contentY
                lastEnd = originY + contentHeight
            }
        }
        function contentChanged() {
            ++contentVersion
            Qt.callLater(sample)
        }
        onContentYChanged: {
            if (heldRow >= 0 && !placing && !scrollAnimation.running)
                letGo()
            Qt.callLater(sample)
        }
        onContentHeightChanged: geometryChanged()
        onOriginYChanged: geometryChanged()
        onHeightChanged: geometryChanged()
        function geometryChanged() {
            Qt.callLater(sample)
            if (heldRow >= 0)
                Qt.callLater(hold)
        }
        Component.onCompleted: sample()
        // Once per change of the rows, not per row signal: a search moves hundreds of ranges.
        Connections {
            target: root.view.lines
            // A list the user has scrolled keeps the line at its top where it was when a search or
            // the bookmarks-only filter changes the rows (if the line is still there): the list
            // itself keeps its first row, which is often one the change takes away, and when a
            // search is taken back the rows it showed all leave at once and it showed the meeting's
            // first lines in their place.
            function onRowsAboutToMove() {
                list.keptLine = ""
                if (follow.following || list.heldRow >= 0 || list.settleRow >= 0 || scrollAnimation.running
                        || list.moving)
                    return
                list.forceLayout()
                const top = list.itemAt(list.width / 2, list.contentY + 1)
                if (top && top.model && top.model.kind !== TranscriptLines.Live) {
                    list.keptLine = top.model.lineId
                    list.keptAt = top.y - list.contentY
                    // Kept for this change only: one that moves no row sends no rowsChanged.
                    Qt.callLater(list.forgetTopLine)
                }
            }
            // A search taken back brings its lines in above the rows the list shows, which then
            // leave: a list that follows the newest line is moved to its end while those rows are
            // still there (nothing to build). The last of them stays, and holds the list among the
            // rows at the end while the others leave, so only those rows are built. Moved only
            // afterwards, the list first filled its place with rows from the meeting's top.
            function onOldRowsLeaving() {
                if (follow.following && list.heldRow < 0 && list.settleRow < 0 && !scrollAnimation.running)
                    list.positionViewAtEnd()
            }
            function onRowsChanged() {
                list.contentChanged()
                list.rowsMoved()
                list.keepTopLine()
            }
        }

        // The line a new filter keeps at the top of a list that does not follow, and where its row
        // started, from the top of the view (see onRowsAboutToMove).
        property string keptLine: ""
        property real keptAt: 0
        function forgetTopLine() {
            keptLine = ""
        }
        function keepTopLine() {
            if (keptLine.length === 0)
                return
            const row = root.view.lines.rowOfLine(keptLine)
            keptLine = ""
            if (row < 0)
                return
            positionViewAtIndex(row, ListView.Beginning)
            // Near the end the row cannot reach the top: the list then stays at its end.
            contentY = Math.max(originY, Math.min(contentY - keptAt, originY + contentHeight - height))
        }

        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            easing.type: Easing.OutCubic
            onFinished: list.settle()
        }
        // The row a scroll ends on, placed again once it has arrived and then held there until the
        // user scrolls: the rows on the way are built and measured only as the scroll passes them,
        // so the first placement rests on estimated heights and can end off its mark by a whole
        // screen; and the rows around it are finished over the next turns (those just outside the
        // view in the background, a row's header and texts after the row), each one finished above
        // it moving it down. A line the scroll was for (`heldLine`) is followed to its new row when
        // the rows change; a scroll to a row alone is held until they change.
        property int settleRow: -1
        property int settleMode: ListView.Beginning
        property string settleLine: ""
        property int heldRow: -1
        property int heldMode: ListView.Beginning
        property string heldLine: ""
        // Set while the list places the held row itself: any other move of the view is the user's.
        property bool placing: false
        function settle() {
            if (settleRow < 0 || settleRow >= count)
                return
            heldRow = settleRow
            heldMode = settleMode
            heldLine = settleLine
            settleRow = -1
            hold()
        }
        function hold() {
            if (heldRow < 0 || scrollAnimation.running)
                return
            if (heldRow >= count) {
                heldRow = -1
                return
            }
            // A line held in the middle that is still there costs nothing: live text changes the
            // geometry many times a second while the user reads a line shown from elsewhere.
            const item = itemAtIndex(heldRow)
            if (item && heldMode === ListView.Center
                    && Math.abs(item.y + item.height / 2 - contentY - height / 2) < 1)
                return
            placing = true
            positionViewAtIndex(heldRow, heldMode)
            placing = false
        }
        function letGo() {
            heldRow = -1
            heldLine = ""
        }
        function rowsMoved() {
            if (heldRow < 0)
                return
            heldRow = heldLine.length > 0 ? root.view.lines.rowOfLine(heldLine) : -1
            if (heldRow < 0)
                letGo()
            else
                Qt.callLater(hold)
        }
        // Scrolls to `row` (placed by `mode`) over `duration` ms; `line`, the id of the line the
        // scroll is for, if any.
        function scrollTo(row, mode, duration, line) {
            scrollAnimation.stop()
            letGo()
            const from = contentY
            positionViewAtIndex(row, mode)
            const to = contentY
            settleRow = row
            settleMode = mode
            settleLine = line === undefined ? "" : line
            if (duration <= 0 || from === to) {
                Qt.callLater(settle)
                return
            }
            contentY = from
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.duration = duration
            scrollAnimation.start()
        }
    }

    // The line actions of the row the pointer rests on, made once it has stayed on that row for a
    // moment: while the list scrolls under a still pointer, the rows passing under it make none
    // (each would build its buttons only to fade them out again).
    Timer {
        id: actionsDelay
        property Item row: null
        interval: 80
        onTriggered: if (row && row.pointerOver) row.actionsWanted = true
    }

    Component {
        id: readinessComponent
        ReadinessView { readiness: root.view.readiness }
    }
    Component {
        id: noMatchesComponent
        NoMatchesView { bookmarksOnly: root.view.lines.placeholder === TranscriptLines.NoBookmarks }
    }

    // "Latest": back to the newest line, following again.
    Button {
        id: latest
        objectName: "latestButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        // Above the correction toast while it shows.
        anchors.bottomMargin: toastSlot.item && toastSlot.item.visible ? toastSlot.height + 14 + 8 : 10
        opacity: follow.following ? 0 : 1
        // Only over lines: a new meeting's empty page (the checklist) has no newest line to go to.
        visible: opacity > 0 && list.count > 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        // Reached with Tab; a click leaves the keyboard where it was.
        focusPolicy: Qt.TabFocus
        hoverEnabled: true
        //: Button over the transcript that scrolls to the newest line
        text: qsTr("Latest")
        ToolTip.visible: hovered
        //: Tooltip of the button that scrolls the transcript to its newest line
        ToolTip.text: qsTr("Scroll to the newest line")
        ToolTip.delay: 600
        leftPadding: 12
        rightPadding: 12
        implicitHeight: 30
        contentItem: Row {
            spacing: 6
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "go-down"; size: 13; color: Theme.onAccent }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: latest.text
                textFormat: Text.PlainText
                font.family: Fonts.system
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.onAccent
            }
        }
        background: Rectangle { radius: height / 2; color: Theme.accent; opacity: latest.hovered ? 0.9 : 1 }
        onClicked: {
            follow.followAgain()
            list.scrollTo(list.count - 1, ListView.End, 200)
        }
        FocusRing { controlRadius: latest.height / 2 }
    }

    // The reveal: 60 ms after a line is asked for, it is scrolled to the middle.
    Timer {
        id: reveal
        interval: 60
        onTriggered: {
            const row = root.view.lines.rowOfLine(root.view.lineToShow)
            if (row >= 0) {
                follow.stopFollowing(list.contentY)
                list.scrollTo(row, ListView.Center, 250, root.view.lineToShow)
            }
            root.view.lineShown()
        }
    }
    Connections {
        target: root.view
        function onLineToShowChanged() {
            if (root.view.lineToShow.length > 0)
                reveal.restart()
        }
    }
    Component.onCompleted: if (view.lineToShow.length > 0) reveal.restart()

    // The context menu of a line, by its id: made the first time a line asks for it, then kept.
    property KitMenu lineMenu: null
    function openLineMenu(id, at) {
        if (!lineMenu)
            lineMenu = lineMenuComponent.createObject(root)
        lineMenu.openFor(id, at)
    }
    Component {
        id: lineMenuComponent
        KitMenu {
            id: menu
            objectName: "lineMenu"
            property string lineId
            readonly property int row: root.view.lines.rowOfLine(lineId)
            function openFor(id, at) {
                lineId = id
                const local = root.mapFromItem(null, at)
                popup(root, local.x, local.y)
            }
            KitMenuItem {
                objectName: "menuBookmark"
                text: menu.visible ? root.view.lines.bookmarkMenuText(menu.row) : ""
                onTriggered: root.view.lines.toggleBookmark(root.view.lines.rowOfLine(menu.lineId))
            }
            KitMenuSeparator {}
            KitMenuItem {
                objectName: "menuCopyTranslation"
                //: Context menu item of a transcript line
                text: qsTr("Copy Translation")
                enabled: menu.visible && root.view.lines.canCopyTranslation(menu.row)
                onTriggered: root.view.lines.copyTranslation(root.view.lines.rowOfLine(menu.lineId))
            }
            KitMenuItem {
                objectName: "menuCopyOriginal"
                //: Context menu item of a transcript line
                text: qsTr("Copy Original")
                onTriggered: root.view.lines.copyOriginal(root.view.lines.rowOfLine(menu.lineId))
            }
        }
    }

    // The speaker-naming popover, by line id: placed beside the name it was opened from (on its
    // left where the right has no room; the popup's margins keep it inside the window), it stays
    // when that row scrolls away and closes, applying nothing, when its line leaves. Made the first
    // time a name is clicked, then kept: a meeting where nobody is named never makes it.
    property SpeakerNamingPopover namingPopover: null
    function openNaming(id, anchor) {
        if (root.view.lines.rowOfLine(id) < 0)
            return
        if (!namingPopover)
            namingPopover = namingComponent.createObject(root)
        namingPopover.openFor(id, anchor)
    }
    Component {
        id: namingComponent
        SpeakerNamingPopover {
            id: popover
            objectName: "namingPopover"
            store: root.view.store
            voices: root.view.voices
            profiles: root.view.voiceProfiles
            settings: root.view.settings
            function openFor(id, anchor) {
                lineId = id
                const right = anchor.mapToItem(root, anchor.width + 8, 0)
                const left = anchor.mapToItem(root, -8 - width, 0)
                x = right.x + width <= root.width - margins || left.x < margins ? right.x : left.x
                y = right.y - 12
                open()
            }
        }
    }

    // The toast confirming the last speaker correction, over the bottom edge of the list.
    Loader {
        id: toastSlot
        objectName: "toastSlot"
        active: root.view.correctionToast !== null
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: Math.min(item ? item.implicitWidth : 0, parent.width - 40)
        sourceComponent: CorrectionToast { model: root.view.correctionToast }
    }
}
