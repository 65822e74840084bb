import QtQuick
import Daloro.Kit
import Daloro.Ui

// A source's live text under the finished lines: the speaker (when the last line is not theirs),
// then the live translation in italics over what is being said, faded. Not selectable, no actions.
Item {
    id: root
    required property var line
    property string translationFontFamily
    property string originalFontFamily

    readonly property color speakerColor: Theme.dark ? line.speakerDark : line.speakerLight
    readonly property real topPad: line.showsHeader ? 18 : 10
    implicitHeight: topPad + texts.implicitHeight

    SpeakerAvatar {
        visible: root.line.showsHeader
        y: root.topPad
        name: root.line.name
        speakerColor: root.speakerColor
        size: 36
    }
    Column {
        id: texts
        x: 50
        y: root.topPad
        width: parent.width - x
        spacing: 5
        Text {
            objectName: "liveName"
            visible: root.line.showsHeader
            width: parent.width
            text: root.line.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.system
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: root.speakerColor
        }
        Column {
            width: parent.width
            spacing: 4
            opacity: 0.6
            Text {
                objectName: "liveTranslation"
                width: parent.width
                text: root.line.translation
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.forLanguage(root.translationFontFamily)
                font.pixelSize: 16
                font.italic: true
                color: Theme.primaryText
            }
            Text {
                objectName: "liveOriginal"
                width: parent.width
                text: root.line.original
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.forLanguage(root.originalFontFamily)
                font.pixelSize: 14
                color: Theme.sourceText
            }
        }
    }
}
