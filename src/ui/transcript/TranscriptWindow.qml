import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Controls
import Daloro.Kit
import Daloro.Ui
import Daloro.History

// The transcript window, the application's main window: the meeting sidebar beside a detail column
// that holds the toolbar, the session banner and either a saved meeting or the live meeting. The
// first-run setup sheet covers the content (never the menu bar) while its presenter says so.
//
// The places other views fill are named slots: `menuBar` (the window's menus), `toolbarSlot` (over
// the detail column), `sidebarSlot` (MeetingSidebar), `savedMeetingSlot` (SavedMeetingView of the
// selected meeting, made anew per meeting id), the live pane's `titleHeaderSlot`, `tabPickerSlot`,
// `summarySlot`, `composerSlot` and `statusBarSlot`, the list's `toastSlot` (CorrectionToast), the
// naming popover's `namingContent` and the sheet's `setupViewSlot` (SetupView).
ApplicationWindow {
    id: root
    required property TranscriptViewModel view
    // The application model: its commands and the texts of its controls.
    required property QtObject app

    title: view.windowTitle
    width: 1320
    height: 720
    minimumWidth: 640
    minimumHeight: 400
    color: Theme.windowBackground
    // Qt's tooltips (the style's) in the window's look, not the platform's.
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.primaryText

    // What a notice of the program's own (the update notice) never covers where it has to stand
    // over the window: the menus, the toolbar, the banner with its buttons, the live meeting's tabs
    // and filter bar, and the setup sheet while they show (the field being typed in is kept clear in
    // any window).
    readonly property list<Item> keepClear: [menuBar, toolbarSlot, banner, livePane.tabPicker, livePane.filterBar,
                                              setupSheet.card].filter(part => part !== null)

    // A menu or dialog closed gives the keyboard back to the control that had it; a Return nothing
    // else takes presses the focused button; the control the keyboard comes to scrolls into sight.
    FocusReturn { target: root }
    PressOnReturn { target: root }
    FocusInSight { target: root }

    // The window's menu bar: the transcript controls set it (a MenuBar with the Session and Help
    // menus and the account's items). The setup sheet never covers it.
    // One Action per command, shared by the menu bar and the toolbar's menu (a shortcut bound twice
    // would fire neither); none, with no menu bar and no toolbar, when the view has no controls.
    readonly property ControlActions actions: view.controls ? actionsComponent.createObject(root) : null
    menuBar: actions ? menuBarComponent.createObject(root) : null
    Component {
        id: actionsComponent
        ControlActions {
            controls: root.view.controls
            // Ctrl+N is the sidebar's where the window has one (see sidebarNewMeeting).
            ownsNewMeetingKey: root.view.history === null
            onNewMeetingRequested: root.view.startNewMeeting()
            onAboutRequested: {
                if (!root.aboutDialog)
                    root.aboutDialog = Qt.createComponent("About.qml")
                                         .createObject(root.contentItem, { controls: root.view.controls })
                root.aboutDialog.open()
            }
        }
    }
    Component {
        id: menuBarComponent
        TranscriptMenuBar {
            objectName: "menuBar"
            actions: root.actions
            controls: root.view.controls
        }
    }
    // "About Tovi?" (About), made when first asked for, then kept.
    property var aboutDialog: null

    // The two columns: the meeting history, as wide as the person drags it between its least and
    // greatest width (kept while the program runs), beside the detail column. The sidebar gives
    // way to keep the detail column its least width, and folds away while the window leaves no
    // room for both at their least.
    SplitView {
        id: content
        objectName: "transcriptContent"
        anchors.fill: parent
        orientation: Qt.Horizontal
        // Under the setup sheet nothing behind it takes a click, a key or the focus.
        enabled: !root.view.setupSheet.shown
        handle: SplitHandle {}

        readonly property real detailMinimum: 640
        readonly property real handleWidth: 1
        // The sidebar's greatest width in this window: its own, or what the detail column leaves.
        readonly property real sidebarRoom: Math.min(root.view.sidebarWidthMaximum,
                                                     width - detailMinimum - handleWidth)

        // The meeting history beside the meeting: MeetingSidebar, with the window's New Meeting.
        Loader {
            id: sidebarSlot
            objectName: "sidebarSlot"
            visible: item !== null
            active: root.view.history !== null
                    && content.sidebarRoom >= root.view.sidebarWidthMinimum
            SplitView.minimumWidth: item ? root.view.sidebarWidthMinimum : 0
            SplitView.maximumWidth: item ? content.sidebarRoom : 0
            SplitView.preferredWidth: item ? Math.min(root.view.sidebarWidth, content.sidebarRoom) : 0
            // The width the person drags it to is the view's, for this and the next windows.
            onWidthChanged: if (content.resizing && item) root.view.sidebarWidth = width
            sourceComponent: MeetingSidebar {
                sidebar: root.view.history.sidebar
                newMeeting: sidebarNewMeeting
            }
        }

        Item {
            id: detail
            objectName: "detailColumn"
            SplitView.fillWidth: true
            SplitView.minimumWidth: content.detailMinimum
            onWidthChanged: root.view.setDetailWidth(width)
            Component.onCompleted: root.view.setDetailWidth(width)

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // The toolbar of the transcript controls (brand, session controls, source toggles,
                // subtitles, meeting menu); compact while view.compactBar.
                Loader {
                    id: toolbarSlot
                    objectName: "toolbarSlot"
                    Layout.fillWidth: true
                    sourceComponent: root.actions ? toolbarComponent : null
                    Component {
                        id: toolbarComponent
                        SessionToolbar {
                            controls: root.view.controls
                            actions: root.actions
                            compact: root.view.compactBar
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.separator
                    visible: toolbarSlot.item !== null
                }

                TranscriptBanner {
                    id: banner
                    Layout.fillWidth: true
                    banner: root.view.banner
                }

                // The selected saved meeting: SavedMeetingView, made anew for each meeting id.
                Loader {
                    id: savedMeetingSlot
                    objectName: "savedMeetingSlot"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: item !== null
                    sourceComponent: null
                    // Made anew for each page: another meeting starts from fresh view state.
                    function showPage() {
                        const history = root.view.history
                        sourceComponent = null
                        if (history && history.savedPage)
                            setSource("SavedMeetingView.qml", { page: history.savedPage })
                        else
                            source = ""
                    }
                    Component.onCompleted: showPage()
                    Connections {
                        target: root.view.history
                        function onSavedPageChanged() { savedMeetingSlot.showPage() }
                    }
                }

                LiveMeetingPane {
                    id: livePane
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: savedMeetingSlot.item === null
                    view: root.view
                    app: root.app
                }
            }
        }
    }

    SetupSheetHost {
        id: setupSheet
        anchors.fill: parent
        presenter: root.view.setupSheet
    }

    // The sidebar's New Meeting: its "+" and Ctrl+N, by the sidebar's rule (an empty meeting on
    // screen is new already; one behind a saved meeting is not), also while the sidebar is folded
    // away. The toolbar's menu item follows its own rule and, beside this, carries no key: Ctrl+N
    // bound twice would fire neither.
    Action {
        id: sidebarNewMeeting
        shortcut: root.view.history ? "Ctrl+N" : ""
        enabled: root.view.history !== null && root.view.history.sidebar.canStartNewMeeting
        onTriggered: root.view.startNewMeeting()
    }

    // The two questions the window can put, each made (its type loaded too) when its question comes
    // and let go once its dialog has closed. They are loaded by name rather than from an inline
    // component, so that a window that never asks loads no dialog types at all. The loaders fill the
    // content, as the dialogs' parent did, so each comes up in the same place.
    component DialogSlot: Loader {
        // The question stands; `file` is made with `properties` when it comes.
        property bool wanted: false
        property string file
        property var properties
        readonly property bool shown: item !== null && item.visible
        anchors.fill: parent
        function make() {
            if (wanted && item === null)
                setSource(file, properties)
        }
        onWantedChanged: make()
        Component.onCompleted: make()
        // Let go on the next turn: not from within the dialog's own closing.
        onShownChanged: Qt.callLater(() => { if (!shown && !wanted) source = "" })
    }
    DialogSlot {
        id: newMeetingDialog
        objectName: "newMeetingSlot"
        wanted: root.view.confirmingNewMeeting
        file: "NewMeetingDialog.qml"
        properties: ({ view: root.view })
    }
    DialogSlot {
        id: installOfferDialog
        objectName: "installOfferSlot"
        wanted: root.view.installOffer.shown
        file: "InstallOfferDialog.qml"
        properties: ({ offer: root.view.installOffer })
    }

    // Return starts listening while the checklist offers it, and only then: not while a text field
    // has the focus (a search's Return is the field's), nor under a dialog or the setup sheet.
    readonly property bool textInputFocused: activeFocusItem !== null && activeFocusItem.cursorPosition !== undefined
                                             && activeFocusItem.readOnly !== true
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: livePane.visible && livePane.transcriptList.readinessShown && root.view.readiness.canStart
                 && !root.textInputFocused && !root.view.setupSheet.shown && !newMeetingDialog.shown
                 && !installOfferDialog.shown
        onActivated: root.view.readiness.start()
    }
}
