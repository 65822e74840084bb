import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The glossary: the two languages' names over two columns of fields, one row per entry (term →
// translation, and a remove button), then "Add term". Typing goes to the row's entry through the
// model, which stores the whole list and updates that row alone, so the field keeps its caret.
// The bounds the settings keep to are said where they apply: a line under a row whose text is as
// long as it can be (the fields take no more), the count beside "Add term" once no more fit, and a
// line when the settings file had no room for the last edit.
ColumnLayout {
    id: editor
    required property GlossaryModel glossary
    spacing: 8

    RowLayout {
        objectName: "glossaryHeader"
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "glossarySourceHeader"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: editor.glossary.sourceHeader
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Fonts.rounded
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        Item { implicitWidth: 12 }
        Text {
            objectName: "glossaryTargetHeader"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: editor.glossary.targetHeader
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Fonts.rounded
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        Item { implicitWidth: 30 }
    }

    Repeater {
        id: rows
        model: editor.glossary
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string entryId
            required property string term
            required property string translation
            objectName: "glossaryRow"
            Layout.fillWidth: true
            spacing: 4

            function focusTerm() {
                termField.forceActiveFocus()
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                SettingsTextField {
                    id: termField
                    objectName: "glossaryTerm"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    placeholderText: editor.glossary.termPlaceholder
                    font.family: Fonts.forLanguage(editor.glossary.termFontFamily)
                    maximumLength: editor.glossary.maxTextLength
                    //: Accessible name of a glossary row's term field
                    Accessible.name: qsTr("Term")
                    text: row.term
                    onTextEdited: editor.glossary.setTerm(row.index, text)
                }
                Symbol {
                    Layout.preferredWidth: 12
                    name: "arrow-right"
                    size: 10
                    color: Theme.tertiaryText
                }
                SettingsTextField {
                    id: translationField
                    objectName: "glossaryTranslation"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    placeholderText: editor.glossary.translationPlaceholder
                    font.family: Fonts.forLanguage(editor.glossary.translationFontFamily)
                    maximumLength: editor.glossary.maxTextLength
                    //: Accessible name of a glossary row's translation field
                    Accessible.name: qsTr("Translation")
                    text: row.translation
                    onTextEdited: editor.glossary.setTranslation(row.index, text)
                }
                RowIconButton {
                    objectName: "glossaryRemove"
                    symbol: "remove"
                    //: Tooltip of the button that removes a glossary row
                    help: qsTr("Remove")
                    onClicked: editor.glossary.remove(row.entryId)
                }
            }
            SettingsCaption {
                objectName: "glossaryLimitNote"
                Layout.fillWidth: true
                visible: termField.length >= editor.glossary.maxTextLength
                         || translationField.length >= editor.glossary.maxTextLength
                text: editor.glossary.textLimitNote
            }
        }
    }

    SettingsCaption {
        objectName: "glossaryRefused"
        Layout.fillWidth: true
        visible: text.length > 0
        text: editor.glossary.refusedNote
        color: Theme.red
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 2
        spacing: 10
        OutlinedButton {
            objectName: "addTermButton"
            buttonHeight: 30
            font.pixelSize: 13
            symbol: "add"
            //: Adds an empty row to the glossary
            text: qsTr("Add term")
            enabled: editor.glossary.canAdd
            onClicked: {
                const added = editor.glossary.addTerm()
                const made = added >= 0 ? rows.itemAt(added) : null
                if (made)
                    made.focusTerm()
            }
        }
        SettingsCaption {
            objectName: "glossaryCount"
            Layout.fillWidth: true
            visible: text.length > 0
            text: editor.glossary.countText
        }
    }
}
