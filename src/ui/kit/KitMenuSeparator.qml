import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The rule between groups of a KitMenu, in the window's look (Basic's takes the platform palette,
// which does not follow the dark look).
MenuSeparator {
    padding: 2
    verticalPadding: 6
    contentItem: Rectangle {
        implicitWidth: 188
        implicitHeight: 1
        color: Theme.separator
    }
}
