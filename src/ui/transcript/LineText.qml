import QtQuick
import Daloro.Kit
import Daloro.Ui

// A line's text: plain, read-only, selectable by dragging, wrapping within `maxWidth` and as narrow
// as its text otherwise; search hits painted behind it from their ranges.
TextEdit {
    id: root
    property var hits: []
    property string fontFamily
    property real pixelSize: 14
    property int weight: Font.Normal
    property color textColor: Theme.primaryText
    property real maxWidth: 100

    width: Math.min(Math.ceil(measure.implicitWidth) + 1, Math.max(0, maxWidth))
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

    // The unwrapped width of the text, to keep short lines narrow (the compact row places the next
    // text right after it).
    Text {
        id: measure
        visible: false
        text: root.text
        textFormat: Text.PlainText
        font: root.font
    }
    HitHighlighter {
        document: root.textDocument
        hits: root.hits
        color: Theme.highlight
    }
}
