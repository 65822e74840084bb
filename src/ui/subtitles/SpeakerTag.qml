import QtQuick
import Daloro.Kit

// A speaker's dot and name, at its ideal size: the name is never cut.
Row {
    id: root
    property string name
    property color tagColor: PanelTheme.text
    property real fontSize: 12
    spacing: 6
    // The name's baseline, for rows that align on it.
    baselineOffset: nameText.y + nameText.baselineOffset

    Rectangle {
        width: Math.max(root.fontSize * 0.5, 5)
        height: width
        radius: width / 2
        color: PanelTheme.withAlpha(root.tagColor, 0.7)
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: nameText
        objectName: "speakerTagName"
        text: root.name
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: root.fontSize
        font.bold: true
        color: root.tagColor
        maximumLineCount: 1
        anchors.verticalCenter: parent.verticalCenter
    }
}
