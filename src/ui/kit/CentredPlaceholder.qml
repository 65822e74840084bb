import QtQuick
import QtQuick.Templates as T
import Daloro.Ui

// The placeholder of a field for an e-mailed code ("123456"), drawn in place of the field's own, and
// where the code stands in the field. Qt's own placeholder hides while the field has the focus; a
// code field takes the focus as it shows, so its hint would never be seen. This one stays until
// something is typed. The field's text and this hint stand as one block in the middle of the field:
// the field binds its leftPadding to `start` and keeps its text aligned left (a centred empty field
// would draw its caret in the middle of the hint, "123|456"), so that the caret of the empty field
// stands before the hint's first digit and the digits typed come where the hint's were. A code
// wider than the hint is centred on its own. The field leaves its placeholderText empty and takes
// `edge` as its right padding, and its implicit width from `fieldWidth` (its own would follow its
// padding, which follows its width).
Text {
    id: hint
    required property T.TextField field
    // The field's padding at either side of the block.
    property real edge: 10
    // Where the field's text starts.
    readonly property real start: edge + Math.max(0, (field.width - 2 * edge
                                                      - Math.max(implicitWidth, field.contentWidth)) / 2)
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
