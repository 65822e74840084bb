import QtQuick
import Daloro.Account

// The first-run setup as the transcript window's sheet shows it, in a file of its own so that the
// sheet loads it by name when it comes up: a window whose sheet never comes up (every start once
// the setup is done) does not load the setup's types.
SetupView {
    objectName: "setupView"
}
