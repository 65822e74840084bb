import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The transcript window's menu bar: File (settings, sign-in, quit), Session (the listening and
// meeting commands) and Help. Items show their shortcuts; "Check for Updates…" is there only in a
// build with an update feed.
MenuBar {
    id: root
    required property ControlActions actions
    required property TranscriptControls controls

    delegate: MenuBarItem {
        id: barItem
        contentItem: Text {
            text: barItem.text
            textFormat: Text.PlainText
            font: barItem.font
            color: Theme.primaryText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 28
            color: barItem.highlighted ? Theme.separator : Theme.windowBackground
        }

        // The bar keeps its "a menu is open" state when a menu closes while the pointer rests on
        // its title: it takes that close for the press of a click on the title, whose release
        // toggles the menu shut. When the menu closed some other way (Escape, an item chosen from
        // the keyboard), no such release comes, and the next click on a title "closes" the closed
        // menu and opens nothing. So once the event that closed the menu has been delivered, a
        // close that no click on the title explains is handed to the bar as that toggle; the
        // keyboard focus stays where the closing put it.
        property bool closeUnexplained: false
        property bool justTriggered: false
        onTriggered: {
            closeUnexplained = false
            justTriggered = true
            Qt.callLater(() => barItem.justTriggered = false)
        }
        function settleClose() {
            if (!closeUnexplained || pressed || !highlighted || (menu && menu.visible))
                return
            closeUnexplained = false
            const focused = Window.activeFocusItem
            triggered()
            if (focused && focused !== barItem)
                focused.forceActiveFocus()
        }
        onPressedChanged: {
            if (!pressed && closeUnexplained)
                Qt.callLater(settleClose)
        }
        Connections {
            target: barItem.menu
            function onAboutToHide() {
                if (barItem.hovered && barItem.highlighted && !barItem.justTriggered) {
                    barItem.closeUnexplained = true
                    Qt.callLater(barItem.settleClose)
                }
            }
        }
    }
    background: Rectangle {
        implicitHeight: 28
        color: Theme.windowBackground
    }

    KitMenu {
        objectName: "fileMenu"
        //: Menu bar title
        title: qsTr("File")
        KitMenuItem { action: root.actions.settings }
        KitMenuItem { action: root.actions.signInOrOut }
        KitMenuSeparator {}
        KitMenuItem { action: root.actions.quit }
    }
    KitMenu {
        objectName: "sessionMenu"
        //: Menu bar title of the listening commands
        title: qsTr("Session")
        KitMenuItem { action: root.actions.listen }
        KitMenuItem { action: root.actions.stop }
        KitMenuSeparator {}
        KitMenuItem { action: root.actions.subtitles }
        KitMenuItem { action: root.actions.catchUp }
        KitMenuItem { action: root.actions.summarize }
        KitMenuSeparator {}
        KitMenuItem { action: root.actions.history }
    }
    KitMenu {
        id: helpMenu
        objectName: "helpMenu"
        //: Menu bar title
        title: qsTr("Help")
        KitMenuItem { action: root.actions.help }
        KitMenuItem { action: root.actions.support }
        KitMenuSeparator {}
        KitMenuItem { action: root.actions.privacy }
        KitMenuItem { action: root.actions.terms }
        KitMenuSeparator {}
        KitMenuItem { action: root.actions.about }

        // "Check for Updates…" just before About, only while the build has a feed: made and
        // removed with it. (An item that is there but hidden keeps the place it was first laid out
        // in, and About would lie under it.) Made by an Instantiator: an item made with the menu as
        // its parent is no item of the scene until the menu takes it, which Qt Quick warns of.
        // Switched by `active`: a model count going from 1 to 0 made the item again right after
        // removing it (Qt 6.4).
        Instantiator {
            model: 1
            active: root.controls.checksForUpdates
            delegate: KitMenuItem {
                objectName: "updatesItem"
                action: root.actions.updates
            }
            onObjectAdded: (index, item) => helpMenu.insertItem(helpMenu.count - 1, item)
            onObjectRemoved: (index, item) => helpMenu.removeItem(item)
        }
    }
}
