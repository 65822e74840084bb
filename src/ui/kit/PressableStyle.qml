import QtQuick
import QtQuick.Controls.Basic

// A button whose whole face (its fill and its label) answers a press: it dims to `pressedOpacity`
// and shrinks to 97 % about its centre, easing out over 0.12 s both ways. Disabled it is drawn at
// `disabledOpacity`.
Button {
    id: root
    property real pressedOpacity: 0.8
    property real disabledOpacity: 1

    opacity: !enabled ? disabledOpacity : (down ? pressedOpacity : 1)
    scale: down ? 0.97 : 1
    Behavior on opacity { EaseOut { duration: 120 } }
    Behavior on scale { EaseOut { duration: 120 } }
}
