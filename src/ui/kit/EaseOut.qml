import QtQuick

// A number animation on the kit's ease-out curve (Motion.easeOut).
NumberAnimation {
    duration: 200
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Motion.easeOut
}
