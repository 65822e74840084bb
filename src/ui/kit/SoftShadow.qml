import QtQuick

// A soft shadow under a rounded shape, drawn without shader effects: `blur` faint layers of black
// under the shape moved `offsetY` down, each one a pixel wider all round than the next, together
// as dark as `strength` where they all lie. Fill the shape's place with it, before the shape.
Item {
    id: root
    property real cornerRadius: 0
    property int blur: 2
    property real offsetY: 1
    property real strength: 0.08

    Repeater {
        model: root.blur
        Rectangle {
            required property int index
            readonly property real spread: root.blur - 1 - index
            x: -spread
            y: root.offsetY - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.cornerRadius + spread
            color: Qt.rgba(0, 0, 0, 1 - Math.pow(1 - root.strength, 1 / root.blur))
        }
    }
}
