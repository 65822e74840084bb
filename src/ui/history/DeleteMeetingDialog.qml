import QtQuick
import QtQuick.Templates as T

// The sidebar's question before a meeting is deleted, in a file of its own so that the sidebar
// loads it by name when a delete is first asked for: a sidebar that never deletes does not load the
// dialog types. The sidebar gives the texts and answers its signals.
ConfirmDialog {
    objectName: "deleteDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
}
