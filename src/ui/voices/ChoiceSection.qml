import QtQuick
import Daloro.Kit
import Daloro.Ui

// One section of the naming popover's list: an upper-case header and its rows; nothing when it
// has no rows.
Column {
    id: root
    property string title
    property var rows: []
    property bool badges: false
    signal picked(var row)

    visible: rows.length > 0
    width: parent ? parent.width : 0
    leftPadding: 20
    rightPadding: 20
    spacing: 6

    Text {
        text: root.title.toUpperCase()
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: Theme.secondaryText
    }
    Repeater {
        model: root.rows
        delegate: ChoiceRow {
            required property var modelData
            width: root.width - root.leftPadding - root.rightPadding
            name: modelData.name
            tint: VoiceTheme.pick(modelData.lightColor, modelData.darkColor)
            unknown: modelData.unknown === true
            highlighted: modelData.highlighted === true
            showsBadge: root.badges
            isClose: modelData.isClose === true
            onClicked: root.picked(modelData)
        }
    }
}
