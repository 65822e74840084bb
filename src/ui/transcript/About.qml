import QtQuick
import Daloro.Controls

// "About Tovi?" as the transcript window shows it, in a file of its own so that the window loads it
// by name when first asked for: a window never asked does not load the dialog types.
AboutDialog {
}
