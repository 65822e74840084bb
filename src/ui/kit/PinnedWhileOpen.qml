import QtQuick
import QtQuick.Templates as T

// Keeps `popup` where it opened for as long as it is open. A popup is placed against an item (its
// parent) and follows that item: a banner coming or going above a list moves the list, and a popup
// opened on a row would slide under the pointer, so that a click aimed at its field lands on
// whatever is there instead. Once the popup is open it moves to the window's overlay, at the same
// place, and as it closes it goes back to the item, where it had opened against it, so that the
// next opening starts from the item again.
//
// Menus of a menu bar (the bar does not move) and submenus (they follow their menu, which is
// pinned itself) are left as they are.
QtObject {
    id: root
    required property T.Popup popup
    // The item the popup was placed against, while the popup is pinned.
    property Item home: null

    // The window's overlay, which holds the popup's own item from the moment it opens.
    function overlayOf(popup) {
        const face = popup.contentItem || popup.background
        return face && face.parent ? face.parent.parent : null
    }

    // Where the popup opened against `home`, given back to it as it closes.
    property point homePlace

    // Once open, the popup's place is settled (its own rules have kept it inside the window): it
    // is taken over to the overlay there.
    readonly property Connections watch: Connections {
        target: root.popup
        function onOpened() {
            const popup = root.popup
            const from = popup.parent
            const overlay = root.overlayOf(popup)
            if (!from || !overlay || from === overlay)
                return
            const ofMenu = (from instanceof T.MenuItem && from.subMenu === popup)
                           || from instanceof T.MenuBarItem
            if (ofMenu)
                return
            root.homePlace = Qt.point(popup.x, popup.y)
            const at = from.mapToItem(overlay, popup.x, popup.y)
            root.home = from
            popup.parent = overlay
            popup.x = at.x
            popup.y = at.y
        }
        function onClosed() {
            const popup = root.popup
            const home = root.home
            root.home = null
            if (!home || popup.opened)
                return
            popup.parent = home
            popup.x = root.homePlace.x
            popup.y = root.homePlace.y
        }
    }
}
