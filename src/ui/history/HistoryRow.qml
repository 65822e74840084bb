import QtQuick
import Daloro.Kit
import Daloro.Ui

// One meeting of the history window's list: its title, the first line said and a caption of when,
// how long, how many lines and which languages; marked when its last save failed. Chosen by a click;
// its menu by a right click.
Item {
    id: root
    required property string meetingId
    required property string title
    required property bool untitled
    required property string preview
    required property string caption
    required property bool unsaved
    // Whether its menu's "Delete" deletes it now.
    required property bool canDelete
    // Its place in the list.
    required property int index
    property bool selected: false
    // The list's keyboard is on this row: it shows the focus ring.
    property bool keyboardCurrent: false

    signal chosen()
    signal menuAsked(real x, real y)

    implicitHeight: column.implicitHeight + 14

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: Theme.accent
        opacity: root.selected ? 0.16 : 0
    }

    // A plain column, not a layout: a row is made for every meeting scrolled into view, and a
    // column places its three texts without a layout's polish pass.
    Column {
        id: column
        x: 16
        y: 7
        width: root.width - 32
        spacing: 3

        Text {
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Fonts.rounded
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: root.untitled ? Theme.secondaryText : Theme.primaryText
        }
        UnsavedMark {
            objectName: "unsavedMark"
            visible: root.unsaved
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: root.preview
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Fonts.rounded
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        Text {
            width: parent.width
            text: root.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 11
            color: Theme.tertiaryText
        }
    }

    Item {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        FocusRing {
            shown: root.keyboardCurrent
            gap: -2
            controlRadius: 8
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function (mouse) {
            root.chosen()
            if (mouse.button === Qt.RightButton)
                root.menuAsked(mouse.x, mouse.y)
        }
    }
}
