import QtQuick
import Daloro.Ui

// Renames a saved person, or merges them into the saved person who already has the new name.
NamePopup {
    id: root
    required property VoicesPage page
    required property string personId
    required property string currentName

    //: Title of the rename popup of a saved person; their name
    title: qsTr("Rename %1").arg(currentName)
    hint: root.page.renameCaption(personId, name)
    buttonText: root.page.renameButton(personId, name)
    canSubmit: root.page.canRename(name)
    // Return always closes; an empty name changes nothing.
    onSubmit: {
        root.page.rename(personId, name)
        close()
    }
}
