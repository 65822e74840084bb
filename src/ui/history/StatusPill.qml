import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// Where the meeting's summary stands, as a tinted capsule, with "summarise again" where it
// applies: a refresh button beside a ready summary, "Update" beside one written before the end.
Row {
    id: root
    required property MeetingSummaryPage page
    readonly property color tint: {
        switch (page.pill) {
        case MeetingSummaryPage.Loading: return Theme.accent
        case MeetingSummaryPage.Failed: return Theme.red
        case MeetingSummaryPage.Covers: return Theme.warning
        }
        return Theme.green
    }
    visible: page.pill !== MeetingSummaryPage.None
    spacing: 8

    Item {
        objectName: "statusPill"
        width: pillRow.implicitWidth + 24
        height: 28
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: root.tint
            opacity: 0.13
        }
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            BusyIndicator {
                visible: root.page.pill === MeetingSummaryPage.Loading
                running: visible
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
            }
            Symbol {
                visible: root.page.pill !== MeetingSummaryPage.Loading
                anchors.verticalCenter: parent.verticalCenter
                name: root.page.pill === MeetingSummaryPage.Failed ? "error"
                    : (root.page.pill === MeetingSummaryPage.Covers ? "history" : "check")
                size: 13
                color: root.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.page.pillText
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.tint
            }
        }
    }
    IconButton {
        objectName: "summariseAgainButton"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.page.pill === MeetingSummaryPage.Ready && root.page.canSummarize
        symbol: "history"
        //: Tooltip of the button beside a ready summary
        help: qsTr("Summarise again")
        onClicked: root.page.summarize()
    }
    TextLink {
        anchors.verticalCenter: parent.verticalCenter
        visible: root.page.pill === MeetingSummaryPage.Covers && root.page.canSummarize
        text: qsTr("Update")
        //: Tooltip of the Update link beside a summary written before the meeting ended
        help: qsTr("Summarise the whole meeting again")
        onClicked: root.page.summarize()
    }
}
