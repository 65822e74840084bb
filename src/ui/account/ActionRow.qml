import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The bottom row of a change sheet: progress while busy, then Cancel and the primary button.
RowLayout {
    id: root
    property bool busy
    property alias primaryText: primary.text
    property alias primaryEnabled: primary.enabled
    property alias primaryName: primary.objectName
    signal cancel()
    signal primaryClicked()
    Layout.fillWidth: true
    Layout.topMargin: 4
    spacing: 10
    BusyIndicator {
        objectName: "busyIndicator"
        visible: root.busy
        running: visible
        implicitWidth: 18
        implicitHeight: 18
        padding: 0
    }
    Item { Layout.fillWidth: true }
    OutlinedButton {
        objectName: "cancelButton"
        buttonHeight: 32
        //: Closes the sheet
        text: qsTr("Cancel")
        onClicked: root.cancel()
    }
    AccentButton {
        id: primary
        buttonHeight: 32
        leftPadding: 16
        rightPadding: 16
        onClicked: root.primaryClicked()
    }
}
