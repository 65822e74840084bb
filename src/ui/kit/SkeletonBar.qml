import QtQuick
import Daloro.Ui

// A placeholder bar while a text is on its way, with a light band sweeping across it every 1.3 s
// (a gradient clipped to the bar; no shader), only while the bar is visible in a window on screen.
Rectangle {
    id: root
    property real phase: -1
    readonly property bool windowShown: Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
    radius: height / 3
    color: "transparent"
    clip: true

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.cardLine
        opacity: 0.7
    }
    Rectangle {
        width: root.width * 0.6
        height: root.height
        x: root.width * root.phase * 1.6
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.55) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    NumberAnimation on phase {
        from: -1
        to: 1
        duration: 1300
        loops: Animation.Infinite
        running: root.visible && root.windowShown
    }
}
