import QtQuick
import Daloro.Kit

// The faint rule above a card's footer line, as wide as it is given.
Rectangle {
    objectName: "cardDivider"
    implicitHeight: 1
    height: 1
    color: PanelTheme.divider
}
