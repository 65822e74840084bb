import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Daloro.Ui

// A toolbar button: a symbol and a title (only the symbol with `iconOnly`), filled in ink, outlined
// or plain; a plain one that `isOn` keeps a light fill. Dimmed while disabled, while pressed. A
// button that opens a menu names it in `menu`: no tooltip stands over the menu while it is open.
Button {
    id: root
    enum Kind { Filled, Outlined, Plain }
    property int kind: BarButton.Kind.Plain
    property bool isOn: false
    property bool iconOnly: false
    property string symbol
    property string help
    property T.Popup menu: null

    implicitHeight: 30
    implicitWidth: Math.max(30, row.implicitWidth + 22)
    padding: 0
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard where it was.
    focusPolicy: Qt.TabFocus
    opacity: !enabled ? 0.55 : (down ? 0.75 : 1)
    font.family: Fonts.rounded
    font.pixelSize: 13
    font.weight: Font.DemiBold
    ToolTip.visible: hovered && help.length > 0 && !(menu && menu.visible)
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.name: text
    Accessible.description: help

    readonly property color ink: kind === BarButton.Kind.Filled ? Theme.onInk : Theme.primaryText

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                name: root.symbol
                size: 15
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !root.iconOnly
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 8
        color: root.kind === BarButton.Kind.Filled
               ? Theme.ink
               : (root.isOn ? Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.08)
                            : (root.hovered && root.enabled ? Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.05) : "transparent"))
        opacity: root.kind === BarButton.Kind.Filled && root.hovered && root.enabled ? 0.85 : 1
        border.width: root.kind === BarButton.Kind.Outlined ? 1 : 0
        border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.14)
    }
    FocusRing { controlRadius: 8 }
}
