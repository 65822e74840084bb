import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The small bar over a line while the pointer is on it, from plain values: the line's time (when
// `time` is given: a line without header), the bookmark toggle and "Copy the line", which shows a
// check mark for a moment after copying (the two symbols cross-fade). The row says what the buttons
// do. The bar casts a faint shadow: black at 6 %, 1 px down, blurred over about 3 px.
Item {
    id: root
    property string time
    property bool bookmarked: false
    // Shows the check mark 1.2 s after each copy, by the first copy's time when copies overlap.
    readonly property alias copied: copiedMark.shown
    signal toggleBookmark()
    signal copy()

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6

    SoftShadow {
        anchors.fill: parent
        cornerRadius: 8
        blur: 3
        strength: 0.06
    }
    Rectangle {
        objectName: "lineActionsFace"
        anchors.fill: parent
        radius: 8
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
    }

    CopyFeedback {
        id: copiedMark
        duration: 1200
    }

    Row {
        id: row
        x: 3
        y: 3
        spacing: 2
        Text {
            objectName: "lineActionsTime"
            visible: root.time.length > 0
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 6
            rightPadding: 6
            text: root.time
            textFormat: Text.PlainText
            font.family: Fonts.tabularDigits
            font.pixelSize: 11
            color: Theme.secondaryText
        }
        LineActionButton {
            objectName: "bookmarkButton"
            symbol: root.bookmarked ? "bookmark-fill" : "bookmark"
            tint: root.bookmarked ? Theme.bookmark : Theme.secondaryText
            help: root.bookmarked
                  //: Tooltip of the bookmark button of a bookmarked line
                  ? qsTr("Remove Bookmark")
                  //: Tooltip of the bookmark button of a line
                  : qsTr("Bookmark")
            onClicked: root.toggleBookmark()
        }
        LineActionButton {
            objectName: "copyButton"
            symbol: root.copied ? "check" : "copy"
            replacesSymbol: true
            tint: Theme.secondaryText
            //: Tooltip of the button that copies a line's translation and recognised text
            help: qsTr("Copy the line")
            onClicked: {
                root.copy()
                copiedMark.start()
            }
        }
    }
}
