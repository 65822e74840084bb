import QtQuick
import Daloro.Ui

// A dialog's title in the window's look, as its `header` (the Basic dialog's own title bar keeps the
// platform palette, which does not follow the dark look).
Text {
    leftPadding: 20
    rightPadding: 20
    topPadding: 18
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Fonts.rounded
    font.pixelSize: 16
    font.weight: Font.Bold
    color: Theme.primaryText
}
