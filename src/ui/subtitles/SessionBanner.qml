import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The session banner in the subtitles' look: a dark rounded card with the tone's icon, the message,
// the buttons and, where it may be dismissed, a close button.
Rectangle {
    id: root
    property SubtitleViewModel model
    property real fontSize: 12
    // The banner grows with its text up to this height; the text then ends in an ellipsis.
    property real maximumHeight: 1e6

    readonly property color toneColor: model.bannerTone === SubtitleViewModel.Warning ? PanelTheme.warning
                                     : model.bannerTone === SubtitleViewModel.Problem ? PanelTheme.problem
                                                                                      : PanelTheme.text

    implicitHeight: row.implicitHeight + 16
    radius: PanelTheme.bannerRadius
    color: PanelTheme.bannerBackground
    border.width: 1
    border.color: PanelTheme.withAlpha(toneColor, 0.5)

    FontMetrics {
        id: messageMetrics
        font: message.font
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
                visible: root.model.bannerTone !== SubtitleViewModel.Progress
                name: root.model.bannerTone === SubtitleViewModel.Warning ? "warning"
                    : root.model.bannerTone === SubtitleViewModel.Problem ? "error" : "info"
                color: root.toneColor
                size: 16
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: root.model.bannerTone === SubtitleViewModel.Progress
                running: visible
                width: 18
                height: 18
                padding: 0
                // Drawn in the message's colour: the style's default is a dark grey that barely
                // shows on the banner.
                palette.dark: message.color
            }
        }
        Column {
            id: texts
            width: row.width - 28 - actions.width - (dismiss.visible ? dismiss.width + row.spacing : 0) - row.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                id: message
                objectName: "bannerText"
                width: parent.width
                text: root.model.bannerText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: Math.max(1, Math.floor((root.maximumHeight - 16 - (note.visible
                                                          ? note.implicitHeight + texts.spacing : 0))
                                                         / messageMetrics.height))
                font.family: Fonts.rounded
                font.pixelSize: root.fontSize
                font.weight: Font.Medium
                color: PanelTheme.text
            }
            // Why a button could not do its job (no sound settings to open).
            Text {
                id: note
                objectName: "bannerNote"
                visible: text.length > 0
                width: parent.width
                text: root.model.bannerNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: Math.max(11, root.fontSize - 1)
                color: PanelTheme.secondaryText
            }
        }
        Row {
            id: actions
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: root.model.bannerActions
                delegate: Button {
                    required property string modelData
                    required property int index
                    objectName: "bannerAction"
                    text: modelData
                    focusPolicy: Qt.NoFocus
                    implicitHeight: 26
                    font.family: Fonts.rounded
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    contentItem: Text {
                        text: parent.text
                        textFormat: Text.PlainText
                        font: parent.font
                        color: PanelTheme.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle { radius: PanelTheme.buttonRadius; color: PanelTheme.accent }
                    onClicked: root.model.performBannerAction(index)
                }
            }
        }
        Button {
            id: dismiss
            objectName: "bannerDismiss"
            visible: root.model.bannerDismissible
            flat: true
            padding: 0
            focusPolicy: Qt.NoFocus
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.visible: hovered
            //: Tooltip of the close button of the banner on the subtitles
            ToolTip.text: qsTr("Dismiss")
            //: Accessible name of the close button of the banner on the subtitles
            Accessible.name: qsTr("Dismiss")
            contentItem: Symbol { name: "dismiss"; color: PanelTheme.secondaryText; size: 18 }
            background: Item {}
            onClicked: root.model.dismissBanner()
        }
    }
}
