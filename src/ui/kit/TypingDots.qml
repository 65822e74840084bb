import QtQuick
import Daloro.Ui

// Three blue dots rising and brightening in turn while a reply is being made. Each step computes
// them from the time, so they hold no state; the clock steps 30 times a second, and only while the
// dots are visible in a window that is on screen (a minimised window draws nothing).
Row {
    id: root
    readonly property alias time: clock.time
    readonly property bool windowShown: Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
    spacing: 3
    height: 10

    StepClock {
        id: clock
        running: root.visible && root.windowShown
    }

    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            readonly property real wave: Math.max(0, Math.sin((index * -0.35 + root.time * 2.4) % (2 * Math.PI)))
            width: 5
            height: 5
            radius: 2.5
            y: 2.5 - 2.5 * wave
            color: Theme.replyBlue
            opacity: 0.45 + 0.55 * wave
        }
    }
}
