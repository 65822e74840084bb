import QtQuick
import Daloro.Kit

// The newest line of the meeting under a card, small and dimmed, on one line: when it does not
// fit, its beginning gives way so that the newest words stay visible.
Item {
    id: root
    property string text
    property bool hasTag: false
    property string tagName
    property color tagColor: PanelTheme.text
    property real fontSize: 24
    readonly property real size: Math.max(fontSize * 0.48, 11)

    implicitHeight: Math.max(tag.visible ? tag.implicitHeight : 0, line.implicitHeight)

    SpeakerTag {
        id: tag
        visible: root.hasTag
        name: root.tagName
        tagColor: root.tagColor
        fontSize: root.size
    }
    Text {
        id: line
        objectName: "footerText"
        x: tag.visible ? tag.width + 8 : 0
        width: Math.max(0, root.width - x)
        // On the tag's baseline.
        y: tag.visible ? tag.baselineOffset - baselineOffset : 0
        text: root.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideLeft
        font.family: Fonts.rounded
        font.pixelSize: root.size
        font.weight: Font.Medium
        color: PanelTheme.placeholderText
    }
}
