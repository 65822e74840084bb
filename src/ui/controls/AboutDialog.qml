import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// "About Tovi?": the mascot over the product's name, its version and its build, closed by OK or
// Escape.
Dialog {
    id: root
    objectName: "aboutDialog"
    required property TranscriptControls controls
    // In the middle of the window (a popup's parent is the window's overlay).
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    // OK holds the focus, so that Return closes the box as Escape does.
    onOpened: okButton.forceActiveFocus()
    width: 320
    padding: 24

    background: Rectangle {
        color: Theme.windowBackground
        border.color: Theme.separator
        radius: 12
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 10
        Mascot {
            size: 64
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "aboutName"
            Layout.fillWidth: true
            text: root.controls.productName
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.family: Fonts.rounded
            font.pixelSize: 20
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "aboutVersion"
            Layout.fillWidth: true
            text: root.controls.versionText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Fonts.system
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }

    footer: Item {
        implicitHeight: okButton.implicitHeight + 24
        CardButton {
            id: okButton
            objectName: "aboutOk"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            width: 96
            prominent: true
            //: Button that closes the About box
            text: qsTr("OK")
            onClicked: root.accept()
            Keys.onReturnPressed: root.accept()
            Keys.onEnterPressed: root.accept()
        }
    }
}
