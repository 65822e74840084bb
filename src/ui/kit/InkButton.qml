import QtQuick
import Daloro.Ui

// The filled ink button: a page's primary action (near-black with a white label in the light look,
// near-white with a near-black label in the dark one).
FilledButton {
    buttonHeight: 32
    fill: Theme.ink
    labelColor: Theme.onInk
}
