import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// A tooltip whose text is shown as typed: names in it never turn into markup.
ToolTip {
    id: root
    delay: 600
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.font
        color: Theme.primaryText
    }
    background: CardBackground {
        cornerRadius: 6
    }
}
