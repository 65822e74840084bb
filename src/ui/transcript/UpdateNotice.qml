import QtQuick
import Daloro.Kit
import Daloro.Ui

// What an update check found, in a window of the program's own, light or dark: the outcome as its
// title, why a check failed under it, and the answers at the trailing end. It is shown without
// taking the keyboard from what the person types in (see UpdatePrompt); a click on it gives it the
// keys. Escape, closing it, "Later" and "OK" close it; Return gives the main answer: Open Download
// Page for a newer version, OK otherwise.
DialogWindow {
    id: root
    required property UpdateNotice notice
    objectName: "updateNotice"
    // An ordinary window of the program, not a dialog: the window manager keeps a dialog that
    // belongs to no window above all of the program's windows, menus and lists included.
    flags: Qt.Window
    heading: notice.title
    message: notice.message
    headingName: "updateTitle"
    messageName: "updateMessage"

    readonly property bool newer: notice.outcome === UpdateNotice.Newer
    onCancelled: notice.answer(UpdateNotice.Close)
    onAccepted: notice.answer(root.newer ? UpdateNotice.OpenPage : UpdateNotice.Close)

    OutlinedButton {
        objectName: "updateLater"
        visible: root.newer
        buttonHeight: 30
        //: Button that closes the update notice about a newer version
        text: qsTr("Later")
        onClicked: root.notice.answer(UpdateNotice.Close)
    }
    AccentButton {
        objectName: "updateMain"
        buttonHeight: 30
        text: root.newer
              //: Button that opens the new version's page in the browser
              ? qsTr("Open Download Page")
              //: Button that closes the update notice
              : qsTr("OK")
        onClicked: root.notice.answer(root.newer ? UpdateNotice.OpenPage : UpdateNotice.Close)
    }
}
