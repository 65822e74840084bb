import QtQuick
import Daloro.Ui

// An explanatory line: small, secondary and wrapping onto as many lines as it needs.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Fonts.rounded
    font.pixelSize: 12
    color: Theme.secondaryText
}
