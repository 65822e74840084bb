import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A menu in the window's light or dark look: Basic's own is always light. A menu taller than the
// window scrolls (menus cannot leave the window).
Menu {
    id: root
    margins: 0
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 28
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
        radius: 6
    }
    delegate: KitMenuItem {}
}
