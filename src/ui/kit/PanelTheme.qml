pragma Singleton
import QtQuick
import Daloro.Ui

// The floating subtitles' look, the same in both appearances: a dark card with white text at a
// few emphases, the application's colours in their dark members (from Theme), and the radii their
// parts share. The panel's views take every colour and corner from here.
QtObject {
    // The card.
    readonly property color background: Theme.panelBackground
    readonly property real cornerRadius: 22
    // Raised parts on the card: reply chips, the mascot button, the session banner, their buttons.
    readonly property real chipRadius: 12
    readonly property real bannerRadius: 10
    readonly property real buttonRadius: 6
    // Text (and symbols) by emphasis, strongest first.
    readonly property color text: "white"
    readonly property color hoveredText: Qt.rgba(1, 1, 1, 0.95)
    readonly property color chromeText: Qt.rgba(1, 1, 1, 0.92)
    readonly property color emphasisText: Qt.rgba(1, 1, 1, 0.85)
    readonly property color liveText: Qt.rgba(1, 1, 1, 0.8)
    readonly property color mutedText: Qt.rgba(1, 1, 1, 0.75)
    readonly property color statusText: Qt.rgba(1, 1, 1, 0.7)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.6)
    readonly property color placeholderText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color disabledText: Qt.rgba(1, 1, 1, 0.35)
    // Fills and rules.
    readonly property color selection: "white"
    readonly property color selectionInk: background
    readonly property color chromeOn: Qt.rgba(1, 1, 1, 0.16)
    readonly property color chromeHover: Qt.rgba(1, 1, 1, 0.08)
    readonly property color chipFill: Qt.rgba(1, 1, 1, 0.04)
    readonly property color chipHoverFill: Qt.rgba(1, 1, 1, 0.09)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.08)
    readonly property color grabHandle: Qt.rgba(1, 1, 1, 0.22)
    readonly property color bannerBackground: Qt.rgba(0.11, 0.11, 0.11, 0.97)
    // The application's colours.
    readonly property color originalText: Theme.panelOriginalText
    readonly property color accent: Theme.panelAccent
    readonly property color warning: Theme.panelWarning
    readonly property color problem: Theme.panelRed
    // What concerns the user: a line that asked or named them, the mascot button.
    readonly property color forYou: Theme.panelForYou
    readonly property color forYouInk: Theme.panelForYouInk

    // `base` at `alpha`: for a fill, a border or a fade of one of the colours above.
    function withAlpha(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }
}
