import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The Voices page of the settings: consent to recognising saved voices, the sound-alike banner,
// search and order over the saved people with one row each, adding a person, and forgetting
// everyone; under the title, a line while the saved voices cannot be written. The list scrolls by
// itself. Playback stops when the page hides or goes.
Item {
    id: root
    objectName: "voiceSettings"
    required property VoicesPage page

    implicitWidth: 640
    implicitHeight: 560
    // Whether the page's first frame has been prepared: set from the event loop once a frame
    // has begun, so never within that frame.
    property bool drawn: false
    function markDrawn() {
        drawn = true
    }
    Connections {
        target: root.Window.window
        enabled: !root.drawn
        function onAfterAnimating() {
            Qt.callLater(root.markDrawn)
        }
    }
    onVisibleChanged: if (!visible) root.page.stopPlayback()
    Component.onDestruction: root.page.stopPlayback()

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    // One character of every script among the saved names, laid out in the rows' face once the
    // page has been drawn: a font for a script the first screen lacks is loaded here, not in the
    // frame that scrolls the first such name in. Never drawn.
    Text {
        visible: false
        text: root.page.fontSamples
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    //: Title of the Voices page of the settings
                    text: qsTr("Voices")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 26
                    font.bold: true
                    color: Theme.primaryText
                }
                Text {
                    objectName: "voicesSubtitle"
                    Layout.fillWidth: true
                    text: root.page.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
            }
            InkButton {
                id: addButton
                objectName: "addPersonButton"
                buttonHeight: 38
                //: Button of the Voices page that adds a saved person by name
                text: qsTr("Add person")
                onClicked: addComponent.createObject(addButton).open()
                Component {
                    id: addComponent
                    AddPersonPopup {
                        onClosed: destroy()
                        page: root.page
                        y: addButton.height + 4
                        x: addButton.width - width
                    }
                }
            }
        }

        // While the saved voices' file does not hold the changes made (a full disk): why.
        ProblemLine {
            objectName: "voicesUnsaved"
            text: root.page.unsavedNote
            Layout.fillWidth: true
        }

        // Consent.
        SettingsCard {
            Layout.fillWidth: true
            SettingsToggle {
                objectName: "recognizeSwitch"
                //: Switch of the Voices page: consent to recognising saved voices
                title: qsTr("Recognise saved voices")
                //: Caption of the switch that recognises saved voices
                caption: qsTr("Voices and clips stay on this computer. Where the law requires it, tell people or ask for consent first.")
                checked: root.page.recognizeVoices
                onToggled: on => root.page.recognizeVoices = on
            }
        }

        Loader {
            Layout.fillWidth: true
            visible: root.page.bannerShown
            active: root.page.bannerShown
            sourceComponent: SoundAlikeBanner {
                page: root.page
            }
        }

        // Search and order.
        RowLayout {
            Layout.fillWidth: true
            visible: root.page.hasPeople
            spacing: 10
            PeopleSearchField {
                Layout.fillWidth: true
                //: Placeholder of the search field of the Voices page
                prompt: qsTr("Search people")
                onTextChanged: root.page.query = text
            }
            Row {
                objectName: "orderPicker"
                spacing: 0
                Repeater {
                    model: [
                        {order: VoicesPage.Recent,
                         //: Sort saved voices by when they were last heard
                         label: qsTr("Recent")},
                        {order: VoicesPage.Alphabetical,
                         //: Sort saved voices by name
                         label: qsTr("A–Z")},
                        {order: VoicesPage.NeedsSamples,
                         //: Show saved voices with few samples first
                         label: qsTr("Needs samples")}
                    ]
                    delegate: AbstractButton {
                        required property var modelData
                        readonly property bool chosen: root.page.order === modelData.order
                        implicitWidth: orderLabel.implicitWidth + 24
                        implicitHeight: 30
                        focusPolicy: Qt.TabFocus
                        onClicked: root.page.order = modelData.order
                        FocusRing { controlRadius: 7 }
                        Accessible.name: orderLabel.text
                        background: Rectangle {
                            radius: 7
                            color: parent.chosen ? Theme.controlBackground : "transparent"
                            border.width: 1
                            border.color: parent.chosen ? Theme.separator : "transparent"
                        }
                        contentItem: Text {
                            id: orderLabel
                            text: parent.modelData.label
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.family: Fonts.rounded
                            font.pixelSize: 12
                            font.weight: parent.chosen ? Font.DemiBold : Font.Normal
                            color: parent.chosen ? Theme.primaryText : Theme.secondaryText
                        }
                    }
                }
            }
        }

        // The list, or the empty state.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80
            CardBackground {
                anchors.fill: parent
                cornerRadius: 14
            }
            ListView {
                id: list
                objectName: "voiceList"
                anchors.fill: parent
                anchors.margins: 1
                visible: root.page.hasPeople
                clip: true
                model: root.page.people
                boundsBehavior: contentHeight > height ? Flickable.DragOverBounds : Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                // Rows scrolled out are kept and given the next person scrolled in, rather than
                // made again.
                reuseItems: true
                // The page's first frame makes only the rows in sight; the rows beyond the edges
                // are made after it, between frames: two rows' height each way, enough for a wheel
                // notch to find its row made, and few rows for every scrolled frame to move.
                cacheBuffer: root.drawn ? 120 : 0
                delegate: Column {
                    id: rowItem
                    required property int index
                    required property var model
                    width: list.width
                    ListView.onPooled: voiceRow.closePopups()
                    VoiceRow {
                        id: voiceRow
                        width: parent.width
                        page: root.page
                        personId: rowItem.model.personId
                        name: rowItem.model.name
                        subtitle: rowItem.model.subtitle
                        strength: rowItem.model.strength
                        strengthLabel: rowItem.model.strengthLabel
                        hasClip: rowItem.model.hasClip
                        playing: rowItem.model.playing
                        playHelp: rowItem.model.playHelp
                        lightColor: rowItem.model.lightColor
                        darkColor: rowItem.model.darkColor
                    }
                    Rectangle {
                        visible: rowItem.index < list.count - 1
                        x: 64
                        width: parent.width - 64
                        height: 1
                        color: Theme.separator
                    }
                }
                Text {
                    objectName: "noResults"
                    visible: list.count === 0
                    anchors.left: parent.left
                    anchors.right: parent.right
                    y: 28
                    text: root.page.noResultsText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
            }
            ColumnLayout {
                objectName: "emptyState"
                visible: !root.page.hasPeople
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 360)
                spacing: 10
                Mascot {
                    size: 56
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    Layout.fillWidth: true
                    //: The Voices page when no voice is saved
                    text: qsTr("No saved voices")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Fonts.rounded
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    Layout.fillWidth: true
                    //: The Voices page when no voice is saved: how to save one
                    text: qsTr("Click a speaker in the transcript and give them a name.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
            }
        }

        // Footer.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
                //: Tip at the foot of the Voices page
                text: qsTr("Tip: click any name in a transcript to add a sample.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            OutlinedButton {
                objectName: "forgetAllButton"
                visible: root.page.hasPeople
                buttonHeight: 34
                tint: Theme.red
                //: Button of the Voices page that forgets every saved voice
                text: qsTr("Forget all voices…")
                onClicked: forgetAllComponent.createObject(root).open()
            }
        }
    }

    // The dialogs and the popup of the page are made when they open and go when they close.
    Component {
        id: forgetAllComponent
        ConfirmDialog {
            onClosed: destroy()
            objectName: "forgetAllDialog"
            //: Title of the confirmation before forgetting every saved voice
            title: qsTr("Forget all saved voices?")
            //: Message of the confirmation before forgetting every saved voice
            message: qsTr("People will no longer be named automatically until you name them again.")
            //: Button that forgets every saved voice
            confirmText: qsTr("Forget All")
            onConfirmed: root.page.forgetAll()
        }
    }
    Loader {
        active: root.page.forgetError.length > 0
        sourceComponent: Item {
            ConfirmDialog {
                objectName: "forgetErrorDialog"
                visible: true
                //: Title of the alert when saved voices could not be forgotten
                title: qsTr("Couldn't forget")
                message: root.page.forgetError
                onClosed: root.page.clearForgetError()
            }
        }
    }
}
