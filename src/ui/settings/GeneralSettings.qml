import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The General page: the language pair and its translation pack, the audio sources and the
// auto-stop, on-device only, the enhanced translation and the meeting history. Each control shows
// its setting by a binding and writes it only when the user changes it.
SettingsPage {
    id: page
    required property GeneralSettingsModel model
    // The shared AppSettings.
    required property QtObject settings

    //: Title of the General settings page
    title: qsTr("General")
    //: Subtitle of the General settings page
    subtitle: qsTr("Languages, audio, translation and history.")

    SettingsCard {
        objectName: "languagesCard"
        //: Card title on the General settings page
        title: qsTr("Languages")
        footer: page.model.languagesFooter
        enabled: !page.model.locked

        SettingsRow {
            id: sourceRow
            //: A row of the Languages card: the language the meeting is held in
            title: qsTr("Spoken in the meeting")
            SettingsMenu {
                objectName: "sourceMenu"
                choices: page.model.languageChoices
                value: page.model.sourceLanguage
                accessibleName: sourceRow.title
                onChosen: (value) => page.model.chooseSource(value)
            }
        }
        SettingsRow {
            id: targetRow
            //: A row of the Languages card: the language lines are translated into
            title: qsTr("Translate into")
            controlSpacing: 6
            RowIconButton {
                objectName: "swapButton"
                symbol: "swap-vertical"
                //: Tooltip of the button that swaps the meeting and translation languages
                help: qsTr("Swap languages")
                onClicked: page.model.swapLanguages()
            }
            SettingsMenu {
                objectName: "targetMenu"
                choices: page.model.languageChoices
                value: page.model.targetLanguage
                accessibleName: targetRow.title
                onChosen: (value) => page.model.chooseTarget(value)
            }
        }
        SettingsRow {
            objectName: "packRow"
            title: page.model.packTitle
            Text {
                objectName: "packStatus"
                text: page.model.packStatusText
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                color: page.model.packState === GeneralSettingsModel.Installed ? Theme.green : Theme.secondaryText
            }
            OutlinedButton {
                objectName: "downloadButton"
                visible: page.model.canDownload
                buttonHeight: 26
                font.pixelSize: 13
                //: Downloads the translation pack of the language pair
                text: qsTr("Download")
                onClicked: page.model.download()
            }
        }
    }

    SettingsCard {
        objectName: "audioCard"
        //: Card title on the General settings page
        title: qsTr("Audio")
        //: Footnote of the Audio card
        footer: qsTr("Meeting audio captures what this computer plays (Zoom, Meet, Teams…). Turn the microphone on for in-person meetings; with both on, your own lines are labeled Me.")
        enabled: !page.model.locked

        SettingsToggle {
            objectName: "captureMeetingToggle"
            //: A switch of the Audio card: record what this computer plays
            title: qsTr("Meeting audio")
            checked: page.settings.captureMeeting
            onToggled: (on) => page.settings.captureMeeting = on
        }
        SettingsToggle {
            objectName: "captureMicToggle"
            //: A switch of the Audio card: record the microphone
            title: qsTr("Microphone")
            checked: page.settings.captureMic
            onToggled: (on) => page.settings.captureMic = on
        }
        SettingsRow {
            id: autoStopRow
            //: A row of the Audio card
            title: qsTr("Stop listening after")
            //: Caption of "Stop listening after"
            caption: qsTr("Ends a meeting you forgot to stop, so it doesn't use up meeting time. The transcript is kept.")
            SettingsMenu {
                objectName: "autoStopMenu"
                choices: page.model.autoStopChoices
                value: page.settings.autoStopMinutes
                accessibleName: autoStopRow.title
                onChosen: (value) => page.settings.autoStopMinutes = value
            }
        }
    }

    SettingsCard {
        objectName: "privacyCard"
        //: Card title on the General settings page
        title: qsTr("Privacy")
        //: Footnote of the Privacy card
        footer: qsTr("Speech recognition still runs on Soniox, so meeting audio, your glossary and meeting notes are still sent there.")

        SettingsToggle {
            objectName: "onDeviceOnlyToggle"
            //: A switch of the Privacy card
            title: qsTr("On-device translation only")
            //: Caption of "On-device translation only"
            caption: qsTr("Translations are made on this computer, and no meeting text is sent to our servers or AI. Enhanced translation, nuance notes, “Asked you” alerts, Tovi? catch-up, summaries and replies are off; lines that mention your name are still highlighted.")
            checked: page.settings.onDeviceOnly
            onToggled: (on) => page.settings.onDeviceOnly = on
        }
    }

    SettingsCard {
        objectName: "enhancedCard"
        //: Card title on the General settings page
        title: qsTr("Enhanced Translation")
        //: Footnote of the Enhanced Translation card
        footer: qsTr("Each finished sentence is translated again with the recent conversation, your glossary and meeting notes, after the instant on-device translation.")
        enabled: !page.settings.onDeviceOnly

        SettingsToggle {
            objectName: "nuanceToggle"
            //: A switch of the Enhanced Translation card
            title: qsTr("Add nuance notes")
            caption: page.model.nuanceCaption
            checked: page.settings.explainSubtext
            onToggled: (on) => page.settings.explainSubtext = on
        }
        SettingsRow {
            id: catchUpRow
            //: A row of the Enhanced Translation card: how far back the catch-up looks
            title: qsTr("Tovi? covers the last")
            caption: page.model.catchUpCaption
            SettingsMenu {
                objectName: "catchUpMenu"
                choices: page.model.catchUpChoices
                value: page.settings.catchUpMinutes
                accessibleName: catchUpRow.title
                onChosen: (value) => page.settings.catchUpMinutes = value
            }
        }
    }

    SettingsCard {
        objectName: "historyCard"
        //: Card title on the General settings page
        title: qsTr("Meeting History")
        footer: page.model.historyFooter

        SettingsToggle {
            objectName: "saveTranscriptsToggle"
            //: A switch of the Meeting History card
            title: qsTr("Save transcripts on this computer")
            checked: page.settings.saveTranscripts
            onToggled: (on) => page.settings.saveTranscripts = on
        }
        SettingsRow {
            id: keepRow
            //: A row of the Meeting History card: how long saved meetings are kept
            title: qsTr("Keep them for")
            enabled: page.settings.saveTranscripts
            SettingsMenu {
                objectName: "keepDaysMenu"
                choices: page.model.keepDaysChoices
                value: page.settings.keepTranscriptsDays
                accessibleName: keepRow.title
                onChosen: (value) => page.settings.keepTranscriptsDays = value
            }
        }
    }
}
