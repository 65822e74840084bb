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
    // The sheet itself, in the middle of the window.
    readonly property Item card: sheet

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

    // 500 wide (less in a narrower window), as tall as the step on screen; a window too short for
    // it leaves the view to scroll.
    FocusScope {
        id: sheet
        objectName: "setupSheet"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, setupViewSlot.item ? setupViewSlot.item.implicitWidth : 500)
        height: Math.min(parent.height - 48, setupViewSlot.item ? setupViewSlot.item.implicitHeight : 480)
        focus: root.visible

        CardBackground {
            anchors.fill: parent
            cornerRadius: 14
        }
        // The first-run setup (SetupSheetContent), made each time the sheet comes up with the
        // presenter's setup model (the settings, the account, the profile sync and the permission
        // facts read as it was made); it goes with the sheet, and the model after it. It is loaded by
        // name, not from an inline component, so that a window whose sheet never comes up loads none
        // of its types.
        Loader {
            id: setupViewSlot
            objectName: "setupViewSlot"
            readonly property bool wanted: root.visible && root.presenter.setup !== null
            anchors.fill: parent
            focus: true
            function make() {
                if (!wanted)
                    source = ""
                else if (item === null)
                    setSource("SetupSheetContent.qml", { setup: root.presenter.setup })
            }
            onWantedChanged: make()
            Component.onCompleted: make()
        }
    }
}
