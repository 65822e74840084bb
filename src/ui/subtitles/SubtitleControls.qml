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
        //: The subtitles' button for smaller text: a letter A and a minus sign
        face: qsTr("A-")
        //: Tooltip of the subtitles' button for smaller text
        help: qsTr("Smaller text")
        enabled: root.model.canShrink
        onClicked: root.model.smaller()
    }
    ChromeButton {
        objectName: "largerButton"
        //: The subtitles' button for larger text: a letter A and a plus sign
        face: qsTr("A+")
        //: Tooltip of the subtitles' button for larger text
        help: qsTr("Larger text")
        enabled: root.model.canGrow
        onClicked: root.model.larger()
    }
    ChromeButton {
        objectName: "pinButton"
        symbol: root.model.pinned ? "pinned" : "pin"
        isOn: root.model.pinned
        help: root.model.pinned
              //: Tooltip of the subtitles' pin while the subtitles stay above other windows
              ? qsTr("On top of every window. Click to let other windows cover the subtitles")
              //: Tooltip of the subtitles' pin while other windows may cover the subtitles
              : qsTr("Keep the subtitles on top of every window")
        onClicked: root.model.togglePin()
    }
    ChromeButton {
        objectName: "openTranscriptButton"
        symbol: "open-window"
        //: Tooltip of the subtitles' button that opens the transcript window
        help: qsTr("Open the transcript")
        onClicked: root.model.openTranscript()
    }
    ChromeButton {
        objectName: "closeButton"
        symbol: "close"
        //: Tooltip of the subtitles' close button
        help: qsTr("Hide Subtitles")
        hotKey: root.model.subtitlesHotKey
        //: Accessible name of the subtitles' close button
        Accessible.name: qsTr("Hide Subtitles")
        onClicked: root.model.close()
    }
}
