import QtQuick

// A colour animation on the kit's ease-out curve (Motion.easeOut): what a colour does where a
// spring would move a number (a spring cannot drive a colour).
ColorAnimation {
    duration: 200
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Motion.easeOut
}
