import QtQuick
import Daloro.Kit
import Daloro.Ui

// The whole content of the subtitle panel: a dark rounded card with the lines, the controls at the
// right, a grab handle at the top and the session banner at the bottom.
Item {
    id: root
    property SubtitleViewModel model
    // Where no compositing manager runs, the card is opaque.
    property bool translucent: false

    Rectangle {
        id: card
        anchors.fill: parent
        radius: root.translucent ? 22 : 0
        color: Qt.rgba(30 / 255, 33 / 255, 50 / 255, root.translucent ? root.model.tintOpacity : 1)
        antialiasing: true
    }

    Row {
        anchors.fill: parent
        SubtitleLines {
            id: lines
            model: root.model
            width: parent.width - controls.width
            height: parent.height
        }
        Item {
            id: controls
            width: column.implicitWidth + 14
            height: parent.height
            Column {
                id: column
                y: 14
                spacing: 8
                SubtitleControls { model: root.model }
            }
        }
    }

    Rectangle {
        objectName: "grabHandle"
        width: 36
        height: 4
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.22)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
    }

    SessionBanner {
        id: banner
        objectName: "sessionBanner"
        model: root.model
        visible: root.model.hasBanner
        fontSize: Math.max(12, 0.5 * root.model.fontSize)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
    }
}
