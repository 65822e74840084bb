import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// Casual, polite or formal: one label per tone on a track, the chosen one on a white pill that
// slides to the next choice. One stop for Tab; the arrow keys pick the tone before or after.
Item {
    id: root
    property var labels: []
    property int current: 1
    signal picked(int index)

    activeFocusOnTab: true
    Accessible.role: Accessible.PageTabList
    Keys.onLeftPressed: if (current > 0) picked(current - 1)
    Keys.onRightPressed: if (current < labels.length - 1) picked(current + 1)

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Theme.cardLine
        opacity: 0.55
    }
    Rectangle {
        id: pill
        readonly property Item target: row.children.length > root.current ? row.children[root.current] : null
        x: target ? row.x + target.x : 0
        y: row.y
        width: target ? target.width : 0
        height: row.height
        radius: 7
        color: Theme.textBackground
        Behavior on x { SpringAnimation { spring: 5; damping: 0.35 } }
        Behavior on width { SpringAnimation { spring: 5; damping: 0.35 } }
    }
    FocusRing {
        shown: root.activeFocus
        controlRadius: 9
    }
    Row {
        id: row
        x: 3
        y: 3
        spacing: 2
        Repeater {
            model: root.labels
            delegate: Text {
                required property string modelData
                required property int index
                objectName: "tone" + index
                text: modelData
                textFormat: Text.PlainText
                leftPadding: 12
                rightPadding: 12
                topPadding: 5
                bottomPadding: 5
                font.family: Fonts.system
                font.pixelSize: 13
                font.weight: index === root.current ? Font.DemiBold : Font.Medium
                color: index === root.current ? Theme.primaryText : Theme.secondaryText
                TapHandler { onTapped: root.picked(index) }
            }
        }
    }
}
