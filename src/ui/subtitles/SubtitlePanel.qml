import QtQuick
import QtQuick.Window
import Daloro.Kit
import Daloro.Ui

// The floating subtitle panel's window. The overlay controller sets its flags (a frameless tool
// window that takes no focus, kept on top per the setting), its frame and its translucency.
Window {
    id: panel
    required property SubtitleViewModel model
    // The catch-up and asked-you cards; none: the lines always show.
    property SubtitleCards cards: null
    property bool translucent: false

    //: Title of the floating subtitles' window, as the window list shows it
    title: qsTr("Subtitles")
    color: translucent ? "transparent" : PanelTheme.background
    minimumWidth: 460
    minimumHeight: 120

    // Dragging the background moves the panel; the window manager does the moving.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: panel.startSystemMove()
    }

    SubtitleView {
        anchors.fill: parent
        model: panel.model
        cards: panel.cards
        translucent: panel.translucent
    }

    // Edge and corner grips.
    component Grip: MouseArea {
        property int edges
        acceptedButtons: Qt.LeftButton
        onPressed: panel.startSystemResize(edges)
    }
    readonly property int grip: 6
    Grip { edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor; x: 0; y: panel.grip; width: panel.grip; height: panel.height - 2 * panel.grip }
    Grip { edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor; x: panel.width - panel.grip; y: panel.grip; width: panel.grip; height: panel.height - 2 * panel.grip }
    Grip { edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor; x: panel.grip; y: 0; width: panel.width - 2 * panel.grip; height: panel.grip }
    Grip { edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor; x: panel.grip; y: panel.height - panel.grip; width: panel.width - 2 * panel.grip; height: panel.grip }
    Grip { edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor; x: 0; y: 0; width: panel.grip * 2; height: panel.grip * 2 }
    Grip { edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor; x: panel.width - 2 * panel.grip; y: panel.height - 2 * panel.grip; width: panel.grip * 2; height: panel.grip * 2 }
    Grip { edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor; x: panel.width - 2 * panel.grip; y: 0; width: panel.grip * 2; height: panel.grip * 2 }
    Grip { edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor; x: 0; y: panel.height - 2 * panel.grip; width: panel.grip * 2; height: panel.grip * 2 }
}
