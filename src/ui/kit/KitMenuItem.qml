import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A menu item in the window's look that shows its action's shortcut as the desktop writes it,
// right-aligned (Basic's item draws none), and a chevron when it opens a submenu. Its text is shown
// as written (a name in it never turns into markup) and cut with an ellipsis past `maximumWidth`.
// In a list of choices (`markable`) the chosen one is `marked` with a check: a binding the click
// does not flip, unlike a checkable item's own check.
MenuItem {
    id: root
    property bool markable: false
    property bool marked: false
    // The widest the item asks to be; a long name is cut, not the menu widened across the window.
    property real maximumWidth: 360
    readonly property string shortcutText: keys.text
    readonly property real arrowRoom: subMenu ? 16 + spacing : 0

    ShortcutText {
        id: keys
        sequence: root.action ? root.action.shortcut : undefined
    }

    leftPadding: 8
    rightPadding: 8 + arrowRoom
    implicitWidth: Math.min(maximumWidth,
                            Math.max(200, leftPadding + implicitContentWidth + rightPadding))
    contentItem: Item {
        readonly property real labelLeft: root.markable ? 20 : 0
        readonly property real shortcutRoom: shortcutLabel.text.length > 0 ? 24 + shortcutLabel.implicitWidth : 0
        implicitWidth: labelLeft + label.implicitWidth + shortcutRoom
        implicitHeight: label.implicitHeight
        Text {
            id: label
            objectName: "menuItemText"
            anchors.left: parent.left
            anchors.leftMargin: parent.labelLeft
            anchors.right: parent.right
            anchors.rightMargin: parent.shortcutRoom
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: root.font
            color: Theme.primaryText
            opacity: root.enabled ? 1 : 0.4
        }
        Text {
            id: shortcutLabel
            objectName: "shortcutLabel"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.shortcutText
            textFormat: Text.PlainText
            font: root.font
            color: Theme.secondaryText
            opacity: root.enabled ? 1 : 0.4
        }
    }
    indicator: Symbol {
        x: root.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: root.markable && root.marked
        name: "check"
        size: 14
        color: Theme.primaryText
    }
    arrow: Symbol {
        x: root.width - 8 - width
        anchors.verticalCenter: parent.verticalCenter
        visible: root.subMenu !== null
        name: "chevron-right"
        size: 16
        color: Theme.secondaryText
        opacity: root.enabled ? 1 : 0.4
    }
    background: Rectangle {
        implicitHeight: 28
        color: root.highlighted ? Theme.accent : "transparent"
        opacity: root.highlighted ? 0.18 : 1
        radius: 4
    }
}
