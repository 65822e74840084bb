import QtQuick
import Daloro.Ui
import Daloro.History

// The live meeting's tab picker, bound to the view's tab, in a file of its own so that the live pane
// loads it by name once the meeting has lines: before that its type is not loaded at all.
MeetingTabPicker {
    required property TranscriptViewModel view
    objectName: "liveTabPicker"
    tab: view.tab
    onPicked: (tab) => view.tab = tab
}
