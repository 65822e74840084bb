import QtQuick

// A spring animation named by its response and damping fraction (see Motion for the mapping).
SpringAnimation {
    property real response: 0.4
    property real dampingFraction: 0.85
    spring: Motion.springOf(response)
    damping: Motion.dampingOf(response, dampingFraction)
    epsilon: 0.001
}
