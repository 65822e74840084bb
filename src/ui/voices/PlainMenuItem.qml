import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// A menu item whose label is shown as typed: a name in it never turns into markup.
MenuItem {
    id: root
    contentItem: Text {
        leftPadding: root.indicator && root.indicator.visible ? root.indicator.width + root.spacing : 0
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: root.font
        color: root.enabled ? Theme.primaryText : Theme.tertiaryText
        verticalAlignment: Text.AlignVCenter
    }
}
