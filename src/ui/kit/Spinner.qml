import QtQuick
import Daloro.Ui

// A small spinner: eight dots in a ring whose brightest dot goes round once a second, the dots
// behind it fading. It steps with the other loading animations (so the window draws about eight
// changes a second for it), only while it is visible in a window on screen.
Item {
    id: root
    property color color: Theme.onAccent
    readonly property bool windowShown: Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
    readonly property int lead: Math.floor(clock.time * 8) % 8
    implicitWidth: 16
    implicitHeight: 16

    StepClock {
        id: clock
        running: root.visible && root.windowShown
    }

    Repeater {
        model: 8
        delegate: Rectangle {
            required property int index
            readonly property real angle: index * Math.PI / 4 - Math.PI / 2
            readonly property int behind: (root.lead - index + 8) % 8
            width: Math.max(2, root.width / 5)
            height: width
            radius: width / 2
            x: root.width / 2 + Math.cos(angle) * (root.width - width) / 2 - width / 2
            y: root.height / 2 + Math.sin(angle) * (root.height - height) / 2 - height / 2
            color: root.color
            opacity: 0.25 + 0.75 * Math.max(0, 1 - behind / 4)
        }
    }
}
