import QtQuick
import Daloro.Ui

// The frame of a text field on the text background: a blue line 1.5 px wide while focused, else a
// faint one; a change of focus eases both over 0.15 s.
Rectangle {
    property bool focused: false
    radius: 10
    color: Theme.textBackground
    border.width: focused ? 1.5 : 1
    border.color: focused ? Qt.rgba(Theme.replyBlue.r, Theme.replyBlue.g, Theme.replyBlue.b, 0.7)
                          : Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.12)
    Behavior on border.width { EaseOut { duration: 150 } }
    Behavior on border.color { EaseOutColor { duration: 150 } }
}
