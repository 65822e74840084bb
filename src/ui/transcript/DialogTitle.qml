import QtQuick
import Daloro.Kit
import Daloro.Ui

// The title of the transcript window's questions, in the window's look (a dialog's own title bar
// keeps the platform palette, which does not follow the dark look).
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
