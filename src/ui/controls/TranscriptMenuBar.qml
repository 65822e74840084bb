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
        MenuSeparator {}
        KitMenuItem { action: root.actions.quit }
    }
    KitMenu {
        objectName: "sessionMenu"
        //: Menu bar title of the listening commands
        title: qsTr("Session")
        KitMenuItem { action: root.actions.listen }
        KitMenuItem { action: root.actions.stop }
        MenuSeparator {}
        KitMenuItem { action: root.actions.subtitles }
        KitMenuItem { action: root.actions.catchUp }
        KitMenuItem { action: root.actions.summarize }
        MenuSeparator {}
        KitMenuItem { action: root.actions.history }
    }
    KitMenu {
        id: helpMenu
        objectName: "helpMenu"
        //: Menu bar title
        title: qsTr("Help")
        KitMenuItem { action: root.actions.help }
        KitMenuItem { action: root.actions.support }
        MenuSeparator {}
        KitMenuItem { action: root.actions.privacy }
        KitMenuItem { action: root.actions.terms }
        MenuSeparator {}
        KitMenuItem { action: root.actions.about }

        // "Check for Updates…" just before About, only while the build has a feed: made and
        // removed with it. (An item that is there but hidden keeps the place it was first laid out
        // in, and About would lie under it.)
        readonly property bool offersUpdates: root.controls.checksForUpdates
        property KitMenuItem updatesItem: null
        function placeUpdates() {
            if (offersUpdates && !updatesItem) {
                updatesItem = updatesComponent.createObject(helpMenu)
                insertItem(count - 1, updatesItem)
            } else if (!offersUpdates && updatesItem) {
                removeItem(updatesItem)
                updatesItem = null
            }
        }
        onOffersUpdatesChanged: placeUpdates()
        Component.onCompleted: placeUpdates()
        readonly property Component updatesComponent: Component {
            KitMenuItem {
                objectName: "updatesItem"
                action: root.actions.updates
            }
        }
    }
}
