import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// A bold, underlined text link in a colour, with an optional tooltip.
AbstractButton {
    id: root
    property color color: Theme.accent
    property string help
    hoverEnabled: true
    padding: 0
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 13
        font.weight: Font.Bold
        font.underline: true
        color: root.color
        opacity: root.hovered ? 0.8 : 1
    }
    FocusRing { controlRadius: 4 }
}
