import QtQuick

// "Asked you" / "Mentioned you": filled for a line addressed to the user, outlined otherwise.
Rectangle {
    id: root
    property string label
    property bool toUser: false
    property color badgeColor: PanelTheme.forYou
    property color ink: PanelTheme.forYouInk
    property real fontSize: 11

    implicitWidth: text.implicitWidth + 12
    implicitHeight: text.implicitHeight + 4
    radius: height / 2
    color: toUser ? badgeColor : "transparent"
    border.width: toUser ? 0 : 1
    border.color: badgeColor

    Text {
        id: text
        objectName: "alertBadgeText"
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: root.fontSize
        font.weight: Font.DemiBold
        color: root.toUser ? root.ink : root.badgeColor
    }
}
