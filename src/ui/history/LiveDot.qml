import QtQuick
import Daloro.Ui

// The pulsing red dot of a meeting being listened to.
Rectangle {
    id: root
    property real size: 9
    width: size
    height: size
    radius: size / 2
    color: Theme.red

    SequentialAnimation on opacity {
        running: root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutQuad }
    }
}
