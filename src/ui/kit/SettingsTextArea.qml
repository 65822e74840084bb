import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui

// A multi-line text editor of the settings pages. `stored` shows the setting (bind it); `edited`
// says the text now differs from it (write the setting there). Qt's TextArea does not tell who
// changed its text, so the comparison does: a change of the setting that reaches the editor is
// never written back, and the caret stays where the user types. Tab leaves it.
KitTextArea {
    id: root
    property string stored
    signal edited(string text)

    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    font.family: Fonts.rounded
    font.pixelSize: 13
    color: Theme.primaryText
    placeholderTextColor: Theme.tertiaryText
    selectionColor: Theme.accent
    selectedTextColor: "white"
    selectByMouse: true
    text: stored
    onTextChanged: if (text !== stored) edited(text)
}
