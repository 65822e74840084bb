import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// A symbol button of the line actions: 26 × 24, no chrome, its tooltip `help`. With
// `replacesSymbol` a new symbol cross-fades in (SymbolSwap), else it shows at once.
Button {
    id: root
    property string symbol
    property color tint: Theme.secondaryText
    property string help
    property bool replacesSymbol: false
    implicitWidth: 26
    implicitHeight: 24
    padding: 0
    flat: true
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    ToolTip.visible: hovered
    ToolTip.text: help
    ToolTip.delay: 500
    Accessible.name: help
    contentItem: Item {
        SymbolSwap {
            objectName: "lineActionSymbol"
            anchors.centerIn: parent
            replaces: root.replacesSymbol
            name: root.symbol
            size: 14
            color: root.tint
            opacity: root.hovered ? 1 : 0.85
        }
    }
    background: Item {}
}
