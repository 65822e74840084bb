import QtQuick
import Daloro.Ui

// The keyboard's mark on a control: a ring in the accent colour just outside its edge while the
// focus came to it from the keyboard (Tab, Shift+Tab, a shortcut), never after a click.
//
// Put one inside each control a person can click; the kit's buttons carry their own. By default it
// follows the control's `visualFocus`; a list sets `shown` for its current row. `controlRadius` is
// the control's own corner radius; the ring stands `gap` outside the control's edge (inside where
// negative: a row in a clipped list).
Rectangle {
    id: ring
    objectName: "focusRing"
    property Item control: parent
    property bool shown: control !== null && control.visualFocus === true
    property real gap: 2
    property real controlRadius: 8

    readonly property real reach: gap + border.width
    x: -reach
    y: -reach
    width: control ? control.width + 2 * reach : 0
    height: control ? control.height + 2 * reach : 0
    z: 100
    visible: shown
    radius: Math.max(0, controlRadius + reach)
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    antialiasing: true
}
