import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A menu item that shows its action's shortcut as the desktop writes it, right-aligned (Basic's
// item draws none). In a list of choices (`markable`) the chosen one is `marked` with a check: a
// binding the click does not flip, unlike a checkable item's own check.
MenuItem {
    id: root
    property bool markable: false
    property bool marked: false
    readonly property string shortcutText: keys.text

    ShortcutText {
        id: keys
        sequence: root.action ? root.action.shortcut : undefined
    }

    implicitWidth: Math.max(200, leftPadding + label.implicitWidth + 24 + shortcutLabel.implicitWidth + rightPadding)
    contentItem: Item {
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.left: parent.left
            anchors.leftMargin: root.markable ? 20 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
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
    background: Rectangle {
        implicitHeight: 28
        color: root.highlighted ? Theme.accent : "transparent"
        opacity: root.highlighted ? 0.18 : 1
        radius: 4
    }
}
