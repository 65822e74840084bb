import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The bar above a transcript, from plain values: the languages view (its default children: the
// live meeting puts its language menu there), "Showing n of m" while a filter is on, the
// bookmarks-only toggle with the bookmark count, and the search field. It reports the user's
// changes; the owner of the filter state applies them.
Item {
    id: root
    property int shown: 0
    property int total: 0
    property int bookmarks: 0
    property bool isFiltering: false
    property bool bookmarksOnly: false
    property string query
    default property alias languages: languagesHolder.data
    readonly property alias searchField: search
    signal queryEdited(string text)
    signal bookmarksOnlyToggled()

    implicitHeight: 46

    Row {
        id: leading
        x: 16
        height: parent.height
        spacing: 10
        Item {
            id: languagesHolder
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            width: implicitWidth
            height: implicitHeight
        }
        Text {
            objectName: "filterCounter"
            anchors.verticalCenter: parent.verticalCenter
            opacity: root.isFiltering ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            //: Above the transcript while searching: lines shown of all lines
            text: qsTr("Showing %1 of %2").arg(root.shown).arg(root.total)
            textFormat: Text.PlainText
            font.family: Fonts.tabularDigits
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        height: parent.height
        spacing: 10

        Button {
            id: toggle
            objectName: "bookmarksToggle"
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 30
            leftPadding: 10
            rightPadding: 10
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            enabled: root.bookmarks > 0 || root.bookmarksOnly
            text: root.bookmarks < 1
                  //: The transcript's bookmarks-only toggle when no line is bookmarked
                  ? qsTr("Bookmarks")
                  //: The transcript's bookmarks-only toggle; the argument is the number of bookmarked lines
                  : qsTr("Bookmarks (%1)").arg(root.bookmarks)
            // Shown on the disabled toggle too (it says why it does nothing). A tooltip of its own,
            // not the shared one: the shared tooltip takes its text when it is asked to show, so
            // one on its way (the pointer just back on the toggle) would come up with the text from
            // before a click.
            HoverHandler { id: toggleHover }
            ToolTip {
                objectName: "bookmarksTip"
                visible: toggleHover.hovered
                delay: 600
                text: root.bookmarksOnly
                      //: Tooltip of the bookmarks-only toggle while it is on
                      ? qsTr("Show every line")
                      //: Tooltip of the bookmarks-only toggle
                      : qsTr("Show only bookmarked lines")
            }
            contentItem: Row {
                spacing: 6
                opacity: toggle.enabled ? 1 : 0.4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.bookmarksOnly ? "bookmark-fill" : "bookmark"
                    size: 13
                    color: root.bookmarksOnly ? Theme.bookmark : Theme.secondaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: toggle.text
                    textFormat: Text.PlainText
                    font.family: Fonts.system
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: root.bookmarksOnly ? Theme.bookmark : Theme.secondaryText
                }
            }
            background: Rectangle {
                radius: 8
                color: Theme.bookmark
                opacity: root.bookmarksOnly ? 0.12 : 0
            }
            onClicked: root.bookmarksOnlyToggled()
        }
        SearchField {
            id: search
            anchors.verticalCenter: parent.verticalCenter
            text: root.query
            onEdited: (text) => root.queryEdited(text)
        }
    }
}
