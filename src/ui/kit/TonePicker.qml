import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// Casual, polite or formal: one label per tone on a track, the chosen one on a white pill with a
// soft shadow that springs to the next choice, the labels easing to their new colours. One stop for Tab; the arrow keys pick the tone
// before or after.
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
    Item {
        id: pill
        objectName: "tonePill"
        readonly property Item target: row.children.length > root.current ? row.children[root.current] : null
        x: target ? row.x + target.x : 0
        y: row.y
        width: target ? target.width : 0
        height: row.height
        Behavior on x { Spring { response: Motion.toneResponse; dampingFraction: Motion.toneDamping } }
        Behavior on width { Spring { response: Motion.toneResponse; dampingFraction: Motion.toneDamping } }
        // The shadow: black at 8 %, 1 px down, blurred over about 2 px.
        SoftShadow {
            anchors.fill: parent
            cornerRadius: 7
            blur: 2
            strength: 0.08
        }
        Rectangle {
            anchors.fill: parent
            radius: 7
            color: Theme.textBackground
        }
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
                // The colour eases as the pill springs across (about its settle time); the weight
                // of a static font has no steps between, so it changes at once.
                Behavior on color { EaseOutColor { duration: 300 } }
                TapHandler { onTapped: root.picked(index) }
            }
        }
    }
}
