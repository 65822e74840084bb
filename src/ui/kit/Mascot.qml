import QtQuick
import Daloro.Ui

// The product's mascot in a `size` px square: the amber question bubble. Decoration only.
Symbol {
    name: "mascot"
    color: Theme.mascot
    Accessible.ignored: true
}
