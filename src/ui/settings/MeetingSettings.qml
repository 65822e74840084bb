import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The Meeting page: the meeting notes, the glossary and the user's profile. Every field writes its
// setting as it is typed; the profile reaches the account through the profile sync, and a failed
// upload shows as the "You" card's footnote.
SettingsPage {
    id: page
    required property MeetingSettingsModel model
    // The shared AppSettings.
    required property QtObject settings

    //: Title of the Meeting settings page
    title: qsTr("Meeting")
    //: Subtitle of the Meeting settings page
    subtitle: qsTr("Context that makes translations and replies fit your meetings.")

    SettingsCard {
        objectName: "notesCard"
        //: Card title on the Meeting settings page
        title: qsTr("About This Meeting")
        //: Footnote of the "About This Meeting" card
        footer: qsTr("Topic, participants, project names. Sent to Soniox as context, and to our AI for translations, summaries and replies.")

        SettingsBlock {
            SettingsTextArea {
                id: notesField
                objectName: "meetingNotes"
                padding: 0
                Layout.fillWidth: true
                Layout.minimumHeight: 72
                //: Accessible name of the meeting notes editor
                Accessible.name: qsTr("About This Meeting")
                background: Item {}
                stored: page.settings.meetingNotes
                onEdited: (text) => page.settings.meetingNotes = text
            }
            SettingsCaption {
                objectName: "notesLimitNote"
                Layout.fillWidth: true
                visible: notesField.length >= page.model.notesLimit
                text: page.model.notesLimitNote
            }
            SettingsCaption {
                objectName: "notesRefused"
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.model.notesRefusedNote
                color: Theme.red
            }
        }
    }

    SettingsCard {
        objectName: "glossaryCard"
        //: Card title on the Meeting settings page
        title: qsTr("Glossary")
        footer: page.model.glossaryFooter

        SettingsBlock {
            GlossaryEditor {
                Layout.fillWidth: true
                glossary: page.model.glossary
            }
        }
    }

    SettingsCard {
        objectName: "youCard"
        //: Card title on the Meeting settings page: the user's profile
        title: qsTr("You")
        footer: page.model.youFooter
        footerColor: page.model.youFooterIsError ? Theme.red : Theme.secondaryText

        SettingsRow {
            id: nameRow
            //: A row of the "You" card
            title: qsTr("Your name")
            //: Caption of "Your name"
            caption: nameField.length >= page.model.profileFieldLimit
                     ? page.model.profileLimitNote
                     : qsTr("Lines that ask you something or mention you are highlighted.")
            SettingsTextField {
                id: nameField
                objectName: "nameField"
                Layout.preferredWidth: 190
                //: Placeholder of the name field
                placeholderText: qsTr("Your name")
                maximumLength: page.model.profileFieldLimit
                Accessible.name: nameRow.title
                text: page.settings.displayName
                onTextEdited: page.settings.displayName = text
            }
        }
        SettingsRow {
            id: namesRow
            //: A row of the "You" card: other spellings of the user's name
            title: qsTr("Other ways people say it")
            caption: namesField.length >= page.model.profileFieldLimit ? page.model.profileLimitNote
                                                                        : page.model.namesCaption
            SettingsTextField {
                id: namesField
                objectName: "namesField"
                Layout.preferredWidth: 190
                placeholderText: page.model.namesPlaceholder
                maximumLength: page.model.profileFieldLimit
                Accessible.name: namesRow.title
                text: page.settings.userNames
                onTextEdited: page.settings.userNames = text
            }
        }
        SettingsRow {
            id: useRow
            //: A row of the "You" card
            title: qsTr("Main use")
            SettingsMenu {
                objectName: "useCaseMenu"
                choices: page.model.useCaseChoices
                value: page.settings.useCase
                accessibleName: useRow.title
                onChosen: (value) => page.settings.useCase = value
            }
        }
        SettingsRow {
            id: fieldRow
            objectName: "workFieldRow"
            visible: page.model.showsWorkField
            //: A row of the "You" card, shown for work use: the user's field of work
            title: qsTr("Field")
            SettingsMenu {
                objectName: "workFieldMenu"
                choices: page.model.workFieldChoices
                value: page.settings.workField
                accessibleName: fieldRow.title
                onChosen: (value) => page.settings.workField = value
            }
        }
        SettingsRow {
            id: regionRow
            //: A row of the "You" card
            title: qsTr("Country or region")
            //: Caption of "Country or region"
            caption: qsTr("Sets the currency of prices.")
            SettingsMenu {
                objectName: "regionMenu"
                choices: page.model.regionChoices
                value: page.settings.region
                accessibleName: regionRow.title
                onChosen: (value) => page.settings.region = value
            }
        }
        SettingsToggle {
            objectName: "alertSoundToggle"
            //: A switch of the "You" card
            title: qsTr("Play a sound when you're addressed")
            checked: page.settings.alertSound
            onToggled: (on) => page.settings.alertSound = on
        }
        SettingsToggle {
            objectName: "suggestRepliesToggle"
            //: A switch of the "You" card
            title: qsTr("Suggest replies when you're asked something")
            enabled: page.model.repliesEnabled
            checked: page.settings.suggestReplies
            onToggled: (on) => page.settings.suggestReplies = on
        }
        SettingsBlock {
            objectName: "aboutBlock"
            enabled: page.model.aboutEnabled
            Text {
                //: The label of the "About you" field
                text: qsTr("About you")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            // One to three lines; longer text scrolls inside.
            ScrollView {
                id: aboutScroll
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(aboutField.implicitHeight, aboutField.lineHeight * 3 + aboutField.topPadding + aboutField.bottomPadding)
                SettingsTextArea {
                    id: aboutField
                    objectName: "aboutField"
                    readonly property real lineHeight: Math.ceil(fontMetrics.lineSpacing)
                    padding: 6
                    //: Placeholder of the "About you" field
                    placeholderText: qsTr("Engineering manager on the platform team")
                    //: Accessible name of the "About you" field
                    Accessible.name: qsTr("About you")
                    stored: page.settings.aboutYou
                    onEdited: (text) => page.settings.aboutYou = text
                    opacity: enabled ? 1 : 0.5
                    background: Rectangle {
                        radius: 6
                        color: Theme.textBackground
                        border.width: aboutField.activeFocus ? 2 : 1
                        border.color: aboutField.activeFocus ? Theme.accent : Theme.separator
                    }
                    FontMetrics {
                        id: fontMetrics
                        font: aboutField.font
                    }
                }
            }
            SettingsCaption {
                objectName: "aboutCaption"
                Layout.fillWidth: true
                text: aboutField.length >= page.model.profileFieldLimit ? page.model.profileLimitNote
                                                                        : page.model.aboutCaption
            }
        }
    }
}
