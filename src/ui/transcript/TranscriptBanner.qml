import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The session banner in the window's look: a full-width band tinted by its tone, with the tone's
// icon, the message (wrapping as it needs), the buttons at the trailing end and, where it may be
// dismissed, a close button; a divider under it. Absent without a banner.
Column {
    id: root
    required property SessionBannerModel banner
    visible: banner.shown

    readonly property color toneColor: banner.tone === SessionBannerModel.Warning ? Theme.warning
                                     : banner.tone === SessionBannerModel.Problem ? Theme.red
                                                                                  : Theme.secondaryText

    Item {
        width: root.width
        height: row.implicitHeight + 16
        Rectangle {
            anchors.fill: parent
            color: root.toneColor
            opacity: 0.12
        }
        Row {
            id: row
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 10
            Item {
                width: 18
                height: Math.max(texts.implicitHeight, 18)
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.banner.tone !== SessionBannerModel.Progress
                    name: root.banner.tone === SessionBannerModel.Warning ? "warning"
                        : root.banner.tone === SessionBannerModel.Problem ? "error" : "info"
                    color: root.toneColor
                    size: 16
                }
                BusyIndicator {
                    objectName: "bannerSpinner"
                    anchors.centerIn: parent
                    visible: root.banner.tone === SessionBannerModel.Progress
                    running: visible
                    width: 18
                    height: 18
                    padding: 0
                    // Drawn in the message's colour: the style's default is a dark grey that the
                    // dark look's band all but hides.
                    palette.dark: message.color
                }
            }
            Column {
                id: texts
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 28 - actions.width - (dismiss.visible ? dismiss.width + row.spacing : 0) - row.spacing
                spacing: 2
                Text {
                    id: message
                    objectName: "bannerText"
                    width: parent.width
                    text: root.banner.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.system
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.primaryText
                }
                // Why a button could not do its job (no sound settings to open).
                Text {
                    objectName: "bannerNote"
                    visible: text.length > 0
                    width: parent.width
                    text: root.banner.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Fonts.system
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
            Row {
                id: actions
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Repeater {
                    model: root.banner.actions
                    delegate: AccentButton {
                        required property string modelData
                        required property int index
                        objectName: "bannerAction"
                        text: modelData
                        buttonHeight: 28
                        leftPadding: 12
                        rightPadding: 12
                        font.pixelSize: 13
                        focusPolicy: Qt.NoFocus
                        onClicked: root.banner.perform(index)
                    }
                }
            }
            Button {
                id: dismiss
                objectName: "bannerDismiss"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.banner.dismissible
                flat: true
                padding: 0
                focusPolicy: Qt.NoFocus
                width: 20
                height: 20
                ToolTip.visible: hovered
                //: Tooltip of the close button of the session banner
                ToolTip.text: qsTr("Dismiss")
                //: Accessible name of the close button of the session banner
                Accessible.name: qsTr("Dismiss")
                contentItem: Symbol { name: "dismiss"; color: Theme.secondaryText; size: 16 }
                background: Item {}
                onClicked: root.banner.dismiss()
            }
        }
    }
    Rectangle {
        width: root.width
        height: 1
        color: Theme.separator
    }
}
