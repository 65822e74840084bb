import QtQuick
import Daloro.Kit
import Daloro.Ui

// A line's text: plain, read-only, selectable by dragging, wrapping within `maxWidth`; search hits
// painted behind it from their ranges. It is laid out once, at `maxWidth`, with its hits: `textEnd`
// says where its text ends, for what is placed after it. Where the next text follows on the same row
// (the compact line), `hugsText` makes it as narrow as its text, which costs a measure of the text.
// The text is given as `lineText` (the highlighter sets `text` together with the hits); while
// `pooled` (its row is kept aside for the next line) it shows nothing and takes the next line's text,
// hits and width in one layout when the pooling ends.
TextEdit {
    id: root
    property string lineText
    property var hits: []
    property bool pooled: false
    property string fontFamily
    property real pixelSize: 14
    property int weight: Font.Normal
    property color textColor: Theme.primaryText
    property real maxWidth: 100
    property bool hugsText: false
    // The right end of the text (its widest line), at most the width.
    readonly property real textEnd: lineCount > 1 ? width : Math.min(Math.ceil(contentWidth) + 1, width)

    width: Math.max(0, hugsText ? Math.min(Math.ceil(measure.advanceWidth) + 1, maxWidth) : maxWidth)
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    activeFocusOnPress: false
    font.family: fontFamily
    font.pixelSize: pixelSize
    font.weight: weight
    color: textColor
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent

    // The unwrapped width of the text, only where it hugs it.
    TextMetrics {
        id: measure
        font: root.font
        text: root.hugsText ? root.lineText : ""
    }
    // A plain text has no links to hover: taking no hover keeps the pointer's passes off it.
    HoverGate { target: root }
    HitHighlighter {
        document: root.textDocument
        text: root.lineText
        hits: root.hits
        pooled: root.pooled
        color: Theme.highlight
    }
}
