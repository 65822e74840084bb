import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The switch between a meeting's Summary and Transcript tabs: a segmented control at its own size,
// on a plate of the page's colour.
// `tab` is the owner's (a TranscriptViewModel.MeetingTab); a choice is reported, the owner applies it.
Rectangle {
    id: root
    property int tab: TranscriptViewModel.Transcript
    // How far the plate reaches beyond the control.
    readonly property real plate: 6
    signal picked(int tab)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 28
    radius: 8
    color: Theme.controlBackground
    border.color: Theme.separator
    border.width: 1

    // It lies over the page's top-trailing corner: an opaque plate of the page's colour around it
    // keeps what scrolls under it (the "In short" card) from showing beside it.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: -root.plate
        radius: root.radius + root.plate
        color: Theme.page
    }

    Row {
        id: segments
        x: 2
        y: 2
        spacing: 2
        Repeater {
            model: [
                //: Tab: the meeting's summary
                { value: TranscriptViewModel.Summary, label: qsTr("Summary") },
                //: Tab: the meeting's lines
                { value: TranscriptViewModel.Transcript, label: qsTr("Transcript") }
            ]
            AbstractButton {
                id: segment
                required property var modelData
                readonly property bool chosen: root.tab === modelData.value
                objectName: modelData.value === TranscriptViewModel.Summary ? "summaryTab" : "transcriptTab"
                height: root.height - 4
                leftPadding: 12
                rightPadding: 12
                checkable: true
                checked: chosen
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                contentItem: Text {
                    text: segment.modelData.label
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Fonts.system
                    font.pixelSize: 12
                    font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                    color: Theme.primaryText
                }
                background: Rectangle {
                    radius: 6
                    color: segment.chosen ? Theme.windowBackground
                         : segment.hovered ? Theme.separator : "transparent"
                }
                FocusRing { controlRadius: 6 }
                onClicked: root.picked(modelData.value)
            }
        }
    }
}
