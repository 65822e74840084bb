import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// One person to pick in the naming popover: avatar, name and a badge; outlined when it is the
// best guess. A click picks it.
AbstractButton {
    id: root
    property string name
    property color tint: Theme.accent
    property bool unknown: false
    property bool highlighted: false
    property bool showsBadge: false
    property bool isClose: false
    implicitHeight: 44
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard in the name field.
    focusPolicy: Qt.TabFocus
    Accessible.name: name

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: root.hovered ? VoiceTheme.tint(Theme.primaryText, 0.05) : "transparent"
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: root.highlighted ? 1.5 : 1
            border.color: root.highlighted ? Theme.ink : VoiceTheme.tint(Theme.primaryText, 0.12)
        }
    }
    contentItem: Item {
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            SpeakerAvatar {
                name: root.name
                speakerColor: root.tint
                size: 28
                unknown: root.unknown
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                width: root.width - 20 - 38 - (badge.item ? badge.width + 8 : 0)
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Fonts.rounded
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        // Made only in the rows that show it (the saved voices that sound alike).
        Loader {
            id: badge
            active: root.showsBadge
            sourceComponent: MatchBadge {
                isClose: root.isClose
            }
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    FocusRing {
        gap: -2
        controlRadius: 10
    }
}
