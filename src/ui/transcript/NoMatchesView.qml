import QtQuick
import Daloro.Kit
import Daloro.Ui

// What the list shows when a filter keeps no line: no bookmarked lines, or no search matches.
Column {
    id: root
    property bool bookmarksOnly: false
    spacing: 8
    topPadding: 60

    Symbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.bookmarksOnly ? "bookmark" : "search"
        size: 28
        color: Theme.tertiaryText
    }
    Text {
        objectName: "noMatchesText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.bookmarksOnly
              //: The transcript filtered to bookmarked lines when none is bookmarked
              ? qsTr("No bookmarked lines")
              //: The transcript searched when no line matches
              : qsTr("No lines match")
        textFormat: Text.PlainText
        font.family: Fonts.system
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.secondaryText
    }
}
