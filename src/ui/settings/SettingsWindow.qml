import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Daloro.Kit
import Daloro.Ui
import Daloro.Voices
import Daloro.Account

// The settings window: a fixed 600 × 640 window of five tabs (Account, General, Meeting,
// Subtitles, Voices), each a settings page over the shared models. The pages are built once, with
// the window; the tab shown is the model's. While the settings cannot be saved, a line over the
// tabs says why.
ApplicationWindow {
    id: window
    required property SettingsWindowModel model

    //: Title of the settings window
    title: qsTr("Settings")
    // Fixed: the minimum is the maximum, so window managers offer no resize (and, with these flags,
    // no maximise).
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowCloseButtonHint
    width: 600
    height: 640
    minimumWidth: 600
    maximumWidth: 600
    minimumHeight: 640
    maximumHeight: 640
    color: Theme.windowBackground
    // Qt's tooltips (the style's) in the window's look, not the platform's.
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.primaryText
    palette.highlight: Theme.accent
    font.family: Fonts.rounded

    // The program's keys (Quit, Meeting History, …); none when not given.
    property ProgramKeys keys: null
    // The height of the window's lower part that the subtitle panel, kept above every window, stands
    // over (set by the program): the pages end above it, so that each scrolls its end into sight.
    property int panelCover: 0

    // A menu or dialog closed gives the keyboard back to the control that had it; a Return nothing
    // else takes presses the focused button; the control the keyboard comes to scrolls into sight.
    FocusReturn { target: window }
    PressOnReturn { target: window }
    FocusInSight { target: window }

    ProgramShortcuts { keys: window.keys }
    // Ctrl+W and Escape close the window, as desktop settings windows do. Escape is the window's only
    // when nothing in it takes the key first: a sheet, a question or a menu while it shows, a field
    // that cancels on Escape (a tooltip takes nothing).
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }
    EscapeCloses { target: window }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // While the settings file cannot be written (a full disk): why, over whichever page shows.
        ProblemLine {
            objectName: "settingsUnsaved"
            text: window.model.unsavedNote
            // As wide as its text (centred over the tabs), wrapping only past the window's width.
            Layout.fillWidth: false
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: window.width - 32
            Layout.topMargin: 10
        }

        TabBar {
            id: tabs
            objectName: "settingsTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            spacing: 2
            currentIndex: window.model.tab
            background: Item {}

            SettingsTab {
                objectName: "tabAccount"
                //: A tab of the settings window
                text: qsTr("Account")
                symbol: "account"
                onClicked: window.model.tab = SettingsWindowModel.Account
            }
            SettingsTab {
                objectName: "tabGeneral"
                //: A tab of the settings window
                text: qsTr("General")
                symbol: "general"
                onClicked: window.model.tab = SettingsWindowModel.General
            }
            SettingsTab {
                objectName: "tabMeeting"
                //: A tab of the settings window
                text: qsTr("Meeting")
                symbol: "meeting"
                onClicked: window.model.tab = SettingsWindowModel.Meeting
            }
            SettingsTab {
                objectName: "tabSubtitles"
                //: A tab of the settings window
                text: qsTr("Subtitles")
                symbol: "subtitles"
                onClicked: window.model.tab = SettingsWindowModel.Subtitles
            }
            SettingsTab {
                objectName: "tabVoices"
                //: A tab of the settings window
                text: qsTr("Voices")
                symbol: "voices"
                onClicked: window.model.tab = SettingsWindowModel.Voices
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        StackLayout {
            id: pages
            objectName: "settingsPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.bottomMargin: window.panelCover
            currentIndex: window.model.tab

            // The account page: it loads the plan each time its tab shows.
            Item {
                id: accountPageSlot
                objectName: "accountPageSlot"
                AccountPage {
                    objectName: "accountPage"
                    anchors.fill: parent
                    page: window.model.accountPage
                }
            }
            GeneralSettings {
                objectName: "generalPage"
                model: window.model.general
                settings: window.model.settings
            }
            MeetingSettings {
                objectName: "meetingPage"
                model: window.model.meeting
                settings: window.model.settings
            }
            SubtitleSettings {
                objectName: "subtitlesPage"
                windowModel: window.model
                settings: window.model.settings
            }
            // The saved voices: consent, the people, their clips. Without saved voices only the
            // page's title shows.
            Item {
                id: voicesPageSlot
                objectName: "voicesPageSlot"
                Loader {
                    anchors.fill: parent
                    sourceComponent: window.model.voices ? voicesPage : voicesTitle
                }
                Component {
                    id: voicesPage
                    VoiceSettings { page: window.model.voices }
                }
                Component {
                    id: voicesTitle
                    SettingsPage {
                        scrolls: false
                        //: Title of the Voices settings page
                        title: qsTr("Voices")
                    }
                }
            }
        }
    }

    // A tab: its symbol over its label, tinted while shown.
    component SettingsTab: TabButton {
        id: tab
        property string symbol
        implicitWidth: Math.max(64, tabLabel.implicitWidth + 16)
        implicitHeight: 50
        padding: 4
        contentItem: Column {
            spacing: 3
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: tab.symbol
                size: 20
                color: tab.checked ? Theme.accent : Theme.secondaryText
            }
            Text {
                id: tabLabel
                anchors.horizontalCenter: parent.horizontalCenter
                text: tab.text
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 11
                font.weight: tab.checked ? Font.DemiBold : Font.Normal
                color: tab.checked ? Theme.accent : Theme.secondaryText
            }
        }
        background: Rectangle {
            radius: 8
            color: Theme.primaryText
            opacity: tab.checked ? 0.07 : (tab.hovered ? 0.04 : 0)
        }
        FocusRing { controlRadius: 8 }
    }
}
