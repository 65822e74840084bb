import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The first-run setup sheet's content: the step on screen, its navigation row and the progress
// dots. 500 px wide; as tall as the step, scrolling when the host gives it less. The sheet cannot
// be dismissed: Escape does nothing, and Return presses the step's forward button when it is
// enabled, never "Back", "Not Now" or a link.
FocusScope {
    id: root
    required property SetupModel setup

    implicitWidth: 500
    implicitHeight: content.implicitHeight + 2 * padding
    readonly property int padding: 28

    Component.onCompleted: {
        setup.start()
        forceActiveFocus()
        focusName()
    }
    // The about step's name field takes the keyboard as the step comes on screen while the sheet has
    // it: as the sheet opens, and back from the next step. A sheet made before its window has the
    // keyboard (the window that opens as a sign-in ends) holds the focus of its window but not the
    // keyboard: when the keyboard comes to the window it reaches the sheet itself, with nothing in
    // it focused, and goes on to the field from there.
    onActiveFocusChanged: if (activeFocus && Window.activeFocusItem === root) focusName()
    function focusName() {
        if (activeFocus && aboutLoader.item)
            aboutLoader.item.nameField.forceActiveFocus()
    }

    // The value of the language menus' item at `index`; none outside the list.
    function languageValue(index) {
        const language = setup.languages[index]
        return language ? language.value : ""
    }

    // The forward button of the step on screen. Only that step is made: the others are made when
    // they come on screen and let go when they leave it (their fields show the model's values).
    function defaultButton() {
        switch (setup.step) {
        case SetupModel.About: return aboutLoader.item ? aboutLoader.item.forward : null
        case SetupModel.Use: return useLoader.item ? useLoader.item.forward : null
        case SetupModel.Languages: return languagesLoader.item ? languagesLoader.item.forward : null
        case SetupModel.Voices: return voicesLoader.item ? voicesLoader.item.forward : null
        case SetupModel.Audio: return audioLoader.item ? audioLoader.item.forward : null
        }
        return null
    }
    function pressDefault() {
        const button = defaultButton()
        if (button && button.enabled)
            button.clicked()
    }
    Keys.onReturnPressed: pressDefault()
    Keys.onEnterPressed: pressDefault()
    Keys.onEscapePressed: (event) => { event.accepted = true }

    // Buttons that Return must not press even when they hold the focus.
    component SideButton: OutlinedButton {
        buttonHeight: 34
        Keys.onReturnPressed: root.pressDefault()
        Keys.onEnterPressed: root.pressDefault()
    }
    component ForwardButton: AccentButton {
        buttonHeight: 34
        leftPadding: 18
        rightPadding: 18
    }
    component StepHeader: RowLayout {
        property string symbol
        property string title
        spacing: 12
        // Beside the title's first line: a title that wraps keeps it at the top, and a row laid out
        // before the title's width settled cannot leave it centred on a stale height.
        Symbol { Layout.alignment: Qt.AlignTop; name: parent.symbol; size: 28; color: Theme.accent }
        Text {
            Layout.fillWidth: true
            text: parent.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 22
            font.bold: true
            color: Theme.primaryText
        }
    }
    component Intro: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.primaryText
    }
    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 11
        color: Theme.secondaryText
    }
    component Card: Item {
        default property alias content: column.data
        property alias spacing: column.spacing
        property int alignment: Qt.AlignLeft
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 28
        CardBackground { anchors.fill: parent; cornerRadius: 12 }
        ColumnLayout {
            id: column
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 12
        }
    }
    component Label: Text {
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.primaryText
    }
    component Field: TextField {
        Layout.fillWidth: true
        implicitHeight: 30
        font.family: Fonts.rounded
        font.pixelSize: 13
        color: Theme.primaryText
        placeholderTextColor: Theme.tertiaryText
        selectByMouse: true
        background: Rectangle {
            radius: 6
            color: Theme.textBackground
            border.width: parent.activeFocus ? 2 : 1
            border.color: parent.activeFocus ? Theme.accent : Theme.separator
        }
    }
    // A menu of {value, text} choices bound to a value.
    component Menu: SettingsMenu {
        implicitHeight: 30
        Layout.maximumWidth: 240
    }
    component MenuRow: RowLayout {
        property alias label: rowLabel.text
        Layout.fillWidth: true
        Label { id: rowLabel }
        Item { Layout.fillWidth: true }
    }
    component BackButton: SideButton {
        objectName: "backButton"
        text: qsTr("Back")
        // Laid out on the first step too, where it is hidden.
        opacity: root.setup.isFirstStep ? 0 : 1
        enabled: !root.setup.isFirstStep
        onClicked: root.setup.goBack()
    }
    component NavigationRow: RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        BackButton {}
        Item { Layout.fillWidth: true }
    }
    component Point: RowLayout {
        property string symbol
        property alias text: pointText.text
        Layout.fillWidth: true
        spacing: 10
        Symbol { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 20; name: parent.symbol; size: 18; color: Theme.secondaryText }
        Text {
            id: pointText
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.primaryText
        }
    }
    // In place of a row's controls while no sound server answers: nothing there could help, and the
    // note under the rows says what would.
    component Unavailable: Text {
        //: In place of a source's buttons in the setup: no sound server answers, so it cannot be captured (said under the rows)
        text: qsTr("Unavailable")
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.secondaryText
    }
    // The symbol, the two-line label and the trailing control, each centred on the row. Placed by
    // anchors, not a row layout: the label wraps to the width it is given, and a row layout that
    // measured it while the step was still narrow kept its children centred on that taller, stale
    // height once the row had shrunk, so the symbol and the control sat below the text.
    component PermissionRow: Item {
        id: permissionRow
        property string symbol
        property string title
        property string detail
        default property alias trailing: trailingSlot.data
        Layout.fillWidth: true
        implicitWidth: 36 + Math.max(rowTitle.implicitWidth, rowDetail.implicitWidth) + 12 + trailingSlot.implicitWidth
        implicitHeight: Math.max(24, rowLabel.implicitHeight, trailingSlot.implicitHeight)
        Symbol {
            objectName: "rowSymbol"
            x: (24 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            name: permissionRow.symbol
            size: 22
            color: Theme.accent
        }
        Column {
            id: rowLabel
            objectName: "rowLabel"
            anchors.left: parent.left
            anchors.leftMargin: 36
            anchors.right: trailingSlot.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                id: rowTitle
                objectName: "rowTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: permissionRow.title
            }
            Text {
                id: rowDetail
                objectName: "rowDetail"
                width: parent.width
                text: permissionRow.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }
        // A layout, so that the hidden controls of the other states take no room.
        RowLayout {
            id: trailingSlot
            objectName: "rowTrailing"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
        }
    }

    // The content scrolls below the top padding, the band the progress dots sit in: scrolled, it
    // is cut off under the band instead of passing beneath the dots. Unscrolled, it is where it
    // would be without the band.
    // Each step starts at its top, wherever the keyboard had scrolled the one before.
    Connections {
        target: root.setup
        function onStepChanged() { flick.contentY = 0 }
    }

    Flickable {
        id: flick
        objectName: "setupScroller"
        anchors.fill: parent
        anchors.topMargin: root.padding
        contentWidth: width
        contentHeight: content.implicitHeight + root.padding
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: content
            x: root.padding
            width: flick.width - 2 * root.padding
            spacing: 20

            // ---- about
            Loader {
                id: aboutLoader
                Layout.fillWidth: true
                active: root.setup.step === SetupModel.About
                visible: active
                onLoaded: root.focusName()
                sourceComponent: ColumnLayout {
                    objectName: "aboutStep"
                    readonly property Item forward: aboutContinue
                    readonly property Item nameField: nameInput
                    spacing: 16
                    StepHeader { symbol: "setup-about"; title: qsTr("What should we call you?") }
                    Intro { text: qsTr("Tovi? highlights the lines that mention you or ask you something, and can suggest what to say back.") }
                    Card {
                        spacing: 14
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label { text: qsTr("Your name") }
                            Field {
                                id: nameInput
                                objectName: "nameField"
                                placeholderText: qsTr("Your name")
                                //: Accessible name of the name field
                                Accessible.name: qsTr("Your name")
                                text: root.setup.displayName
                                onTextEdited: root.setup.editName(text)
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label { text: qsTr("Other ways people say it") }
                            Field {
                                objectName: "variantsField"
                                placeholderText: root.setup.variantsPlaceholder
                                //: Accessible name of the name-variants field
                                Accessible.name: qsTr("Other ways people say it")
                                text: root.setup.userNames
                                onTextEdited: root.setup.editVariants(text)
                            }
                            Caption { text: root.setup.variantsCaption }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label { text: qsTr("Your role (optional)") }
                            Field {
                                objectName: "roleField"
                                placeholderText: qsTr("Engineering manager on the platform team")
                                //: Accessible name of the role field
                                Accessible.name: qsTr("Your role (optional)")
                                text: root.setup.aboutYou
                                onTextEdited: root.setup.aboutYou = text
                            }
                            Caption { text: qsTr("Helps suggested replies fit you.") }
                        }
                    }
                    NavigationRow {
                        ForwardButton {
                            id: aboutContinue
                            objectName: "aboutContinue"
                            text: qsTr("Continue")
                            enabled: root.setup.canContinueAbout
                            onClicked: root.setup.advance()
                        }
                    }
                }
            }

            // ---- use
            Loader {
                id: useLoader
                Layout.fillWidth: true
                active: root.setup.step === SetupModel.Use
                visible: active
                sourceComponent: ColumnLayout {
                    objectName: "useStep"
                    readonly property Item forward: useContinue
                    spacing: 16
                    StepHeader { symbol: "setup-use"; title: qsTr("How will you use Tovi?") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Repeater {
                            model: root.setup.useCases
                            delegate: AbstractButton {
                                id: tile
                                required property var modelData
                                readonly property bool selected: root.setup.useCase === modelData.value
                                objectName: "useTile"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.fillHeight: true
                                implicitHeight: Math.max(104, tileColumn.implicitHeight + 24)
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modelData.text
                                Accessible.checked: selected
                                Keys.onReturnPressed: root.pressDefault()
                                Keys.onEnterPressed: root.pressDefault()
                                onClicked: root.setup.useCase = modelData.value
                                background: Item {
                                    CardBackground { anchors.fill: parent; cornerRadius: 12 }
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: 12
                                        color: "transparent"
                                        border.width: 2
                                        border.color: tile.selected ? Theme.accent : "transparent"
                                    }
                                }
                                FocusRing { controlRadius: 12 }
                                contentItem: Item {
                                    ColumnLayout {
                                        id: tileColumn
                                        x: 12
                                        y: 12
                                        width: tile.width - 24
                                        spacing: 6
                                        Symbol { name: tile.modelData.symbol; size: 22; color: Theme.accent }
                                        Text {
                                            Layout.fillWidth: true
                                            text: tile.modelData.text
                                            textFormat: Text.PlainText
                                            font.family: Fonts.rounded
                                            font.pixelSize: 13
                                            font.weight: Font.DemiBold
                                            color: Theme.primaryText
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: tile.modelData.detail
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.family: Fonts.rounded
                                            font.pixelSize: 11
                                            color: Theme.secondaryText
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Card {
                        MenuRow {
                            visible: root.setup.needsWorkField
                            label: qsTr("Field")
                            Menu {
                                objectName: "workFieldMenu"
                                //: Accessible name of the menu
                                Accessible.name: qsTr("Field")
                                choices: root.setup.workFields
                                value: root.setup.workField
                                onChosen: (value) => root.setup.workField = value
                            }
                        }
                        MenuRow {
                            label: qsTr("Country or region")
                            Menu {
                                objectName: "regionMenu"
                                //: Accessible name of the menu
                                Accessible.name: qsTr("Country or region")
                                choices: root.setup.regions
                                value: root.setup.region
                                onChosen: (value) => root.setup.region = value
                            }
                        }
                        MenuRow {
                            label: qsTr("How did you hear about Tovi?")
                            Menu {
                                objectName: "referralMenu"
                                //: Accessible name of the menu
                                Accessible.name: qsTr("How did you hear about Tovi?")
                                choices: root.setup.referralSources
                                value: root.setup.referralSource
                                onChosen: (value) => root.setup.referralSource = value
                            }
                        }
                    }
                    Caption { text: qsTr("Your country or region sets the currency of prices. This is kept with your account, so your other computers know it too.") }
                    TextEdit {
                        objectName: "saveError"
                        visible: root.setup.saveError.length > 0
                        Layout.fillWidth: true
                        text: root.setup.saveError
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: 11
                        color: Theme.red
                    }
                    NavigationRow {
                        BusyIndicator {
                            objectName: "savingIndicator"
                            visible: root.setup.saving
                            running: visible
                            implicitWidth: 18
                            implicitHeight: 18
                            padding: 0
                        }
                        ForwardButton {
                            id: useContinue
                            objectName: "useContinue"
                            text: root.setup.continueTitle
                            enabled: root.setup.canSaveProfile
                            onClicked: root.setup.saveAndAdvance()
                        }
                    }
                }
            }

            // ---- languages
            Loader {
                id: languagesLoader
                Layout.fillWidth: true
                active: root.setup.step === SetupModel.Languages
                visible: active
                sourceComponent: ColumnLayout {
                    objectName: "languagesStep"
                    readonly property Item forward: languagesContinue
                    spacing: 16
                    StepHeader { symbol: "setup-languages"; title: qsTr("Which languages?") }
                    Intro { text: qsTr("Tovi? listens for the meeting's language and shows it in yours. You can change them later in Settings.") }
                    Card {
                        MenuRow {
                            label: qsTr("Spoken in the meeting")
                            Menu {
                                objectName: "sourceLanguageMenu"
                                //: Accessible name of the menu
                                Accessible.name: qsTr("Spoken in the meeting")
                                choices: root.setup.languages
                                value: root.languageValue(root.setup.sourceLanguage)
                                onActivated: (index) => root.setup.sourceLanguage = index
                            }
                        }
                        MenuRow {
                            label: qsTr("Translate into")
                            Menu {
                                objectName: "targetLanguageMenu"
                                //: Accessible name of the menu
                                Accessible.name: qsTr("Translate into")
                                choices: root.setup.languages
                                value: root.languageValue(root.setup.targetLanguage)
                                onActivated: (index) => root.setup.targetLanguage = index
                            }
                        }
                    }
                    NavigationRow {
                        ForwardButton {
                            id: languagesContinue
                            objectName: "languagesContinue"
                            text: qsTr("Continue")
                            onClicked: root.setup.advance()
                        }
                    }
                }
            }

            // ---- voices
            Loader {
                id: voicesLoader
                Layout.fillWidth: true
                active: root.setup.step === SetupModel.Voices
                visible: active
                sourceComponent: ColumnLayout {
                    objectName: "voicesStep"
                    readonly property Item forward: recogniseVoices
                    spacing: 16
                    StepHeader { symbol: "setup-voices"; title: qsTr("Recognise people by their voice?") }
                    Intro { text: qsTr("When you name a speaker, Tovi? can save their voice and name them automatically in later meetings.") }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Point { symbol: "on-this-computer"; text: qsTr("Saved voices stay on this computer. They're never uploaded, not even to Tovi?") }
                        Point { symbol: "people"; text: qsTr("A voice print is personal data about the people in your meetings. Where the law requires it, tell them or ask for their consent first.") }
                        Point { symbol: "sliders"; text: qsTr("You can turn this off and delete saved voices at any time in Settings → Voices.") }
                    }
                    // Back, the link beside it, then the two answers, in one row where they fit (narrower
                    // buttons and gaps, so that the four fit the sheet's width in English); where they do
                    // not (a longer language), one under the other, each as wide as the sheet, a label
                    // wider than that cut short. Nothing runs past the sheet's edge.
                    GridLayout {
                        id: voicesNavigation
                        objectName: "voicesNavigation"
                        readonly property real oneRowWidth: voicesBack.implicitWidth + privacyLink.implicitWidth
                                                            + notNow.implicitWidth + recogniseVoices.implicitWidth
                                                            + 3 * columnSpacing
                        // Against the content's width, never the grid's own: a row of buttons that keep
                        // their widths makes the grid as wide as the row.
                        readonly property bool stacked: oneRowWidth > content.width
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        columns: stacked ? 1 : 5
                        columnSpacing: 4
                        rowSpacing: 8
                        BackButton {
                            id: voicesBack
                            // A hidden Back keeps its place in the row only.
                            visible: !(voicesNavigation.stacked && root.setup.isFirstStep)
                            Layout.fillWidth: voicesNavigation.stacked
                        }
                        LinkButton {
                            id: privacyLink
                            objectName: "privacyLink"
                            text: qsTr("Privacy Policy")
                            Layout.fillWidth: voicesNavigation.stacked
                            Keys.onReturnPressed: root.pressDefault()
                            Keys.onEnterPressed: root.pressDefault()
                            onClicked: Qt.openUrlExternally(root.setup.privacyUrl)
                        }
                        Item { visible: !voicesNavigation.stacked; Layout.fillWidth: true }
                        SideButton {
                            id: notNow
                            objectName: "notNowButton"
                            //: Declines recognising voices
                            text: qsTr("Not Now")
                            leftPadding: 12
                            rightPadding: 12
                            Layout.fillWidth: voicesNavigation.stacked
                            onClicked: root.setup.answerVoices(false)
                        }
                        ForwardButton {
                            id: recogniseVoices
                            leftPadding: 14
                            rightPadding: 14
                            objectName: "recogniseVoices"
                            text: qsTr("Recognise Voices")
                            Layout.fillWidth: voicesNavigation.stacked
                            onClicked: root.setup.answerVoices(true)
                        }
                    }
                }
            }

            // ---- audio
            Loader {
                id: audioLoader
                Layout.fillWidth: true
                active: root.setup.step === SetupModel.Audio
                visible: active
                sourceComponent: ColumnLayout {
                    objectName: "audioStep"
                    readonly property Item forward: audioDone
                    spacing: 16
                    StepHeader { symbol: "setup-audio"; title: qsTr("Let Tovi? hear the meeting") }
                    Intro { text: qsTr("Tovi? hears this computer's default output and microphone. You can change them later in your desktop's sound settings.") }
                    Card {
                        PermissionRow {
                            objectName: "meetingAudioRow"
                            symbol: "speaker"
                            title: qsTr("Meeting audio")
                            //: Hint under "Meeting audio": what is captured; "Monitor of…" is how the desktop's
                            //: sound settings name the capture of an output
                            detail: qsTr("What this computer plays: Zoom, Meet, Teams… (Monitor of the default output)")
                            Unavailable {
                                objectName: "meetingAudioUnavailable"
                                visible: root.setup.noSoundServer
                            }
                            SideButton {
                                objectName: "allowMeetingAudio"
                                visible: !root.setup.askedForSystemAudio && !root.setup.noSoundServer
                                buttonHeight: 28
                                //: Asks for a permission
                                text: qsTr("Allow…")
                                enabled: !root.setup.asking
                                onClicked: root.setup.allowSystemAudio()
                            }
                            SideButton {
                                objectName: "openSoundSettings"
                                visible: root.setup.askedForSystemAudio && !root.setup.noSoundServer
                                buttonHeight: 28
                                text: qsTr("Open Sound Settings")
                                ToolTip.visible: hovered
                                //: Tooltip of "Open Sound Settings" in the setup's audio step
                                ToolTip.text: qsTr("Check that the meeting plays on the default output")
                                onClicked: root.setup.openSoundSettings()
                            }
                        }
                        PermissionRow {
                            objectName: "microphoneRow"
                            symbol: "microphone"
                            title: qsTr("Microphone")
                            detail: qsTr("For in-person meetings, and to label your own lines")
                            RowLayout {
                                objectName: "microphoneAllowed"
                                visible: root.setup.microphone === SetupModel.Granted
                                spacing: 4
                                Symbol { name: "allowed"; size: 16; color: Theme.green }
                                Text {
                                    //: The microphone may be used
                                    text: qsTr("Allowed")
                                    textFormat: Text.PlainText
                                    font.family: Fonts.rounded
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.green
                                }
                            }
                            Unavailable {
                                objectName: "microphoneUnavailable"
                                visible: root.setup.microphone === SetupModel.Unavailable
                            }
                            SideButton {
                                objectName: "allowMicrophone"
                                visible: root.setup.microphone === SetupModel.NotAsked
                                buttonHeight: 28
                                text: qsTr("Allow…")
                                enabled: !root.setup.asking
                                onClicked: root.setup.allowMicrophone()
                            }
                            SideButton {
                                objectName: "openMicrophoneSettings"
                                visible: root.setup.microphone === SetupModel.Denied
                                buttonHeight: 28
                                text: qsTr("Open Sound Settings")
                                onClicked: root.setup.openMicrophoneSettings()
                            }
                        }
                        // No sound server answers, or the sound settings could not be opened.
                        RowLayout {
                            objectName: "audioNote"
                            visible: root.setup.audioNote.length > 0
                            Layout.fillWidth: true
                            spacing: 8
                            Symbol { Layout.alignment: Qt.AlignTop; name: "warning"; size: 14; color: Theme.warning }
                            Text {
                                objectName: "audioNoteText"
                                Layout.fillWidth: true
                                text: root.setup.audioNote
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Fonts.rounded
                                font.pixelSize: 12
                                color: Theme.primaryText
                            }
                        }
                    }
                    Caption { text: qsTr("While you listen, the audio goes to our speech-recognition provider and the text to our translation provider, as the Privacy Policy describes. Tovi? doesn't keep your meetings on its servers.") }
                    NavigationRow {
                        Layout.topMargin: 0
                        ForwardButton {
                            id: audioDone
                            objectName: "audioDone"
                            text: qsTr("Done")
                            onClicked: root.setup.advance()
                        }
                    }
                }
            }
        }
    }

    // The progress dots in the top right corner, in the band above the scrolling content; laid out
    // but invisible for one step or none.
    Row {
        objectName: "progressDots"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 6
        opacity: root.setup.stepCount > 1 ? 1 : 0
        Accessible.ignored: true
        Repeater {
            model: root.setup.stepCount
            delegate: Rectangle {
                required property int index
                width: 6
                height: 6
                radius: 3
                color: index === root.setup.stepIndex ? Theme.accent : Theme.separator
            }
        }
    }
}
