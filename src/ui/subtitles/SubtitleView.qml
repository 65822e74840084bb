import QtQuick
import Daloro.Kit
import Daloro.Ui

// The whole content of the subtitle panel: a dark rounded card that shows the catch-up card while
// a catch-up is under way or shown, else the asked-you card (with an amber border) while a line
// that asked the user is answered, else the lines with the controls at the right; a grab handle at
// the top and the session banner at the bottom. Without cards, the lines always show.
Item {
    id: root
    property SubtitleViewModel model
    property SubtitleCards cards: null
    // Where no compositing manager runs, the card is opaque.
    property bool translucent: false
    readonly property int content: cards ? cards.content : SubtitleCards.Lines

    Rectangle {
        id: card
        anchors.fill: parent
        radius: root.translucent ? PanelTheme.cornerRadius : 0
        color: PanelTheme.withAlpha(PanelTheme.background, root.translucent ? root.model.tintOpacity : 1)
        antialiasing: true
    }

    // One layer per state of the content slot; the one that shows fades in as the one before
    // fades out.
    component Layer: Item {
        property bool shown
        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: shown || opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Layer {
        id: linesLayer
        objectName: "linesLayer"
        shown: root.content === SubtitleCards.Lines
        Row {
            anchors.fill: parent
            // Clear of the grab handle at the top, and above the banner while one shows.
            SubtitleLines {
                id: lines
                model: root.model
                width: parent.width - controls.width
                height: parent.height
                topInset: grabHandle.y + grabHandle.height + 6
                bottomInset: banner.shown ? banner.height + 2 * banner.margin : 0
            }
            // The controls at the top, the mascot button at the bottom.
            Item {
                id: controls
                width: Math.max(controlRow.implicitWidth, tovi.visible ? tovi.implicitWidth : 0) + 14
                height: parent.height
                SubtitleControls {
                    id: controlRow
                    model: root.model
                    y: 14
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                }
                ToviButton {
                    id: tovi
                    objectName: "toviButton"
                    visible: root.cards !== null && root.cards.catchUpOffered
                    enabled: root.cards !== null && root.cards.canCatchUp
                    hotKey: root.cards !== null ? root.cards.catchUpHotKey : ""
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 14
                    onClicked: root.cards.startCatchUp()
                }
            }
        }
    }

    Layer {
        objectName: "catchUpLayer"
        shown: root.content === SubtitleCards.CatchUp
        CatchUpCard {
            anchors.fill: parent
            cards: root.cards
            fontSize: root.model.fontSize
        }
    }

    Layer {
        objectName: "askedYouLayer"
        shown: root.content === SubtitleCards.AskedYou
        AskedYouCard {
            anchors.fill: parent
            cards: root.cards
            fontSize: root.model.fontSize
            showOriginal: root.model.showOriginal
            originalFontFamily: root.model.originalFontFamily
            translationFontFamily: root.model.translationFontFamily
        }
    }

    // Marks the asked-you card, inside the card's edge.
    Rectangle {
        objectName: "askedBorder"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 2.5
        border.color: PanelTheme.forYou
        antialiasing: true
        opacity: root.content === SubtitleCards.AskedYou ? 1 : 0
        visible: root.content === SubtitleCards.AskedYou || opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Rectangle {
        id: grabHandle
        objectName: "grabHandle"
        width: 36
        height: 4
        radius: 2
        color: PanelTheme.grabHandle
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
    }

    // The banner slides in from the panel's bottom edge and back out, fading as it goes; the card
    // clips it so that it never shows below the panel.
    Item {
        anchors.fill: parent
        clip: true

        // Beside the lines, it leaves the controls free; it is never so tall that less than one
        // line of the lines shows above it (its text is cut short first).
        SessionBanner {
            id: banner
            objectName: "sessionBanner"
            readonly property bool shown: root.model.hasBanner
            readonly property real margin: 10
            model: root.model
            fontSize: Math.max(12, 0.5 * root.model.fontSize)
            maximumHeight: root.height - lines.topInset - lines.lineHeight - 2 * margin
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: margin
            anchors.rightMargin: linesLayer.shown ? controls.width : margin
            opacity: shown ? 1 : 0
            visible: shown || opacity > 0
            transform: Translate {
                y: banner.shown ? 0 : banner.height + 10
                Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        }
    }
}
