import QtQuick
import Daloro.Ui
import Daloro.History

// The live meeting's summary, in a file of its own so that the live pane loads it by name when it
// first shows: a window that never shows it never loads MeetingSummaryView and the types under it.
MeetingSummaryView {
    required property TranscriptViewModel view
    objectName: "liveSummary"
    page: view.history.liveSummary
}
