import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The host of the first-run setup sheet: while the presenter shows it, a backdrop over the window's
// content takes every click, wheel and hover, and the sheet in the middle holds the setup view.
// Nothing dismisses it: Escape and clicks outside do nothing; it goes when the presenter says so.
// It covers the content only: the menu bar (Quit, Sign Out) stays usable.
Item {
    id: root
    required property SetupSheetPresenter presenter
    visible: presenter.shown
    z: 100

    SheetBackdrop {
        objectName: "setupSheetBackdrop"
        anchors.fill: parent
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    FocusScope {
        id: sheet
        objectName: "setupSheet"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        height: Math.min(parent.height - 48, setupViewSlot.item ? setupViewSlot.item.implicitHeight + 48 : 480)
        focus: root.visible

        CardBackground {
            anchors.fill: parent
            cornerRadius: 14
        }
        // The first-run setup (SetupView of the account pages), built with the settings, the
        // account, the profile sync and the two permission facts read when it is made.
        Loader {
            id: setupViewSlot
            objectName: "setupViewSlot"
            anchors.fill: parent
            anchors.margins: 24
            active: root.visible
            focus: true
            sourceComponent: null
        }
    }
}
