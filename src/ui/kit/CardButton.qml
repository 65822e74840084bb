import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A button of the reply card: filled blue with white ink when `prominent`, else plain on the text
// background with the card's line; a symbol before the title, which cross-fades to its next one
// (SymbolSwap). Pressed, it dims to 75 % and shrinks a little; disabled it is drawn at 60 %.
PressableStyle {
    id: root
    property bool prominent: false
    property string symbol
    property string help

    implicitHeight: 34
    implicitWidth: row.implicitWidth + 28
    padding: 0
    hoverEnabled: true
    pressedOpacity: 0.75
    disabledOpacity: 0.6
    font.family: Fonts.system
    font.pixelSize: 13
    font.weight: Font.DemiBold
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.description: help

    readonly property color ink: prominent ? "white" : Theme.primaryText

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            SymbolSwap {
                objectName: "cardButtonSymbol"
                visible: root.symbol.length > 0
                name: root.symbol
                size: 14
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 9
        color: root.prominent ? Theme.replyBlue : Theme.textBackground
        border.width: root.prominent ? 0 : 1
        border.color: Theme.cardLine
    }
    FocusRing { controlRadius: 9 }
}
