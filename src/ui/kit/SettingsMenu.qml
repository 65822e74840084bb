import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A pop-up menu for a settings row, as wide as its widest item. `choices` is a list of
// { text, value } (from a view model); `value` shows the setting (bind it; it is never assigned
// here), and a value that no item carries shows no item. `chosen` says the user picked an item,
// with its value: write the setting there. Name it for assistive technology by `accessibleName`
// (the row's title).
ComboBox {
    id: root
    property var choices: []
    property var value
    property string accessibleName
    signal chosen(var value)

    model: choices
    textRole: "text"
    valueRole: "value"
    // Again once the items are in (the model fills after the bindings first run).
    currentIndex: count > 0 ? indexOfValue(value) : -1
    // As wide as the widest item, so the menu keeps its width whichever item shows.
    readonly property real widestText: {
        let widest = 0
        for (const choice of choices)
            widest = Math.max(widest, metrics.advanceWidth(choice.text))
        return Math.ceil(widest)
    }
    implicitHeight: 26
    font.family: Fonts.rounded
    font.pixelSize: 13
    Accessible.name: accessibleName
    onActivated: (index) => root.chosen(root.valueAt(index))

    FontMetrics {
        id: metrics
        font: root.font
    }

    leftPadding: 0
    rightPadding: 0
    implicitWidth: widestText + 9 + 10 + 16

    contentItem: Text {
        leftPadding: 9
        rightPadding: 10 + 16
        text: root.displayText
        textFormat: Text.PlainText
        font: root.font
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: root.enabled ? 1 : 0.4
    }
    indicator: Symbol {
        x: root.width - width - 8
        y: (root.height - height) / 2
        name: "go-down"
        size: 10
        color: Theme.secondaryText
        opacity: root.enabled ? 1 : 0.4
    }
    background: Rectangle {
        radius: 7
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
        antialiasing: true
    }
    delegate: ItemDelegate {
        id: choice
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: root.highlightedIndex === index
        contentItem: Text {
            text: choice.modelData.text
            textFormat: Text.PlainText
            font: root.font
            color: choice.highlighted ? "white" : Theme.primaryText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: choice.highlighted ? Theme.accent : "transparent"
        }
    }
    FocusRing { controlRadius: 7 }
    popup.background: Rectangle {
        radius: 8
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
    }
}
