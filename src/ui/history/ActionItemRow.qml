import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// One action item: its check box, who took it on ("Anyone" when nobody did), the text (struck
// through once done) and the time of its line, which shows the line.
ColumnLayout {
    id: root
    property var item: ({})
    property bool divider: false
    signal toggled()
    signal lineAsked()
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        visible: root.divider
        height: 1
        color: Theme.separator
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 14

        AbstractButton {
            objectName: "actionItemCheck"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 18
            implicitHeight: 18
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: root.item.done
                          //: Tooltip of a done action item's check box
                          ? qsTr("Mark as not done")
                          //: Tooltip of an open action item's check box
                          : qsTr("Mark as done")
            contentItem: Item {
                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: root.item.done ? Theme.green : "transparent"
                    border.width: root.item.done ? 0 : 1.5
                    border.color: Theme.secondaryText
                }
                Symbol {
                    anchors.centerIn: parent
                    visible: root.item.done === true
                    name: "check"
                    size: 13
                    color: Theme.windowBackground
                }
            }
            onClicked: root.toggled()
            FocusRing { controlRadius: 4 }
        }

        Item {
            Layout.preferredWidth: 140
            Layout.alignment: Qt.AlignTop
            implicitHeight: ownerRow.implicitHeight
            Row {
                id: ownerRow
                width: parent.width
                spacing: 8
                visible: root.item.hasOwner === true
                ParticipantAvatar {
                    person: root.item.owner || ({})
                    size: 24
                }
                Text {
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.item.owner ? root.item.owner.name : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Fonts.rounded
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: root.item.owner && !root.item.owner.isYou
                           ? (Theme.dark ? root.item.owner.colorDark : root.item.owner.colorLight)
                           : Theme.primaryText
                }
            }
            Text {
                visible: root.item.hasOwner !== true
                //: An action item nobody took on
                text: qsTr("Anyone")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 14
                color: Theme.secondaryText
            }
        }

        TextEdit {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: root.item.text || ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 14
            font.strikeout: root.item.done === true
            color: root.item.done ? Theme.secondaryText : Theme.primaryText
        }

        AbstractButton {
            objectName: "actionItemTime"
            Layout.alignment: Qt.AlignTop
            visible: (root.item.time || "").length > 0
            hoverEnabled: true
            ToolTip.visible: hovered
            //: Tooltip of the time of an action item's line
            ToolTip.text: qsTr("Show in the transcript")
            contentItem: Text {
                text: root.item.time || ""
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            onClicked: root.lineAsked()
            FocusRing { controlRadius: 4 }
        }
    }
}
