import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A −/+ stepper for a whole number from `from` to `to`. `value` shows the setting (bind it; it is
// never assigned here); `stepped` says the user asked for a new value, already within the bounds:
// write the setting there. A value outside the bounds (one stored by an older version) shows as
// it is, and a step brings it to the nearest bound. Each button is disabled where it would lead no
// further; the arrow keys step too. Name it for assistive technology by `accessibleName` (the
// row's title).
FocusScope {
    id: root
    property int value
    property int from: 0
    property int to: 10
    property int stepSize: 1
    property string accessibleName
    signal stepped(int value)

    readonly property bool canDecrease: value > from
    readonly property bool canIncrease: value < to

    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.SpinBox
    Accessible.name: accessibleName
    Accessible.description: String(value)

    function decrease() {
        if (canDecrease)
            stepped(Math.max(from, Math.min(to, value - stepSize)))
    }
    function increase() {
        if (canIncrease)
            stepped(Math.min(to, Math.max(from, value + stepSize)))
    }

    Keys.onUpPressed: increase()
    Keys.onRightPressed: increase()
    Keys.onDownPressed: decrease()
    Keys.onLeftPressed: decrease()

    Rectangle {
        id: frame
        implicitWidth: 2 * 28 + 1
        implicitHeight: 24
        radius: 7
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
        antialiasing: true

        Row {
            anchors.fill: parent
            StepButton {
                objectName: "stepperDecrease"
                face: "−"
                enabled: root.enabled && root.canDecrease
                onClicked: root.decrease()
                //: The stepper's button that lowers the number, read by assistive technology
                Accessible.name: qsTr("Decrease")
            }
            Rectangle {
                width: 1
                height: parent.height - 8
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.separator
            }
            StepButton {
                objectName: "stepperIncrease"
                face: "+"
                enabled: root.enabled && root.canIncrease
                onClicked: root.increase()
                //: The stepper's button that raises the number, read by assistive technology
                Accessible.name: qsTr("Increase")
            }
        }
    }

    // The scope takes the focus only from the keyboard (its buttons take none).
    FocusRing {
        shown: root.activeFocus
        controlRadius: 7
    }

    component StepButton: Button {
        id: step
        property string face
        width: 28
        height: frame.height
        padding: 0
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            text: step.face
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
            opacity: step.enabled ? 1 : 0.3
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: Theme.primaryText
            opacity: step.down ? 0.1 : 0
        }
    }
}
