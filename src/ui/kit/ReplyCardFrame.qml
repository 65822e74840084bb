import QtQuick
import Daloro.Ui

// The reply card's look: the pale blue fill with its blue-grey line, radius 14. Place it behind
// the content.
Rectangle {
    radius: 14
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.cardLine
    antialiasing: true
}
