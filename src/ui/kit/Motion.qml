pragma Singleton
import QtQuick

// The reply box's motion in one place: its springs and its ease-out.
//
// A spring is named by its response (the period of its undamped swing, in seconds) and its damping
// fraction (1 settles without overshoot; below 1 it overshoots a little). Qt Quick's
// SpringAnimation integrates in fixed steps of 16 ms:
//     v += spring * (target - x) - damping * v;    x += v * 0.016
// which is the spring  x'' = k (target - x) - c x'  (mass 1) with k = spring / 0.016 and
// c = damping / 0.016. A response r and a damping fraction f make ω = 2π / r, k = ω² and c = 2fω:
//     spring = 0.016 ω²        damping = 0.016 · 2fω
// so that Spring { response: 0.38; dampingFraction: 0.86 } swings like that spring, overshooting
// by about half a percent and settling within about a response. It stops once it is within
// `epsilon` of its target and slower than that: 0.001 here, fine enough for opacities and scales.
//
// The ease-out is the cubic Bézier (0, 0) (0.58, 1) (1, 1).
QtObject {
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]

    function springOf(response) {
        const omega = 2 * Math.PI / response
        return 0.016 * omega * omega
    }
    function dampingOf(response, dampingFraction) {
        return 0.016 * 2 * dampingFraction * (2 * Math.PI / response)
    }

    // The springs.
    readonly property real cardResponse: 0.42 // the card's frame, between loading, ready and failed
    readonly property real cardDamping: 0.88
    readonly property real boxResponse: 0.38 // the reply box, as the card comes or goes
    readonly property real boxDamping: 0.86
    readonly property real revealResponse: 0.45 // the ready reply's pieces coming in
    readonly property real revealDamping: 0.85
    readonly property real toneResponse: 0.3 // the tone picker's pill
    readonly property real toneDamping: 0.85

    // The reply card's failed row and its other content, which share the card's top: the one
    // fades out over this many ms, then the other in.
    readonly property int failedHandOver: 150
}
