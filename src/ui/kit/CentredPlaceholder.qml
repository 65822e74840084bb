import QtQuick
import QtQuick.Templates as T
import Daloro.Ui

// The placeholder of a field for an e-mailed code ("123456"), drawn in place of the field's own, and
// where the code stands in the field. Qt's own placeholder hides while the field has the focus; a
// code field takes the focus as it shows, so its hint would never be seen. This one stays until
// something is typed. The field binds its leftPadding to `start` and keeps its text aligned left (a
// centred empty field would draw its caret in the middle of the hint, "123|456"): while the field
// is empty the hint stands in its middle with the caret before the hint's first digit; what is
// typed, a part of a code or the whole, stands in the middle on its own, so that a whole code comes
// where the hint's digits were. The field leaves its placeholderText empty and takes `edge` as its
// right padding, and its implicit width from `fieldWidth` (its own would follow its padding, which
// follows its width).
Text {
    id: hint
    required property T.TextField field
    // The field's padding at either side of the block.
    property real edge: 10
    // Where the field's text starts: the hint's left edge while it shows, else that of the text
    // typed, centred.
    readonly property real start: edge + Math.max(0, (field.width - 2 * edge
                                                      - (visible ? implicitWidth : field.contentWidth)) / 2)
    // The least width of a field that shows the hint whole.
    readonly property real fieldWidth: implicitWidth + 2 * edge
    x: field.leftPadding
    y: field.topPadding
    width: Math.max(0, field.width - field.leftPadding - field.rightPadding)
    height: field.height - field.topPadding - field.bottomPadding
    visible: field.length === 0 && field.preeditText.length === 0
    font: field.font
    color: field.placeholderTextColor
    verticalAlignment: field.verticalAlignment
    textFormat: Text.PlainText
    elide: Text.ElideRight
}
