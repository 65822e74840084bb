import QtQuick
import Daloro.Ui

// Adds a person by name, without samples yet. A taken or empty name leaves it open.
NamePopup {
    id: root
    required property VoicesPage page

    //: Title of the popup that adds a saved person
    title: qsTr("Add a person")
    hint: root.page.addHint(name)
    //: Default button of "Add a person"
    buttonText: qsTr("Add")
    canSubmit: root.page.canAdd(name)
    onAboutToShow: name = ""
    onSubmit: {
        if (root.page.add(name))
            close()
    }
}
