import QtQuick
import QtQuick.Window
import Daloro.Kit
import Daloro.Ui

// The history window. It is a frame that can outlive its contents: what it shows (HistoryView) is
// made for each model it is given and let go when the model is taken away, so that a window kept
// across a close (its graphics context, shaders and glyphs ready for the next opening) never shows
// anything of an earlier opening. Without a model it shows nothing.
Window {
    id: window
    // The model of this opening; null while the window is closed.
    property HistoryModel history: null
    // The view over `history`; null without one.
    readonly property alias view: frame.view

    title: qsTr("Meeting History")
    width: 860
    height: 560
    minimumWidth: 720
    minimumHeight: 440
    color: Theme.windowBackground
    // Qt's tooltips (the style's) in the window's look, not the platform's.
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.primaryText

    // The program's keys; none given, Ctrl+Y only brings the window to the front.
    property ProgramKeys keys: null

    // A menu or dialog closed gives the keyboard back to the control that had it; a Return nothing
    // else takes presses the focused button; the control the keyboard comes to scrolls into sight.
    FocusReturn { target: window }
    PressOnReturn { target: window }
    FocusInSight { target: window }

    ProgramShortcuts { keys: window.keys }
    Shortcut {
        sequence: "Ctrl+Y"
        enabled: window.keys === null
        onActivated: window.raise()
    }
    // Ctrl+W closes the window, as the window manager's close does, and so does an Escape that
    // nothing in it takes (a menu, the Delete All question).
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }
    EscapeCloses { target: window }

    onHistoryChanged: frame.remake()
    Component.onCompleted: frame.remake()

    QtObject {
        id: frame
        property Item view: null

        // The old view goes at once from the screen and, with the menus and dialogs it made, from
        // memory after the current event; the new one is made over the model, which it keeps.
        // A model given at the window's making may report itself both changed and complete.
        function remake() {
            if (view && view.history === window.history)
                return
            if (view) {
                view.visible = false
                view.parent = null
                view.destroy()
                view = null
            }
            if (window.history)
                view = viewComponent.createObject(window.contentItem, {history: window.history})
        }
    }

    Component {
        id: viewComponent
        HistoryView {
            anchors.fill: parent
            focus: true
        }
    }
}
