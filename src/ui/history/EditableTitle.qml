import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// A meeting's title that turns into a field on a click. Return or a click elsewhere in the window
// renames (once, and only when the trimmed text differs); Escape leaves it; the focus leaving the
// window or going to a menu or dialog keeps the field open.
Item {
    id: root
    property string title
    property bool untitled: false
    property real fontSize: 20
    property bool editing: false
    signal renamed(string title)

    implicitHeight: editing ? field.implicitHeight : label.implicitHeight
    implicitWidth: label.implicitWidth

    function commit() {
        if (!editing)
            return
        editing = false
        const current = untitled ? "" : title
        if (field.text.trim() !== current)
            renamed(field.text)
    }

    AbstractButton {
        id: label
        objectName: "titleButton"
        visible: !root.editing
        width: Math.min(implicitWidth, root.width)
        hoverEnabled: true
        padding: 0
        ToolTip.visible: hovered
        //: Tooltip of a meeting's title, which can be clicked to rename the meeting
        ToolTip.text: qsTr("Rename this meeting")
        contentItem: Row {
            spacing: 8
            Text {
                width: Math.min(implicitWidth, root.width - 30)
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Fonts.rounded
                font.pixelSize: root.fontSize
                font.weight: Font.Black
                color: root.untitled ? Theme.secondaryText : Theme.primaryText
            }
            Symbol {
                name: "pencil"
                size: root.fontSize * 0.45
                color: Theme.secondaryText
                opacity: label.hovered ? 1 : 0
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        onClicked: {
            field.text = root.untitled ? "" : root.title
            root.editing = true
            field.forceActiveFocus()
        }
        FocusRing { controlRadius: 6 }
    }

    TextField {
        id: field
        objectName: "titleField"
        visible: root.editing
        width: root.width
        placeholderText: qsTr("Meeting name")
        font.family: Fonts.rounded
        font.pixelSize: root.fontSize
        font.weight: Font.Black
        color: Theme.primaryText
        placeholderTextColor: Theme.tertiaryText
        padding: 0
        background: null
        selectByMouse: true
        onAccepted: root.commit()
        Keys.onEscapePressed: root.editing = false
        onActiveFocusChanged: {
            if (!activeFocus && root.editing && Window.active && !(Window.activeFocusItem
                    && Window.activeFocusItem.Window.window !== Window.window))
                root.commit()
        }
    }
}
