import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The Summary tab of a meeting: the state pill, the title (renamed in place), the date line and the
// people; then the offer to summarise, the summary being written, the failure, or the summary: the
// "In short" card, Decisions beside Still open (one below the other on a narrow page), and the
// action items with their check boxes, checklist copy and sharing.
Flickable {
    id: root
    required property MeetingSummaryPage page
    readonly property bool narrow: width < 640
    // The width its embedder lays over the page's top-trailing corner (the tab picker, with its
    // margin): the header's first row stays clear of it.
    property real topTrailingInset: 0
    readonly property real headerClearance: Math.max(0, column.x + column.width - (width - topTrailingInset))
    // The header's first row (the state pill, else the title): what the control over the corner
    // follows for Tab.
    readonly property Item firstRow: pill.visible ? pill : titleRow

    contentWidth: width
    contentHeight: column.implicitHeight + 46
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: OverflowScrollBar {}

    Binding {
        target: root.page
        property: "linkColor"
        value: Theme.link
    }

    ColumnLayout {
        id: column
        x: 28
        y: 18
        width: Math.min(root.width - 56, 900)
        spacing: 18

        // ---- header ----
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10

            StatusPill {
                id: pill
                Layout.rightMargin: root.headerClearance
                page: root.page
            }

            EditableTitle {
                id: titleRow
                Layout.fillWidth: true
                // The first row while no pill shows.
                Layout.rightMargin: pill.visible ? 0 : root.headerClearance
                title: root.page.title
                untitled: root.page.untitled
                fontSize: 34
                onRenamed: function (title) { root.page.rename(title) }
            }

            // The date, the languages and the people: in one row where the row fits, else one
            // below the other; each at its own size.
            GridLayout {
                id: meetingLine
                objectName: "meetingLine"
                readonly property bool fits: dateLine.implicitWidth + languages.implicitWidth
                                             + avatars.implicitWidth + 2 * columnSpacing <= column.width
                Layout.fillWidth: true
                columns: fits ? 3 : 1
                columnSpacing: 14
                rowSpacing: 8
                Text {
                    id: dateLine
                    objectName: "dateLine"
                    text: root.page.dateLine
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
                LanguagePairChips {
                    id: languages
                    objectName: "summaryLanguages"
                    source: root.page.sourceLanguage
                    target: root.page.targetLanguage
                }
                ParticipantAvatars {
                    id: avatars
                    people: root.page.participants
                }
            }
        }

        // ---- no summary yet ----
        CardBackground {
            objectName: "offerCard"
            Layout.fillWidth: true
            visible: root.page.content === MeetingSummaryPage.Offer
            cornerRadius: 18
            implicitHeight: offer.implicitHeight + 80
            ColumnLayout {
                id: offer
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 460)
                spacing: 12
                Mascot { Layout.alignment: Qt.AlignHCenter; size: 64 }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No summary yet")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.page.canSummarize
                          ? qsTr("Would you like one? It covers what was decided, what's still open and who's doing what.")
                          : qsTr("Summaries are off while “On-device translation only” is on in Settings → General.")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
                InkButton {
                    objectName: "summariseNow"
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.page.canSummarize
                    enabled: root.page.hasLines
                    buttonHeight: 34
                    text: qsTr("Summarise Now")
                    onClicked: root.page.summarize()
                }
            }
        }

        // ---- being written, or written ----
        InShortCard {
            Layout.fillWidth: true
            visible: root.page.content === MeetingSummaryPage.Loading
                     || root.page.content === MeetingSummaryPage.Ready
            loading: root.page.content === MeetingSummaryPage.Loading
            text: root.page.overview
        }

        // ---- failed ----
        CardBackground {
            objectName: "failureCard"
            Layout.fillWidth: true
            visible: root.page.content === MeetingSummaryPage.Failed
            cornerRadius: 18
            implicitHeight: failure.implicitHeight + 32
            RowLayout {
                id: failure
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Symbol { name: "warning"; size: 18; color: Theme.warning }
                TextEdit {
                    Layout.fillWidth: true
                    text: root.page.failure
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: Fonts.rounded
                    font.pixelSize: 13
                    color: Theme.primaryText
                }
                InkButton {
                    objectName: "summaryTryAgain"
                    visible: root.page.canSummarize
                    buttonHeight: 32
                    text: qsTr("Try Again")
                    onClicked: root.page.summarize()
                }
            }
        }

        // ---- the sections ----
        SummarySection {
            Layout.fillWidth: true
            visible: root.page.content === MeetingSummaryPage.Ready && root.page.olderForm
                     && root.page.keyPoints.length > 0
            title: qsTr("Key points")
            BulletList { Layout.fillWidth: true; page: root.page; items: root.page.keyPoints }
        }

        GridLayout {
            Layout.fillWidth: true
            visible: root.page.content === MeetingSummaryPage.Ready
            // The older form keeps the two side by side whatever the width.
            columns: root.narrow && !root.page.olderForm ? 1 : 2
            columnSpacing: 16
            rowSpacing: 18

            SummarySection {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                title: qsTr("Decisions")
                Text {
                    visible: root.page.decisions.length === 0
                    text: qsTr("Nothing was decided.")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 14
                    color: Theme.secondaryText
                }
                BulletList {
                    Layout.fillWidth: true
                    page: root.page
                    items: root.page.decisions
                    marker: "check"
                }
            }

            SummarySection {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                open: true
                title: qsTr("Still open")
                Text {
                    visible: root.page.openQuestions.length === 0 && root.page.forYou.length === 0
                    text: qsTr("Nothing left open.")
                    textFormat: Text.PlainText
                    font.family: Fonts.rounded
                    font.pixelSize: 14
                    color: Theme.openSectionTitle
                    opacity: 0.75
                }
                BulletList { Layout.fillWidth: true; page: root.page; items: root.page.openQuestions }
                Repeater {
                    model: root.page.forYou
                    ColumnLayout {
                        id: forYouItem
                        required property int index
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 4
                        TextEdit {
                            Layout.fillWidth: true
                            text: forYouItem.modelData.text
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.family: Fonts.rounded
                            font.pixelSize: 14
                            color: Theme.primaryText
                        }
                        TextLink {
                            visible: root.page.canDraftReply
                            text: qsTr("Draft a reply →")
                            color: Theme.openSectionTitle
                            //: Tooltip of the link that opens the reply box on a question for the user
                            help: qsTr("Open the reply box on this question")
                            onClicked: root.page.draftReply(forYouItem.index)
                        }
                        TextLink {
                            visible: !root.page.canDraftReply && forYouItem.modelData.showsLine
                            text: qsTr("Show in transcript →")
                            color: Theme.openSectionTitle
                            onClicked: root.page.showLine(forYouItem.modelData.line)
                        }
                    }
                }
            }
        }

        SummarySection {
            Layout.fillWidth: true
            visible: root.page.content === MeetingSummaryPage.Ready && !root.page.olderForm
            title: qsTr("Action items")
            trailing: Row {
                visible: root.page.actionItems.length > 0
                spacing: 8
                CopyButton { page: root.page }
                ShareButton { page: root.page }
            }
            Text {
                visible: root.page.actionItems.length === 0
                text: qsTr("No action items.")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 14
                color: Theme.secondaryText
            }
            Repeater {
                model: root.page.actionItems
                ActionItemRow {
                    required property int index
                    required property var modelData
                    Layout.fillWidth: true
                    item: modelData
                    divider: index > 0
                    onToggled: root.page.toggleActionItem(index)
                    onLineAsked: root.page.showLine(modelData.line)
                }
            }
        }

        OutlinedButton {
            visible: root.page.content === MeetingSummaryPage.Ready && root.page.olderForm
                     && root.page.canSummarize
            buttonHeight: 32
            text: qsTr("Summarise again for decisions and action items")
            onClicked: root.page.summarize()
        }
    }
}
