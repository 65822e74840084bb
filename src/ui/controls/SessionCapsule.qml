import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The session's capsule in the toolbar: Start while resting; the step under way while preparing or
// stopping; while a meeting runs the live (or paused) pill with its time, then pause or resume and
// stop. Only the time's text changes with each tick.
Rectangle {
    id: root
    required property TranscriptControls controls
    readonly property bool live: controls.capsule === TranscriptControls.Listening
    readonly property bool running: live || controls.capsule === TranscriptControls.Paused

    implicitWidth: row.implicitWidth + 10
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Theme.separator

    Row {
        id: row
        x: 5
        y: 5
        spacing: 2

        StartButton {
            objectName: "startButton"
            visible: root.controls.capsule === TranscriptControls.Start
            text: root.controls.listenTitle
            help: root.controls.listenHelp
            enabled: root.controls.canToggleListening
            onClicked: root.controls.toggleListening()
        }

        Pill {
            objectName: "progressPill"
            visible: root.controls.capsule === TranscriptControls.Progress
            BusyIndicator {
                implicitWidth: 14
                implicitHeight: 14
                running: parent.visible
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.controls.progressText
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Pill {
            objectName: "statusPill"
            visible: root.running
            Rectangle {
                width: 7
                height: 7
                radius: 3.5
                color: root.live ? Theme.live : Theme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            // As wide as the wider of its two words, so that pausing and resuming move neither the
            // time nor the buttons after the pill.
            Text {
                id: stateWord
                objectName: "stateWord"
                width: Math.ceil(Math.max(liveWord.advanceWidth, pausedWord.advanceWidth))
                text: root.live ? liveWord.text : pausedWord.text
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.live ? Theme.live : Theme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            // As wide as any time of its shape (minutes, or hours too), whatever the digits.
            Text {
                objectName: "elapsedText"
                width: Math.ceil(Math.max(implicitWidth, timeShape.advanceWidth))
                text: root.controls.elapsedText
                textFormat: Text.PlainText
                font.family: Fonts.tabularDigits
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TextMetrics {
            id: liveWord
            font: stateWord.font
            //: The toolbar's pill while listening
            text: qsTr("Live")
        }
        TextMetrics {
            id: pausedWord
            font: stateWord.font
            //: The toolbar's pill while paused
            text: qsTr("Paused")
        }
        TextMetrics {
            id: timeShape
            font.family: Fonts.tabularDigits
            font.pixelSize: 13
            font.weight: Font.DemiBold
            text: root.controls.elapsedText.replace(/[0-9]/g, "0")
        }

        BarIconButton {
            objectName: "pauseButton"
            visible: root.running
            symbol: root.controls.capsule === TranscriptControls.Listening ? "pause-fill" : "play"
            help: root.controls.listenHelp
            enabled: root.controls.canToggleListening
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.controls.toggleListening()
        }
        BarIconButton {
            objectName: "stopButton"
            visible: root.running
            symbol: "stop"
            //: Tooltip of the toolbar's stop button
            help: qsTr("Stop listening and disconnect")
            enabled: root.controls.canStop
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.controls.stop()
        }
    }

    component Pill: Rectangle {
        default property alias content: pillRow.data
        implicitWidth: pillRow.implicitWidth + 24
        implicitHeight: 26
        radius: 13
        color: Theme.windowBackground
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
        }
    }
}
