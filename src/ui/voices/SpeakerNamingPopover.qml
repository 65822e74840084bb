import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The popover that says who spoke a line: saved voices that sound like the speaker, the other
// speakers of the meeting, saved people found by the typed text, a new name, the scope and one
// action. The host positions it (x, y) and opens it with the line's id; it closes after a choice,
// and, applying nothing, when its line leaves the transcript. It keeps within its window, flipping
// or shifting, and its list gives up height first.
Popup {
    id: root
    objectName: "speakerNamingPopover"
    // The live transcript, the session's voice side, the saved voices and the settings.
    property var store
    property var voices
    property var profiles
    property var settings
    property string lineId

    // Room the window leaves for the popover.
    readonly property real roomHeight: parent && parent.Window.window
                                       ? parent.Window.window.height - 2 * margins : 600
    width: 330
    padding: 0
    margins: 8
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Where it opened, whatever moves the item it was placed against while it is open.
    readonly property PinnedWhileOpen pinned: PinnedWhileOpen { popup: root }

    SpeakerNaming {
        id: naming
        store: root.store
        voices: root.voices
        profiles: root.profiles
        settings: root.settings
        lineId: root.lineId
        onApplied: root.close()
        // Its line left the transcript: close, applying nothing.
        onChanged: if (!naming.open && root.opened) root.close()
    }

    onOpened: {
        nameField.text = ""
        if (!naming.open) {
            close()
            return
        }
        if (!naming.hasChoices)
            nameField.forceActiveFocus()
        else
            content.forceActiveFocus()
    }

    background: CardBackground {
        cornerRadius: 12
    }

    contentItem: FocusScope {
        id: content
        implicitHeight: column.implicitHeight
        Keys.onEscapePressed: root.close()

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            // Header: title, subtitle, scope.
            ColumnLayout {
                id: header
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 20
                Layout.bottomMargin: naming.hasChoices ? 12 : 16
                spacing: 14
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Text {
                        objectName: "namingTitle"
                        Layout.fillWidth: true
                        text: naming.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Fonts.rounded
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.primaryText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: naming.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                Row {
                    objectName: "scopePicker"
                    visible: naming.showsScope
                    spacing: 0
                    Repeater {
                        model: [false, true]
                        delegate: AbstractButton {
                            required property bool modelData
                            readonly property bool chosen: naming.onlyThisLine === modelData
                            implicitWidth: 145
                            implicitHeight: 26
                            focusPolicy: Qt.TabFocus
                            onClicked: naming.onlyThisLine = modelData
                            FocusRing { controlRadius: 7 }
                            Accessible.name: scopeLabel.text
                            background: Rectangle {
                                radius: 7
                                color: parent.chosen ? Theme.controlBackground : "transparent"
                                border.width: 1
                                border.color: parent.chosen ? Theme.separator : "transparent"
                            }
                            contentItem: Text {
                                id: scopeLabel
                                text: parent.modelData
                                      //: Scope of a speaker correction: only the line clicked
                                      ? qsTr("Just this line")
                                      : naming.allLinesText
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                font.family: Fonts.rounded
                                font.pixelSize: 12
                                font.weight: parent.chosen ? Font.DemiBold : Font.Normal
                                color: parent.chosen ? Theme.primaryText : Theme.secondaryText
                            }
                        }
                    }
                }
            }

            // The choices.
            Flickable {
                id: list
                objectName: "choiceList"
                visible: naming.hasChoices
                Layout.fillWidth: true
                // What the rest of the popover takes, with its paddings.
                readonly property real others: header.implicitHeight + 20 + header.Layout.bottomMargin
                                               + footer.implicitHeight + 12 + 20
                Layout.preferredHeight: Math.max(1, Math.min(sections.implicitHeight, 340,
                                                             root.roomHeight - others))
                contentHeight: sections.implicitHeight
                clip: true
                boundsBehavior: contentHeight > height ? Flickable.DragOverBounds : Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                Column {
                    id: sections
                    width: list.width
                    topPadding: 4
                    bottomPadding: 4
                    spacing: 16

                    ChoiceSection {
                        //: Section of the naming popover: saved voices close to this speaker's
                        title: qsTr("Sounds like")
                        rows: naming.soundsLike
                        badges: true
                        onPicked: row => naming.chooseName(row.name)
                    }
                    ChoiceSection {
                        //: Section of the naming popover: the other speakers of this meeting
                        title: qsTr("In this meeting")
                        rows: naming.inMeeting
                        onPicked: row => naming.chooseSpeaker(row.label)
                    }
                    ChoiceSection {
                        //: Section of the naming popover: saved people whose name holds the typed text
                        title: qsTr("Saved people")
                        rows: naming.savedPeople
                        onPicked: row => naming.chooseName(row.name)
                    }
                }
                Rectangle {
                    visible: sections.implicitHeight > list.height
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: Theme.separator
                }
            }

            // Name field, Save, action.
            ColumnLayout {
                id: footer
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 12
                Layout.bottomMargin: 20
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        Layout.fillWidth: true
                        implicitHeight: 38
                        leftPadding: 12
                        rightPadding: 12
                        // The whole placeholder where it fits, else its short form: never a cut one.
                        placeholderText: placeholderMetrics.advanceWidth <= width - leftPadding - rightPadding
                                         ? naming.placeholder : naming.shortPlaceholder
                        TextMetrics {
                            id: placeholderMetrics
                            font: nameField.font
                            text: naming.placeholder
                        }
                        font.family: Fonts.rounded
                        font.pixelSize: 14
                        color: Theme.primaryText
                        placeholderTextColor: Theme.tertiaryText
                        onTextChanged: naming.query = text
                        onAccepted: naming.save()
                        background: Item {
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: Theme.textBackground
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: "transparent"
                                border.width: nameField.activeFocus ? 1.5 : 1
                                border.color: nameField.activeFocus ? Theme.accent
                                                                    : VoiceTheme.tint(Theme.primaryText, 0.15)
                            }
                        }
                    }
                    InkButton {
                        objectName: "saveButton"
                        buttonHeight: 38
                        //: Saves the typed name of a speaker
                        text: qsTr("Save")
                        enabled: naming.canSave
                        onClicked: naming.save()
                    }
                }
                SmallOutlineButton {
                    objectName: "actionButton"
                    visible: naming.action !== SpeakerNaming.None
                    text: naming.actionText
                    help: naming.actionHelp
                    symbol: naming.action === SpeakerNaming.SomeoneNew ? "someone-new" : "not-them"
                    onClicked: naming.act()
                }
            }
        }
    }
}
