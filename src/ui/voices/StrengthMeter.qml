import QtQuick
import Daloro.Kit
import Daloro.Ui

// Four capsules filled up to a saved voice's strength (0–4), with the strength's word under them.
// One accessible element named by that word.
Column {
    id: root
    property int strength: 0
    property string label
    spacing: 5
    Accessible.role: Accessible.Indicator
    Accessible.name: label

    Row {
        id: capsules
        width: root.width
        spacing: 3
        Repeater {
            model: 4
            delegate: Rectangle {
                required property int index
                width: (capsules.width - 9) / 4
                height: 5
                radius: 2.5
                color: index < root.strength ? VoiceTheme.strength(root.strength)
                                             : VoiceTheme.tint(Theme.primaryText, 0.09)
                Accessible.ignored: true
            }
        }
    }
    Text {
        text: root.label
        textFormat: Text.PlainText
        font.family: Fonts.rounded
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: VoiceTheme.strength(root.strength)
        Accessible.ignored: true
    }
}
