import QtQuick
import Daloro.Ui

// A symbol that replaces itself when `name` changes, as a button's label swaps its symbol (Read
// Aloud and Stop, Copy and Copied): the old symbol fades out as it shrinks a little while the new
// one fades in, growing from that size to its own, on the kit's ease-out. The first symbol shows at
// once, and so does every change while `replaces` is false. `swapping` is true while both show.
Item {
    id: root
    property string name
    property real size: 16
    property color color
    property bool replaces: true
    readonly property bool swapping: swap.running

    // How small the old symbol ends and the new one starts.
    readonly property real swapScale: 0.8

    implicitWidth: size
    implicitHeight: size

    QtObject {
        id: d
        property bool made: false
        // The name the shown symbol had before the change.
        property string shown
    }
    Component.onCompleted: {
        d.shown = name
        d.made = true
    }
    onNameChanged: {
        const previous = d.shown
        d.shown = name
        if (!d.made || !replaces || previous === name) {
            swap.complete()
            return
        }
        // From where the shown symbol stands (a swap may come mid-swap).
        outgoing.name = previous
        outgoing.opacity = incoming.opacity
        outgoing.scale = incoming.scale
        incoming.opacity = 0
        incoming.scale = swapScale
        swap.restart()
    }

    Symbol {
        id: outgoing
        objectName: "replacedSymbol"
        anchors.centerIn: parent
        size: root.size
        color: root.color
        opacity: 0
        visible: opacity > 0
    }
    Symbol {
        id: incoming
        objectName: "shownSymbol"
        anchors.centerIn: parent
        name: root.name
        size: root.size
        color: root.color
    }
    ParallelAnimation {
        id: swap
        EaseOut { target: outgoing; property: "opacity"; to: 0 }
        EaseOut { target: outgoing; property: "scale"; to: root.swapScale }
        EaseOut { target: incoming; property: "opacity"; to: 1 }
        EaseOut { target: incoming; property: "scale"; to: 1 }
    }
}
