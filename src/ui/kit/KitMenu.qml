import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A menu in the window's light or dark look (Basic's own is always light), with KitMenuItems,
// KitMenuSeparators and KitMenus as submenus, as wide as its widest item (a long name is cut by its
// item). It opens wholly inside its window: a menu taller than the window scrolls, one near the
// right or bottom edge is moved in, and a submenu with no room at the right of its menu opens at
// the left. Once open it stays where it opened, whatever moves the item it was opened on
// (PinnedWhileOpen).
Menu {
    id: root
    margins: 4
    padding: 4
    cascade: true
    overlap: 1
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 28
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
        radius: 6
    }
    delegate: KitMenuItem {}
    contentItem: ListView {
        // Read again when an item comes or goes, or changes its width.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < root.count; ++i) {
                const item = root.itemAt(i)
                if (item)
                    widest = Math.max(widest, item.implicitWidth)
            }
            return widest
        }
        implicitHeight: contentHeight
        model: root.contentModel
        interactive: Window.window ? contentHeight + root.topPadding + root.bottomPadding > Window.window.height
                                   : false
        clip: true
        currentIndex: root.currentIndex
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    readonly property PinnedWhileOpen pinned: PinnedWhileOpen { popup: root }
}
