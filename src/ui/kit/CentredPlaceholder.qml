import QtQuick
import QtQuick.Templates as T
import Daloro.Ui

// The placeholder of a field whose text is centred (an e-mailed code), drawn in place of the
// field's own. Qt's own hides while such a field has the focus, lest its caret stand in the middle
// of the hint; a code field takes the focus as it shows, so the hint would never be seen. This one
// stays until something is typed. Leave the field's placeholderText empty.
Text {
    required property T.TextField field
    x: field.leftPadding
    y: field.topPadding
    width: field.width - field.leftPadding - field.rightPadding
    height: field.height - field.topPadding - field.bottomPadding
    visible: field.length === 0 && field.preeditText.length === 0
    font: field.font
    color: field.placeholderTextColor
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: field.verticalAlignment
    textFormat: Text.PlainText
    elide: Text.ElideRight
}
