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
    // Qt's tooltips (the style's) dark, as the panel is.
    palette.toolTipBase: PanelTheme.bannerBackground
    palette.toolTipText: PanelTheme.chromeText
    minimumWidth: 460
    minimumHeight: 120

    // A press on the background or a grip that moves past the drag distance hands the panel to
    // the window manager, to move it (or resize it by `edges`) while the button stays down. Not on
    // the press itself: a click whose release reaches the server before the manager has taken the
    // pointer leaves the panel following the pointer until the next click.
    component WindowDrag: MouseArea {
        property int edges: 0
        property point pressedAt
        property bool handedOver: false
        acceptedButtons: Qt.LeftButton
        onPressed: (mouse) => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            handedOver = false
        }
        onPositionChanged: (mouse) => {
            if (!pressed || handedOver)
                return
            if (Math.max(Math.abs(mouse.x - pressedAt.x), Math.abs(mouse.y - pressedAt.y)) < Qt.styleHints.startDragDistance)
                return
            handedOver = true
            if (edges === 0)
                panel.startSystemMove()
            else
                panel.startSystemResize(edges)
        }
    }

    // Dragging the background moves the panel.
    WindowDrag {
        objectName: "panelDrag"
        anchors.fill: parent
    }

    SubtitleView {
        anchors.fill: parent
        model: panel.model
        cards: panel.cards
        translucent: panel.translucent
    }

    // Edge and corner grips.
    component Grip: WindowDrag {}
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
