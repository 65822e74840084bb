import QtQuick
import Daloro.Kit
import Daloro.Ui

// Smaller and larger text, keep on top, open the transcript, hide the subtitles.
Row {
    id: root
    property SubtitleViewModel model
    spacing: 2

    ChromeButton {
        objectName: "smallerButton"
        face: qsTr("A-")
        help: "Smaller text"
        enabled: root.model.canShrink
        onClicked: root.model.smaller()
    }
    ChromeButton {
        objectName: "largerButton"
        face: qsTr("A+")
        help: "Larger text"
        enabled: root.model.canGrow
        onClicked: root.model.larger()
    }
    ChromeButton {
        objectName: "pinButton"
        symbol: root.model.pinned ? "pin.fill" : "pin"
        isOn: root.model.pinned
        help: root.model.pinned ? "On top of every window. Click to let other windows cover the subtitles"
                                : "Keep the subtitles on top of every window"
        onClicked: root.model.togglePin()
    }
    ChromeButton {
        objectName: "openTranscriptButton"
        symbol: "arrow.up.forward.square"
        help: "Open the transcript"
        onClicked: root.model.openTranscript()
    }
    ChromeButton {
        objectName: "closeButton"
        symbol: "xmark"
        help: "Hide Subtitles (Ctrl+Alt+S)"
        Accessible.name: qsTr("Hide Subtitles")
        onClicked: root.model.close()
    }
}
