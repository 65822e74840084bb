import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The checklist in place of an empty live transcript: the mascot, whether anything still needs the
// user, the two languages, one row per item with its fix, "Open Settings…" and, while nothing is
// missing and the session rests, "Start Listening" (Return presses it).
Column {
    id: root
    objectName: "readinessView"
    required property ReadinessModel readiness
    spacing: 18
    topPadding: 40
    bottomPadding: 20

    Mascot {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 64
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 4
        Text {
            objectName: "readinessHeading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.readiness.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 20
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "readinessSentence"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.readiness.sentence
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.rounded
            font.pixelSize: 13
            color: Theme.secondaryText
        }
    }

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(420, parent.width)
        height: rows.implicitHeight + 28
        CardBackground {
            anchors.fill: parent
            cornerRadius: 12
        }
        Column {
            id: rows
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            Repeater {
                model: root.readiness.items
                delegate: Item {
                    id: itemRow
                    required property var modelData
                    objectName: "readinessRow"
                    width: rows.width
                    height: Math.max(texts.implicitHeight, fix.implicitHeight)
                    Item {
                        width: 16
                        height: 16
                        y: 1
                        Symbol {
                            anchors.centerIn: parent
                            visible: itemRow.modelData.status !== ReadinessModel.Checking
                            name: itemRow.modelData.status === ReadinessModel.Ready ? "ready"
                                : itemRow.modelData.status === ReadinessModel.Missing ? "missing" : "optional"
                            size: 15
                            color: itemRow.modelData.status === ReadinessModel.Ready ? Theme.green
                                 : itemRow.modelData.status === ReadinessModel.Missing ? Theme.red : Theme.secondaryText
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: itemRow.modelData.status === ReadinessModel.Checking
                            running: visible
                            width: 16
                            height: 16
                            padding: 0
                        }
                    }
                    Column {
                        id: texts
                        x: 26
                        width: parent.width - x - (fix.visible ? fix.width + 10 : 0)
                        spacing: 1
                        Text {
                            objectName: "readinessTitle"
                            width: parent.width
                            text: itemRow.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Fonts.rounded
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.primaryText
                        }
                        Text {
                            width: parent.width
                            text: itemRow.modelData.detail
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Fonts.rounded
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }
                    }
                    OutlinedButton {
                        id: fix
                        objectName: itemRow.modelData.canDownload ? "readinessDownload" : "readinessSignIn"
                        anchors.right: parent.right
                        visible: itemRow.modelData.canDownload || itemRow.modelData.canSignIn
                        buttonHeight: 26
                        font.pixelSize: 12
                        text: itemRow.modelData.canDownload
                              //: Button of the translation pack row of the checklist
                              ? qsTr("Download")
                              //: Button of the account row of the checklist
                              : qsTr("Sign In…")
                        onClicked: itemRow.modelData.canDownload ? root.readiness.download() : root.readiness.signIn()
                    }
                }
            }
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        OutlinedButton {
            objectName: "readinessSettings"
            buttonHeight: 34
            leftPadding: 16
            rightPadding: 16
            //: Button under the checklist that opens the settings window
            text: qsTr("Open Settings…")
            onClicked: root.readiness.openSettings()
        }
        AccentButton {
            objectName: "readinessStart"
            visible: root.readiness.canStart
            buttonHeight: 34
            leftPadding: 16
            rightPadding: 16
            //: Button under the checklist that starts listening (Return presses it)
            text: qsTr("Start Listening")
            onClicked: root.readiness.start()
        }
    }

    // The hint's line is kept while no key is held, empty (a Column leaves out an item of no width,
    // as an empty text is): the hold can change after the window's first frame (the keys are grabbed
    // again when the keyboard changes, and another program may have taken one), and the checklist
    // neither grows nor shrinks when it does.
    Item {
        width: parent.width
        height: hint.implicitHeight
        Text {
            id: hint
            objectName: "readinessHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.readiness.hint
            textFormat: Text.PlainText
            font.family: Fonts.rounded
            font.pixelSize: 11
            color: Theme.tertiaryText
        }
    }
}
