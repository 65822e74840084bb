import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The reply box under the live meeting: the reply card while the composer holds one, the line
// naming the two languages, and a field that grows to four lines and then scrolls, with the send
// button. Return in the field sends and Shift+Return breaks the line; Ctrl+Return is the send
// button's, for the whole window, while the box is shown and can send. Nothing is sent while an
// input method is composing, while a reply is being made, or for a blank text. The text stays after
// sending. Tab and Shift+Tab leave the field. The field takes the focus only when the composer asks
// for it (or from the keyboard).
Rectangle {
    id: root
    required property ReplyBoxModel box
    readonly property alias draft: field.text
    readonly property bool canSend: box.canSend(field.text)

    implicitHeight: column.implicitHeight + 26
    color: Theme.windowBackground

    function send() {
        if (field.inputMethodComposing || !root.box.canSend(field.text))
            return
        root.box.send(field.text)
    }

    // Gives the field the keyboard focus (the composer's requests, a line's "Draft a reply").
    function focusField() {
        field.forceActiveFocus()
    }

    Connections {
        target: root.box
        function onFocusRequestsChanged() { root.focusField() }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 14
        spacing: 10

        // The card takes what it needs; where the box is given less (a short window), the card
        // scrolls and the header and the field keep their room. The card (ReplyCard) is made the
        // first time the box holds one and kept from then on: a window whose box holds none (every
        // window as it opens) does not make it before its first frame, nor load its types (it is
        // loaded by name for that).
        //
        // As the card comes or goes, the box springs open or shut (`cardIn`, 0 to 1), the card's
        // bottom edge on the header as it fades in from 98 % (or out to it), scaled about that edge.
        ScrollView {
            id: cardScroller
            objectName: "cardScroller"
            readonly property bool shown: root.box.card !== ReplyBoxModel.None
            onShownChanged: cardSlot.make()
            readonly property real cardHeight: cardSlot.item ? cardSlot.item.implicitHeight : 0
            // How far the card is in; springs with the box.
            property real cardIn: shown ? 1 : 0
            Behavior on cardIn { Spring { response: Motion.boxResponse; dampingFraction: Motion.boxDamping } }
            readonly property real cardShown: Math.min(1, Math.max(0, cardIn))
            visible: cardIn > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: cardHeight * cardShown
            Layout.maximumHeight: cardHeight * cardShown
            contentWidth: availableWidth
            contentHeight: cardHeight
            clip: true
            Loader {
                id: cardSlot
                width: cardScroller.availableWidth
                height: cardScroller.cardHeight
                opacity: cardScroller.cardShown
                scale: 0.98 + 0.02 * cardScroller.cardShown
                transformOrigin: Item.Bottom
                transform: Translate { y: -(1 - cardScroller.cardShown) * cardScroller.cardHeight }
                function make() {
                    if (cardScroller.shown && item === null)
                        setSource("ReplyCard.qml", { box: root.box })
                }
                Component.onCompleted: make()
                Connections {
                    target: cardSlot.item
                    function onRetry() { root.send() }
                }
            }
        }

        Text {
            objectName: "composerHeader"
            Layout.fillWidth: true
            text: root.box.header
            // One styled sentence; its arguments are escaped in the model.
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            font.family: Fonts.system
            font.pixelSize: 12
            color: Theme.secondaryText
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                // One line to four, then the field scrolls.
                readonly property real lineHeight: metrics.height
                Layout.preferredHeight: Math.min(field.contentHeight, lineHeight * 4) + field.topPadding + field.bottomPadding
                clip: true

                FontMetrics {
                    id: metrics
                    font: field.font
                }

                KitTextArea {
                    id: field
                    objectName: "composerField"
                    //: The reply box's empty field
                    placeholderText: qsTr("What do you want to say?")
                    placeholderTextColor: Theme.tertiaryText
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: Fonts.forLanguage(root.box.draftFontFamily)
                    font.pixelSize: 15
                    color: Theme.primaryText
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    background: InputFrame { focused: field.activeFocus }
                    Keys.onPressed: (event) => {
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return
                        if (event.modifiers & Qt.ShiftModifier)
                            return
                        // Return sends (Ctrl+Return too, should the window's shortcut not take
                        // it); the line break is Shift+Return's.
                        event.accepted = true
                        root.send()
                    }
                }
            }

            SendButton {
                objectName: "sendButton"
                loading: root.box.loading
                glyph: root.box.glyph
                //: The reply box's button
                text: qsTr("Translate")
                //: The reply box's button while the reply is being made
                loadingText: qsTr("Translating…")
                help: root.box.sendTooltip
                ready: root.canSend
                enabled: root.canSend
                Layout.alignment: Qt.AlignBottom
                onClicked: root.send()
                // Wherever the focus is in the window; left to the focused control otherwise.
                Shortcut {
                    objectName: "sendShortcut"
                    sequences: ["Ctrl+Return", "Ctrl+Enter"]
                    enabled: root.visible && root.canSend
                    onActivated: root.send()
                }
            }
        }
    }
}
