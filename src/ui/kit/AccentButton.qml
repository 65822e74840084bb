import QtQuick
import Daloro.Ui

// The filled accent button: the main forward action of a form (sign-in, setup). White label in
// both looks.
FilledButton {
    fill: Theme.accent
    labelColor: "white"
}
