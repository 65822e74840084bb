pragma Singleton
import QtQuick
import Daloro.Ui

// The colours of the speaker-naming and saved-voice views in the current appearance (the
// application's theme pairs), and translucent forms of any colour: the views take every colour
// from here or from Theme.
QtObject {
    readonly property bool dark: Theme.dark
    readonly property color green: dark ? "#5DBB6A" : "#2E7D3A"
    readonly property color gold: dark ? "#F8BE2E" : "#E5A500"
    readonly property color goldText: dark ? "#E2B547" : "#93680A"
    readonly property color ink: dark ? "#F1F1F4" : "#17181D"
    // The ink button's label.
    readonly property color inkLabel: dark ? "#17181D" : "white"
    // The toast: dark in both appearances, with white text.
    readonly property color navy: "#1E2132"
    readonly property color navyText: "white"
    readonly property color navySecondaryText: Qt.rgba(1, 1, 1, 0.7)
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.22)
    readonly property color bannerFill: dark ? "#3A3220" : "#FFF6D6"
    readonly property color bannerBorder: dark ? "#6B5A28" : "#EBD07A"
    // A saved voice's strength, none to strong.
    readonly property var strengthColors: [Theme.secondaryText, dark ? "#E0A83A" : "#B7791F",
        dark ? "#9A9EB4" : "#7D8197", dark ? "#6CC27A" : "#4E9A5B", dark ? "#8FD99B" : "#2F6B3B"]

    function strength(level: int): color {
        return strengthColors[Math.max(0, Math.min(4, level))]
    }
    // `base` at `alpha` opacity.
    function tint(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }
    // A colour of a light and dark pair given by the models.
    function pick(light: color, darkColor: color): color {
        return dark ? darkColor : light
    }
}
