import QtQuick
import Daloro.Ui

// A 1 px outline in the primary ink at 14 % opacity, drawn inside the edge, without a fill.
Rectangle {
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.14)
    antialiasing: true
}
