import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Daloro.Kit
import Daloro.Ui

// A small icon-only button of a row, highlighted under the pointer; `help` is its tooltip and
// accessible name. A button that opens a menu names it in `menu`: no tooltip stands over the menu
// while it is open.
AbstractButton {
    id: root
    property string symbol
    property string help
    implicitWidth: 30
    implicitHeight: 30
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard where it was.
    focusPolicy: Qt.TabFocus
    // Whether the tooltip shows; a row widens it (a disabled button gets no hover of its own).
    property bool showsHelp: hovered
    // The menu this button opened, while it exists (a made menu is let go as it closes).
    property T.Popup menu: null
    Accessible.name: help

    // Made when the pointer first rests on the button: rows scrolled past make no tooltips.
    property bool helpWanted: false
    onShowsHelpChanged: if (showsHelp) helpWanted = true
    Loader {
        active: root.helpWanted
        sourceComponent: PlainToolTip {
            objectName: "helpTip"
            parent: root
            visible: root.showsHelp && root.help.length > 0 && !(root.menu && root.menu.visible)
            text: root.help
        }
    }

    background: Rectangle {
        radius: 7
        color: root.hovered && root.enabled ? VoiceTheme.tint(Theme.primaryText, 0.08) : "transparent"
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            size: 14
            color: Theme.primaryText
            opacity: root.enabled ? 0.85 : 0.3
        }
    }
    FocusRing { controlRadius: 7 }
}
