import QtQuick
import Daloro.Ui

// The program's keys in a window other than the transcript window, whose menus carry them: Quit,
// Settings…, Meeting History, and listening, the subtitles and catch-up (ProgramKeys). A focused
// text field keeps its own editing keys (Ctrl+Y is its Redo), and a modal question of the window
// keeps every key. None while the window is given no keys.
Item {
    id: root
    property ProgramKeys keys: null
    visible: false

    Shortcut {
        sequence: "Ctrl+Q"
        enabled: root.keys !== null
        onActivated: root.keys.quit()
    }
    Shortcut {
        sequence: root.keys ? root.keys.settingsShortcut : ""
        enabled: root.keys !== null
        onActivated: root.keys.openSettings()
    }
    Shortcut {
        sequence: root.keys ? root.keys.historyShortcut : ""
        enabled: root.keys !== null
        onActivated: root.keys.openHistory()
    }
    Shortcut {
        sequence: "Ctrl+Alt+T"
        enabled: root.keys !== null && root.keys.canToggleListening
        onActivated: root.keys.toggleListening()
    }
    Shortcut {
        sequence: "Ctrl+Alt+S"
        enabled: root.keys !== null
        onActivated: root.keys.toggleSubtitles()
    }
    Shortcut {
        sequence: "Ctrl+Alt+C"
        enabled: root.keys !== null && root.keys.canCatchUp
        onActivated: root.keys.toggleCatchUp()
    }
}
