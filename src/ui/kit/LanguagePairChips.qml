import QtQuick
import Daloro.Ui

// The two languages of a meeting as chips, each named in its own tongue, with the two-way arrow
// between them. `source` and `target` are the languages' two-letter codes.
Row {
    id: root
    property string source: "ja"
    property string target: "en"
    readonly property string accessibleName: names.accessibleName
    spacing: 8

    LanguagePairNames {
        id: names
        source: root.source
        target: root.target
    }

    component Chip: Rectangle {
        property alias label: chipText.text
        property alias family: chipText.font.family
        implicitWidth: chipText.implicitWidth + 16
        implicitHeight: 24
        radius: 6
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: chipText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "white"
        }
    }

    Chip {
        objectName: "sourceChip"
        label: names.sourceName
        family: Fonts.forLanguage(names.sourceFontFamily)
        color: Theme.sourceChip
    }
    Symbol {
        name: "swap"
        size: 13
        color: Theme.secondaryText
        anchors.verticalCenter: parent.verticalCenter
    }
    Chip {
        objectName: "targetChip"
        label: names.targetName
        family: Fonts.forLanguage(names.targetFontFamily)
        color: Theme.targetChip
    }
}
