import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The toast after a speaker correction: what was understood, how many lines changed, Undo. It
// slides in from the bottom edge with a fade while the model shows a correction, and leaves the
// same way keeping its text. The pointer over it holds it.
Item {
    id: root
    objectName: "correctionToast"
    required property CorrectionToastModel model

    implicitWidth: Math.min(460, card.implicitWidth)
    implicitHeight: card.implicitHeight
    visible: opacity > 0
    opacity: model.shown ? 1 : 0
    Behavior on opacity {
        NumberAnimation {
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    transform: Translate {
        y: root.model.shown ? 0 : root.height + 14
        Behavior on y {
            NumberAnimation {
                duration: 300
                easing.type: Easing.OutCubic
            }
        }
    }

    HoverHandler {
        onHoveredChanged: root.model.hovered = hovered
    }

    Rectangle {
        id: shadow
        anchors.fill: card
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        radius: 14
        color: VoiceTheme.shadow
    }
    Rectangle {
        id: card
        width: root.width
        implicitWidth: row.implicitWidth + 22
        implicitHeight: row.implicitHeight + 20
        height: implicitHeight
        radius: 14
        color: Theme.panelBackground

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 10
            spacing: 12
            Mascot {
                size: 34
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: 460 - 22 - 34 - 12 - undo.implicitWidth - 12
                spacing: 2
                Text {
                    objectName: "toastMessage"
                    Layout.fillWidth: true
                    text: root.model.message
                    // Styled by the model, which escapes the name.
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: VoiceTheme.navyText
                }
                Text {
                    Layout.fillWidth: true
                    text: root.model.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 12
                    color: VoiceTheme.navySecondaryText
                }
            }
            Button {
                id: undo
                objectName: "undoButton"
                //: Takes back the speaker correction the toast confirms
                text: qsTr("Undo")
                implicitHeight: 32
                leftPadding: 14
                rightPadding: 14
                // Reached with Tab; a click leaves the keyboard where it was.
                focusPolicy: Qt.TabFocus
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.bold: true
                onClicked: root.model.undo()
                contentItem: Text {
                    text: undo.text
                    textFormat: Text.PlainText
                    font: undo.font
                    color: Theme.gold
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 9
                    color: VoiceTheme.navyText
                    opacity: undo.down ? 0.16 : 0.09
                }
                FocusRing { controlRadius: 9 }
            }
        }
    }
}
