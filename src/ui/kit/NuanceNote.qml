import QtQuick
import Daloro.Ui

// The nuance note under a translation: three small stars, then the note.
Row {
    id: root
    property string text
    property color noteColor: PanelTheme.warning
    property real fontSize: 13
    spacing: 5

    Symbol {
        name: "nuance"
        size: root.fontSize * 0.85
        color: root.noteColor
        y: (noteText.font.pixelSize - size) / 2 + 1
    }
    TextEdit {
        id: noteText
        objectName: "nuanceNoteText"
        width: root.width > 0 ? Math.max(0, root.width - root.fontSize - root.spacing) : implicitWidth
        text: root.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: Fonts.rounded
        font.pixelSize: root.fontSize
        font.weight: Font.Medium
        color: root.noteColor
        // A plain text has no links to hover: taking no hover keeps the pointer's passes off it.
        HoverGate { target: noteText }
    }
}
