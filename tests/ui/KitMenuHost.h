/*
 * Gives the kit's menu tests their QML scene as text, with its size as constants for working out
 * positions. A test finds the parts by objectName, and the submenu's entry by its index 1, so
 * names and order must hold. openAt moves the anchor first, then pops the menu up at its lower
 * edge.
 */
#pragma once

#include <QByteArray>

namespace daloro::test {

// Must equal the width written in the QML below, which can't read this constant.
constexpr int kMenuHostWidth = 640;
// Must equal the QML's height too: an anchor at 400 - 30 = 370, 24 high, asks for the menu at 394,
// leaving 6 pixels below.
constexpr int kMenuHostHeight = 400;

// A window with an item to open on, a menu with a submenu, and a popover placed under the item.
inline const QByteArray kMenuHost = R"qml(
import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
Window {
    id: window
    width: 640
    height: 400
    color: Theme.windowBackground
    Item {
        id: anchor
        objectName: "anchor"
        width: 100
        height: 24
    }
    function openAt(x, y) {
        anchor.x = x
        anchor.y = y
        menu.popup(anchor, 0, anchor.height)
    }
    KitMenu {
        id: menu
        objectName: "menu"
        KitMenuItem { objectName: "rename"; text: "Rename…" }
        KitMenu {
            objectName: "submenu"
            title: "Merge into"
            KitMenuItem { objectName: "anna"; text: "Anna Maria Lopez Fernandez" }
            KitMenuItem { text: "田中 太郎" }
            KitMenuItem { text: "Bob" }
        }
        KitMenuSeparator {}
        KitMenuItem { text: "Forget Zoë Müller-Lüdenscheidt von Hohenzollern-Sigmaringen…" }
    }
    Popup {
        id: popover
        objectName: "popover"
        parent: anchor
        y: anchor.height + 4
        width: 160
        height: 80
        readonly property PinnedWhileOpen pinned: PinnedWhileOpen { popup: popover }
    }
}
)qml";

} // namespace daloro::test
