import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// One Action per command of the transcript window, shared by its menu bar and its toolbar's menu:
// a shortcut registered twice would be ambiguous and fire neither. Ctrl+Alt+T, S and C are also the
// program's global hot keys; while the program holds them the desktop hands their presses to the
// hot keys and not to the window, so each press runs its command once.
QtObject {
    id: root
    required property TranscriptControls controls
    // "New Meeting": the window decides (it may ask first).
    signal newMeetingRequested()
    // "About Tovi?".
    signal aboutRequested()

    readonly property Action listen: Action {
        text: root.controls.listeningMenuTitle
        shortcut: "Ctrl+Alt+T"
        enabled: root.controls.canToggleListening
        onTriggered: root.controls.toggleListening()
    }
    readonly property Action stop: Action {
        //: Menu item
        text: qsTr("Stop Listening")
        enabled: root.controls.canStop
        onTriggered: root.controls.stop()
    }
    readonly property Action subtitles: Action {
        text: root.controls.subtitlesMenuTitle
        shortcut: "Ctrl+Alt+S"
        onTriggered: root.controls.toggleSubtitles()
    }
    readonly property Action catchUp: Action {
        //: Menu item: a summary of the last minutes on the subtitles
        text: qsTr("Catch Up")
        shortcut: "Ctrl+Alt+C"
        enabled: root.controls.canCatchUp
        onTriggered: root.controls.toggleCatchUp()
    }
    readonly property Action summarize: Action {
        //: Menu item
        text: qsTr("Summarise Meeting")
        enabled: root.controls.canSummarize
        onTriggered: root.controls.summarize()
    }
    readonly property Action history: Action {
        //: Menu item that opens the list of saved meetings
        text: qsTr("Meeting History")
        shortcut: root.controls.historyShortcut
        onTriggered: root.controls.openHistory()
    }
    readonly property Action settings: Action {
        //: Menu item that opens the settings window
        text: qsTr("Settings…")
        shortcut: root.controls.settingsShortcut
        onTriggered: root.controls.openSettings()
    }
    readonly property Action signInOrOut: Action {
        text: root.controls.signedIn
              //: File menu item
              ? qsTr("Sign Out")
              //: File menu item
              : qsTr("Sign In…")
        onTriggered: root.controls.signInOrOut()
    }
    readonly property Action quit: Action {
        //: File menu item
        text: qsTr("Quit Tovi?")
        shortcut: "Ctrl+Q"
        onTriggered: root.controls.quit()
    }
    readonly property Action exportMarkdown: Action {
        text: root.controls.exportTitle(TranscriptControls.Markdown)
        enabled: root.controls.canExport && !root.controls.exporting
        onTriggered: root.controls.exportShown(TranscriptControls.Markdown)
    }
    readonly property Action exportPlainText: Action {
        text: root.controls.exportTitle(TranscriptControls.PlainText)
        enabled: root.controls.canExport && !root.controls.exporting
        onTriggered: root.controls.exportShown(TranscriptControls.PlainText)
    }
    // The meeting menu's New Meeting: live lines, and the session resting, listening or paused. It
    // carries Ctrl+N only while the key is its own: a window whose sidebar holds the key (by the
    // sidebar's rule) sets ownsNewMeetingKey false.
    property bool ownsNewMeetingKey: true
    readonly property Action newMeeting: Action {
        //: Meeting menu item
        text: qsTr("New Meeting")
        shortcut: root.ownsNewMeetingKey ? "Ctrl+N" : ""
        enabled: root.controls.canStartNewMeeting
        onTriggered: root.newMeetingRequested()
    }
    readonly property Action help: Action {
        //: Help menu item that opens the product's web page
        text: qsTr("Tovi? Help")
        onTriggered: root.controls.openHelp()
    }
    readonly property Action support: Action {
        //: Help menu item that writes a mail to support
        text: qsTr("Contact Support")
        onTriggered: root.controls.contactSupport()
    }
    readonly property Action privacy: Action {
        //: Help menu item
        text: qsTr("Privacy Policy")
        onTriggered: root.controls.openPrivacyPolicy()
    }
    readonly property Action terms: Action {
        //: Help menu item
        text: qsTr("Terms of Service")
        onTriggered: root.controls.openTerms()
    }
    readonly property Action updates: Action {
        //: Help menu item that asks the update feed for a newer version
        text: qsTr("Check for Updates…")
        enabled: root.controls.checksForUpdates
        onTriggered: root.controls.checkForUpdates()
    }
    readonly property Action about: Action {
        //: Help menu item
        text: qsTr("About Tovi?")
        onTriggered: root.aboutRequested()
    }
}
