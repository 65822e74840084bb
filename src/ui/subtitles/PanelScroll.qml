import QtQuick
import QtQuick.Controls.Basic

// A scrolling part of the subtitle panel that leaves every press to the panel: a drag anywhere
// that is not a control moves the panel, whichever card shows, while the wheel and the scroll bar
// scroll. (A Flickable of its own would take the drag to scroll, and the panel could not be moved
// while it shows.)
Flickable {
    id: root
    contentWidth: width
    boundsBehavior: Flickable.StopAtBounds
    interactive: false
    WheelHandler {
        onWheel: (event) => {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
            root.contentY = Math.max(0, Math.min(root.contentHeight - root.height, root.contentY - step))
        }
    }
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
}
