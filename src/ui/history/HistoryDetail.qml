import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The page of one meeting in the history window: Export and Delete above; the summary card, then
// one block per line (speaker and time, the translation, its nuance note, the original). The list
// makes blocks as they scroll into view, so that a long meeting opens at once.
ColumnLayout {
    id: root
    required property HistoryModel history
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 8
        spacing: 8
        Item { Layout.fillWidth: true }
        OutlinedButton {
            id: exportButton
            objectName: "exportButton"
            buttonHeight: 28
            symbol: "export"
            text: qsTr("Export")
            onClicked: {
                if (!root.exportMenu)
                    root.exportMenu = exportMenuComponent.createObject(root)
                root.exportMenu.popup(exportButton, 0, exportButton.height)
            }
        }
        OutlinedButton {
            objectName: "deleteButton"
            buttonHeight: 28
            symbol: "trash"
            tint: Theme.red
            text: qsTr("Delete")
            // The meeting being recorded now is kept until listening ends.
            enabled: root.history.canDeleteShown
            ToolTip.visible: hovered
            //: Tooltip of the Delete button on a meeting's page in the history window
            ToolTip.text: qsTr("Delete this meeting")
            onClicked: root.history.deleteMeeting(root.history.selection)
        }
    }

    // Made the first time it opens, not with the page.
    property KitMenu exportMenu: null
    Component {
        id: exportMenuComponent
        KitMenu {
            objectName: "exportMenu"
            Repeater {
                model: root.history.exportTitles()
                KitMenuItem {
                    required property int index
                    required property string modelData
                    text: modelData
                    onTriggered: root.history.exportShown(index)
                }
            }
            KitMenuItem {
                text: qsTr("Copy as Text")
                onTriggered: root.history.copyAsText()
            }
        }
    }

    ListView {
        id: lines
        objectName: "lineList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 12
        topMargin: 8
        bottomMargin: 16
        model: root.history.lines
        reuseItems: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        // The summary card, made only for a meeting that has a summary.
        header: Item {
            width: lines.width
            height: summaryCard.item ? summaryCard.item.height + 12 : 0
            Loader {
                id: summaryCard
                x: 16
                width: parent.width - 32
                active: root.history.summaryText.length > 0
                sourceComponent: CardBackground {
                    objectName: "summaryCard"
                    height: summaryColumn.implicitHeight + 24
                    cornerRadius: 12
                    ColumnLayout {
                        id: summaryColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Text {
                            text: qsTr("Summary")
                            textFormat: Text.PlainText
                            font.family: Fonts.rounded
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                        TextEdit {
                            objectName: "summaryBody"
                            Layout.fillWidth: true
                            // Escaped data with "**" headings made bold and line breaks as <br>.
                            text: root.history.summaryText
                            textFormat: TextEdit.RichText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.family: Fonts.rounded
                            font.pixelSize: 13
                            color: Theme.primaryText
                        }
                    }
                }
            }
        }

        // Plain positioning, not layouts: a block is made for every line scrolled into view. The
        // nuance note is made only for a line that has one.
        delegate: Column {
            id: block
            required property string speaker
            required property string time
            required property string mainText
            required property string note
            required property string original
            x: 16
            width: lines.width - 32
            spacing: 2

            Item {
                width: parent.width
                height: Math.max(speakerText.implicitHeight, timeText.implicitHeight)
                Text {
                    id: speakerText
                    anchors.left: parent.left
                    anchors.right: timeText.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    text: block.speaker
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Fonts.rounded
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Text {
                    id: timeText
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: block.time
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 10
                    color: Theme.tertiaryText
                }
            }
            TextEdit {
                width: parent.width
                text: block.mainText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            Loader {
                width: parent.width
                active: block.note.length > 0
                visible: active
                sourceComponent: NuanceNote {
                    text: block.note
                    noteColor: Theme.warning
                    fontSize: 12
                }
            }
            TextEdit {
                width: parent.width
                visible: block.original.length > 0
                text: block.original
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }
}
