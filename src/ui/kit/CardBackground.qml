import QtQuick
import Daloro.Ui

// The card look: the control background with a faint 1 px border drawn inside the edge, over the
// content. Place it behind the content, sized to it; it adds no padding.
Rectangle {
    property real cornerRadius: 12
    radius: cornerRadius
    color: Theme.controlBackground
    border.width: 1
    border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.1)
    antialiasing: true
}
