import QtQuick
import Daloro.Ui

// The veil behind a sheet: the window's content shows through, dimmed.
Rectangle {
    color: Theme.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.22)
}
