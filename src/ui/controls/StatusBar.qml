import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The line under the live meeting: the session's dot and state (or the last error, with a button
// that clears it), then at the far end the prompt for a missing translation pack, the plan with the
// time left (or what stands in its place) and the settings.
Rectangle {
    id: root
    required property StatusBarModel status
    required property TranscriptControls controls

    implicitHeight: row.implicitHeight + 12
    color: Theme.windowBackground

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 8

        Rectangle {
            objectName: "statusDot"
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: root.status.dot === StatusBarModel.Red ? Theme.red
                 : root.status.dot === StatusBarModel.Green ? Theme.green
                 : root.status.dot === StatusBarModel.Yellow ? Theme.warning
                 : Theme.tertiaryText
        }
        Text {
            objectName: "statusText"
            text: root.status.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            // The state's text takes what it needs, the error up to most of the bar.
            Layout.maximumWidth: root.width * 0.6
            font.family: Fonts.system
            font.pixelSize: 12
            color: Theme.primaryText
            HoverHandler { id: textHover }
            ToolTip.visible: textHover.hovered && root.status.textTooltip.length > 0
            ToolTip.text: root.status.textTooltip
        }
        ChromeIconButton {
            objectName: "clearErrorButton"
            visible: root.status.clearable
            symbol: "dismiss"
            //: Tooltip of the status bar's button that clears the error
            help: qsTr("Dismiss")
            onClicked: root.status.clearError()
        }

        Item { Layout.fillWidth: true }

        LinkButton {
            objectName: "packPrompt"
            visible: root.status.packPrompt.length > 0
            text: root.status.packPrompt
            font.pixelSize: 12
            //: Tooltip of the status bar's link that gets the translation pack
            ToolTip.text: qsTr("Needed for instant on-device translation.")
            ToolTip.visible: hovered
            onClicked: root.status.downloadPack()
        }
        Separator { visible: root.status.packPrompt.length > 0 }

        Row {
            objectName: "refineError"
            visible: root.status.plan === StatusBarModel.RefineError
            spacing: 4
            Layout.maximumWidth: 360
            Symbol {
                name: "warning"
                size: 12
                color: Theme.red
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                width: Math.min(implicitWidth, 340)
                text: root.status.planText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Fonts.system
                font.pixelSize: 12
                color: Theme.red
                anchors.verticalCenter: parent.verticalCenter
            }
            HoverHandler { id: refineHover }
            ToolTip.visible: refineHover.hovered
            ToolTip.text: root.status.planTooltip
        }
        LinkButton {
            objectName: "planLink"
            visible: root.status.plan === StatusBarModel.SignIn || root.status.plan === StatusBarModel.OutOfTime
            text: root.status.planText
            font.pixelSize: 12
            ToolTip.text: root.status.planTooltip
            ToolTip.visible: hovered && root.status.planTooltip.length > 0
            onClicked: root.controls.openSettings()
        }
        Text {
            objectName: "planText"
            visible: root.status.plan === StatusBarModel.TimeLeft
            text: root.status.planText
            textFormat: Text.PlainText
            font.family: Fonts.system
            font.pixelSize: 12
            color: Theme.secondaryText
            HoverHandler { id: planHover }
            ToolTip.visible: planHover.hovered
            ToolTip.text: root.status.planTooltip
        }
        Separator {}
        ChromeIconButton {
            objectName: "settingsButton"
            symbol: "settings"
            //: Tooltip of the status bar's settings button
            help: qsTr("Settings")
            onClicked: root.controls.openSettings()
        }
    }

    component Separator: Text {
        text: "·"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.tertiaryText
    }
}
