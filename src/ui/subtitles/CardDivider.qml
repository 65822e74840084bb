import QtQuick

// The faint rule above a card's footer line, as wide as it is given.
Rectangle {
    objectName: "cardDivider"
    implicitHeight: 1
    height: 1
    color: Qt.rgba(1, 1, 1, 0.08)
}
