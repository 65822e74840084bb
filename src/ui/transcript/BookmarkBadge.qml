import QtQuick
import Daloro.Kit
import Daloro.Ui

// "Bookmarked", with its symbol, in the bookmark colour: the header of a bookmarked line.
Row {
    spacing: 4
    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: "bookmark-fill"
        size: 10
        color: Theme.bookmark
    }
    Text {
        objectName: "bookmarkBadge"
        anchors.verticalCenter: parent.verticalCenter
        //: Badge in the header of a bookmarked transcript line
        text: qsTr("Bookmarked")
        textFormat: Text.PlainText
        font.family: Fonts.system
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.bookmark
    }
}
