import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// The reply box's send button on the reply blue: the meeting language's badge (a character, or the
// translate symbol) or, while `loading`, a spinner, then the title (`text`, or `loadingText` while
// loading). Going into and out of loading, the badge and the spinner, and the two titles, cross-fade
// over 0.2 s, easing out, as the title's room follows. While there is nothing to send it is plain:
// a faint neutral fill with a faint label, in both looks (a faded blue still reads as a live button
// on the dark background).
PressableStyle {
    id: root
    property bool loading: false
    property bool ready: false
    property string glyph
    property string loadingText
    property string help
    // Whether it shows as the live blue button; otherwise plain.
    readonly property bool live: ready || loading
    readonly property color labelColor: live ? Theme.onAccent : Theme.tertiaryText

    implicitHeight: 42
    implicitWidth: row.implicitWidth + 36
    padding: 0
    hoverEnabled: true
    // Reached with Tab; a click leaves the keyboard in the field.
    focusPolicy: Qt.TabFocus
    font.family: Fonts.system
    font.pixelSize: 14
    font.weight: Font.DemiBold
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.description: help

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 7
            // The badge, or the spinner while loading, one over the other.
            Item {
                implicitWidth: Math.max(spinner.implicitWidth * spinner.opacity,
                                        badge.implicitWidth * badge.opacity, badgeSymbol.width * badgeSymbol.opacity)
                implicitHeight: Math.max(spinner.implicitHeight, badge.implicitHeight, badgeSymbol.height)
                anchors.verticalCenter: parent.verticalCenter
                Spinner {
                    id: spinner
                    objectName: "sendSpinner"
                    anchors.centerIn: parent
                    opacity: root.loading ? 1 : 0
                    // At rest out of sight, so that its clock stops.
                    visible: opacity > 0
                    color: root.labelColor
                    Behavior on opacity { EaseOut {} }
                }
                Text {
                    id: badge
                    anchors.centerIn: parent
                    opacity: !root.loading && root.glyph.length > 0 ? 1 : 0
                    visible: opacity > 0
                    text: root.glyph
                    textFormat: Text.PlainText
                    font: root.font
                    color: root.labelColor
                    Behavior on opacity { EaseOut {} }
                }
                Symbol {
                    id: badgeSymbol
                    anchors.centerIn: parent
                    opacity: !root.loading && root.glyph.length === 0 ? 1 : 0
                    visible: opacity > 0
                    name: "translate"
                    size: 16
                    color: root.labelColor
                    Behavior on opacity { EaseOut {} }
                }
            }
            // The two titles, cross-fading; the room follows the one coming in.
            Item {
                implicitWidth: root.loading ? loadingTitle.implicitWidth : idleTitle.implicitWidth
                implicitHeight: idleTitle.implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                Behavior on implicitWidth { EaseOut {} }
                Text {
                    id: idleTitle
                    objectName: "sendTitle"
                    opacity: root.loading ? 0 : 1
                    visible: opacity > 0
                    text: root.text
                    textFormat: Text.PlainText
                    font: root.font
                    color: root.labelColor
                    Behavior on opacity { EaseOut {} }
                }
                Text {
                    id: loadingTitle
                    objectName: "sendLoadingTitle"
                    opacity: root.loading ? 1 : 0
                    visible: opacity > 0
                    text: root.loadingText
                    textFormat: Text.PlainText
                    font: root.font
                    color: root.labelColor
                    Behavior on opacity { EaseOut {} }
                }
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: root.live ? Theme.replyBlue : Theme.separator
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
    }
    FocusRing { controlRadius: 10 }
}
