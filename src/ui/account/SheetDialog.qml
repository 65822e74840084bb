import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The frame of the account page's modal sheets: 420 px wide, the title, the content in a column,
// closed by Escape and never by a click outside. Return runs `returnAction` (the sheet's one
// default button, when it is enabled); fields with an action of their own handle Return first.
Dialog {
    id: root
    property string heading
    property var returnAction: null
    default property alias content: column.data

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: 420
    padding: 24
    topPadding: 24
    focus: true
    background: CardBackground { cornerRadius: 14 }

    contentItem: FocusScope {
        implicitHeight: column.implicitHeight
        focus: true
        Keys.onReturnPressed: if (root.returnAction) root.returnAction()
        Keys.onEnterPressed: if (root.returnAction) root.returnAction()
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 14
            Text {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                text: root.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Fonts.rounded
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
        }
    }
}
