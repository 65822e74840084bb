import QtQuick
import Daloro.Ui

// A split view's handle: a hairline in the theme's separator colour (the style's own handle is a
// light bar that glares in the dark look). It takes the room of the line alone in the layout, and
// is grabbed over a strip a few pixels wide on both sides of it.
Rectangle {
    id: root
    implicitWidth: 1
    implicitHeight: 1
    color: Theme.separator
    containmentMask: Item {
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: root.width < root.height ? 7 : root.width
        height: root.width < root.height ? root.height : 7
    }
}
