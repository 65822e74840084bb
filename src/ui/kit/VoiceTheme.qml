pragma Singleton
import QtQuick
import Daloro.Ui

// What the speaker-naming and saved-voice views draw beyond Theme: the toast's text on its
// always-dark card, its shadow, a saved voice's strength colours, and translucent forms of any
// colour. Every other colour of those views is Theme's.
QtObject {
    // The toast's card is Theme.panelBackground in both appearances, with white text.
    readonly property color navyText: "white"
    readonly property color navySecondaryText: Qt.rgba(1, 1, 1, 0.7)
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.22)
    // A saved voice's strength, none to strong.
    readonly property var strengthColors: [Theme.secondaryText, Theme.warning,
        Theme.dark ? "#9A9EB4" : "#7D8197", Theme.dark ? "#6CC27A" : "#4E9A5B",
        Theme.dark ? "#8FD99B" : "#2F6B3B"]

    function strength(level: int): color {
        return strengthColors[Math.max(0, Math.min(4, level))]
    }
    // `base` at `alpha` opacity.
    function tint(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }
    // A colour of a light and dark pair given by the models.
    function pick(light: color, darkColor: color): color {
        return Theme.dark ? darkColor : light
    }
}
