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
    // Counted rather than given the list: a new list of as many rows (the popover opened on
    // another line of the meeting) updates the rows already made instead of making them again.
    Repeater {
        model: root.rows.length
        delegate: ChoiceRow {
            required property int index
            // Undefined for a moment while the list shrinks, before this row goes.
            readonly property var row: root.rows[index]
            width: root.width - root.leftPadding - root.rightPadding
            name: row ? row.name : ""
            tint: row ? VoiceTheme.pick(row.lightColor, row.darkColor) : "transparent"
            unknown: row ? row.unknown === true : false
            highlighted: row ? row.highlighted === true : false
            showsBadge: root.badges
            isClose: row ? row.isClose === true : false
            onClicked: if (row) root.picked(row)
        }
    }
}
