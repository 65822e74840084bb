import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The search field above the saved people: a magnifier, the field, and a clear button while it
// holds anything (a lone space too).
Item {
    id: root
    property alias text: field.text
    property string prompt
    implicitHeight: 34
    implicitWidth: 200

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.textBackground
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Theme.accent : VoiceTheme.tint(Theme.primaryText, 0.15)
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        Symbol {
            name: "search"
            size: 12
            color: Theme.secondaryText
        }
        TextField {
            id: field
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: root.prompt
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.primaryText
            placeholderTextColor: Theme.tertiaryText
            leftPadding: 0
            rightPadding: 0
            background: null
        }
        AbstractButton {
            objectName: "clearSearchButton"
            visible: field.text.length > 0
            implicitWidth: 16
            implicitHeight: 16
            // Reached with Tab; a click leaves the keyboard in the field.
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            onClicked: field.text = ""
            FocusRing { controlRadius: 8 }
            ToolTip.visible: hovered
            //: Tooltip of the button that empties the search field
            ToolTip.text: qsTr("Clear")
            //: Accessible name of the button that empties the search field
            Accessible.name: qsTr("Clear")
            contentItem: Symbol {
                name: "edit-clear"
                size: 16
                color: Theme.secondaryText
            }
        }
    }
}
