import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A settings row with a small switch. `checked` shows the setting (bind it); `toggled` says the
// user flipped the switch, with the new state: write the setting there and never assign `checked`,
// so that changes made elsewhere keep showing. The switch's accessible name is the row's title.
SettingsRow {
    id: root
    property bool checked
    signal toggled(bool checked)

    Switch {
        id: toggle
        objectName: "settingsSwitch"
        checked: root.checked
        padding: 0
        spacing: 0
        implicitWidth: implicitIndicatorWidth
        implicitHeight: implicitIndicatorHeight
        focusPolicy: Qt.StrongFocus
        Accessible.name: root.title
        onToggled: root.toggled(checked)

        indicator: Rectangle {
            implicitWidth: 32
            implicitHeight: 18
            radius: height / 2
            color: toggle.checked ? Theme.accent : Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.2)
            opacity: toggle.enabled ? 1 : 0.4
            antialiasing: true
            Rectangle {
                x: toggle.checked ? parent.width - width - 2 : 2
                anchors.verticalCenter: parent.verticalCenter
                width: parent.height - 4
                height: width
                radius: width / 2
                color: "white"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.12)
                antialiasing: true
            }
        }
        contentItem: Item {}
        FocusRing { controlRadius: toggle.height / 2 }
    }
}
