import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The toolbar atop the detail column: the brand with the notes' title, the session capsule (start;
// the time with pause and stop; or the step under way), the audio sources, and at the far end the
// subtitles button and the meeting menu. `compact` leaves only the symbols (and the mascot).
Item {
    id: root
    required property TranscriptControls controls
    required property ControlActions actions
    property bool compact: false

    implicitHeight: 48

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        // The brand: the mascot, the product and the first line of the meeting notes.
        Row {
            objectName: "brand"
            spacing: 8
            Layout.alignment: Qt.AlignVCenter
            ToolTip.visible: brandHover.hovered
            ToolTip.text: root.controls.brandTooltip
            ToolTip.delay: 600
            HoverHandler { id: brandHover }
            Mascot {
                size: 28
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                visible: !root.compact
                width: Math.min(170, Math.max(product.implicitWidth, notes.implicitWidth))
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: product
                    text: root.controls.productName
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.primaryText
                }
                Text {
                    id: notes
                    objectName: "notesTitle"
                    visible: text.length > 0
                    width: parent.width
                    text: root.controls.notesTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Fonts.rounded
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }

        SessionCapsule {
            controls: root.controls
            Layout.alignment: Qt.AlignVCenter
        }

        Row {
            objectName: "sources"
            spacing: 6
            Layout.alignment: Qt.AlignVCenter
            BarButton {
                objectName: "meetingAudioToggle"
                //: Toolbar toggle: capture what this computer plays
                text: qsTr("Meeting audio")
                symbol: "audio-speakers"
                iconOnly: root.compact
                kind: root.controls.captureMeeting ? BarButton.Kind.Filled : BarButton.Kind.Outlined
                enabled: root.controls.sourcesEnabled
                help: root.controls.meetingAudioHelp
                Accessible.checkable: true
                Accessible.checked: root.controls.captureMeeting
                onClicked: root.controls.captureMeeting = !root.controls.captureMeeting
            }
            BarButton {
                objectName: "micToggle"
                //: Toolbar toggle: capture the microphone
                text: qsTr("My mic")
                symbol: "microphone"
                iconOnly: root.compact
                kind: root.controls.captureMic ? BarButton.Kind.Filled : BarButton.Kind.Outlined
                enabled: root.controls.sourcesEnabled
                help: root.controls.micHelp
                Accessible.checkable: true
                Accessible.checked: root.controls.captureMic
                onClicked: root.controls.captureMic = !root.controls.captureMic
            }
            // A disabled button shows no tooltip of its own: this one says why the toggles wait.
            HoverHandler {
                id: sourcesHover
                enabled: !root.controls.sourcesEnabled
            }
            ToolTip.visible: sourcesHover.hovered && !root.controls.sourcesEnabled
            ToolTip.text: root.controls.micHelp
            ToolTip.delay: 600
        }

        Item { Layout.fillWidth: true }

        BarButton {
            objectName: "subtitlesButton"
            //: Toolbar button that shows or hides the floating subtitles
            text: qsTr("Subtitles")
            symbol: root.controls.subtitlesVisible ? "subtitles-on" : "subtitles"
            iconOnly: root.compact
            isOn: root.controls.subtitlesVisible
            //: Tooltip of the toolbar's subtitles button
            help: qsTr("Show or hide the floating subtitles (Ctrl+Alt+S)")
            Layout.alignment: Qt.AlignVCenter
            onClicked: root.controls.toggleSubtitles()
        }

        BarButton {
            id: meetingButton
            objectName: "meetingMenuButton"
            //: The toolbar's meeting menu: export, history, new meeting
            text: qsTr("Export")
            symbol: "export"
            kind: BarButton.Kind.Filled
            //: Tooltip of the toolbar's meeting menu
            help: qsTr("Export the meeting shown, open Meeting History, or start a new meeting")
            Layout.alignment: Qt.AlignVCenter
            menu: meetingMenu
            onClicked: meetingMenu.opened ? meetingMenu.close() : meetingMenu.popup(meetingButton, 0, meetingButton.height + 4)

            KitMenu {
                id: meetingMenu
                objectName: "meetingMenu"
                KitMenuItem { action: root.actions.exportMarkdown }
                KitMenuItem { action: root.actions.exportPlainText }
                KitMenuSeparator {}
                KitMenuItem { action: root.actions.history }
                KitMenuItem { action: root.actions.newMeeting }
            }
        }
    }
}
