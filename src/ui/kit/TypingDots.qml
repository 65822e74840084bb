import QtQuick
import Daloro.Ui

// Three blue dots rising and brightening in turn while a reply is being made. Each frame computes
// them from the time, so they hold no state; the frames run only while the dots are visible in a
// window that is on screen (a minimised window draws nothing, and its frames would still tick).
Row {
    id: root
    property real time: 0
    readonly property bool windowShown: Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
    spacing: 3
    height: 10

    FrameAnimation {
        running: root.visible && root.windowShown
        onTriggered: root.time = elapsedTime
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
