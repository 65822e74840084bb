import QtQuick
import Daloro.Ui

// One of the bundled symbols (kit/symbols), in a colour, fitted into a square of `size` px.
SymbolImage {
    property real size: 16
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
}
