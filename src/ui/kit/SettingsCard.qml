import QtQuick
import QtQuick.Layouts
import Daloro.Ui

// A card of settings rows: an optional small upper-case title, the rows on a rounded card surface
// with a divider (inset 14 px) between each two visible rows, and an optional footnote that wraps.
// Rows are the card's children, in order; a Repeater's rows count one by one, and a hidden row
// takes no space and no divider. `footerColor` turns the footnote into an error (Theme.red).
ColumnLayout {
    id: root
    property string title
    property string footer
    property color footerColor: Theme.secondaryText
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: 7

    Text {
        objectName: "settingsCardTitle"
        visible: root.title.length > 0
        Layout.fillWidth: true
        leftPadding: 4
        text: root.title
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        font.capitalization: Font.AllUppercase
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
    }

    Item {
        Layout.fillWidth: true
        implicitWidth: body.implicitWidth
        implicitHeight: body.implicitHeight

        CardBackground {
            anchors.fill: parent
            cornerRadius: 14
        }
        ColumnLayout {
            id: body
            anchors.fill: parent
            spacing: 0
        }
        // The dividers sit over the lower edge of every visible row but the last visible one.
        Repeater {
            model: root.dividerPositions()
            delegate: Rectangle {
                required property real modelData
                objectName: "settingsDivider"
                x: 14
                y: modelData - height
                width: body.width - 14
                height: 1
                color: Theme.separator
            }
        }
    }

    Text {
        objectName: "settingsCardFooter"
        visible: root.footer.length > 0
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        text: root.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Fonts.rounded
        font.pixelSize: 12
        color: root.footerColor
    }

    // The lower edges of the rows that a divider follows, in the body's coordinates. Reads every
    // child's visibility and geometry, so the binding follows rows that appear, hide or grow.
    function dividerPositions() {
        const shown = []
        for (let i = 0; i < body.children.length; ++i) {
            const child = body.children[i]
            if (child.visible && !(child instanceof Repeater))
                shown.push(child.y + child.height)
        }
        shown.pop()
        return shown
    }
}
