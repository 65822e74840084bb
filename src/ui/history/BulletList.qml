import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The bullets of a summary section: each point (escaped data) with its line's time as a link,
// and a question's note under it. Only our own "tovi-line" links are in the text; the page follows
// them to the line.
ColumnLayout {
    id: root
    required property MeetingSummaryPage page
    property var items: []
    // "check" for decisions, else a bullet.
    property string marker
    spacing: 10

    Repeater {
        model: root.items
        RowLayout {
            id: bullet
            required property var modelData
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                visible: root.marker.length === 0
                width: 5
                height: 5
                radius: 2.5
                color: Theme.secondaryText
            }
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 3
                visible: root.marker.length > 0
                name: root.marker
                size: 13
                color: Theme.green
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                // The point's own line, for the keyboard: a point with one is a Tab stop, and
                // Return or Space opens it as a click on its time does.
                Item {
                    id: point
                    objectName: "summaryPoint"
                    readonly property string lineLink: {
                        const found = /href="(tovi-line:[^"]*)"/.exec(bullet.modelData.text)
                        return found ? found[1] : ""
                    }
                    Layout.fillWidth: true
                    implicitHeight: pointText.implicitHeight
                    activeFocusOnTab: lineLink.length > 0
                    Keys.onReturnPressed: root.page.openLink(lineLink)
                    Keys.onEnterPressed: root.page.openLink(lineLink)
                    Keys.onSpacePressed: root.page.openLink(lineLink)
                    Accessible.role: Accessible.Link
                    Accessible.name: pointText.getText(0, pointText.length)
                    // Around the text, not the whole column.
                    FocusRing {
                        shown: point.activeFocus
                        controlRadius: 4
                        width: Math.min(pointText.contentWidth, point.width) + 2 * reach
                    }
                    TextEdit {
                        id: pointText
                        width: parent.width
                        // Escaped data and our line link only.
                        text: bullet.modelData.text
                        textFormat: TextEdit.RichText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: 14
                        color: Theme.primaryText
                        onLinkActivated: function (link) { root.page.openLink(link) }
                        HoverHandler {
                            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                        }
                        ToolTip.visible: hovered.hovered
                        //: Tooltip of a point of a summary
                        ToolTip.text: qsTr("Click the time to see it in the transcript")
                        ToolTip.delay: 800
                        HoverHandler { id: hovered }
                    }
                }
                Text {
                    objectName: "bulletNote"
                    Layout.fillWidth: true
                    visible: bullet.modelData.note.length > 0
                    text: bullet.modelData.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 12
                    color: Theme.openSectionTitle
                    opacity: 0.8
                }
            }
        }
    }
}
