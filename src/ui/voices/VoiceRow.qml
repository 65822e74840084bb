import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// One saved person of the Voices page: avatar, name, samples and when last heard, the strength
// meter, and play, rename and More (rename, merge into another person, forget). A right click
// anywhere on the row opens its menu; forgetting asks first.
Item {
    id: root
    required property VoicesPage page
    required property string personId
    required property string name
    required property string subtitle
    required property int strength
    required property string strengthLabel
    required property bool hasClip
    required property bool playing
    required property string playHelp
    required property color lightColor
    required property color darkColor
    readonly property color tint: VoiceTheme.pick(lightColor, darkColor)

    implicitHeight: layout.implicitHeight + 20

    function openRename() {
        rename.name = root.name
        rename.open()
    }

    MouseArea {
        objectName: "rowMenuArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => contextMenu.popup()
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        SpeakerAvatar {
            name: root.name
            speakerColor: root.tint
            size: 38
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
            spacing: 2
            Text {
                objectName: "personName"
                Layout.fillWidth: true
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Fonts.rounded
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: root.tint
            }
            Text {
                Layout.fillWidth: true
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Fonts.rounded
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
        StrengthMeter {
            Layout.preferredWidth: 104
            strength: root.strength
            label: root.strengthLabel
        }
        Row {
            spacing: 2
            PlainIconButton {
                objectName: "playButton"
                symbol: root.playing ? "media-playback-stop" : "media-playback-start"
                enabled: root.hasClip
                help: root.playHelp
                onClicked: root.page.togglePlay(root.personId)
                // A disabled button shows no tooltip by itself: the reason is still shown.
                HoverHandler {
                    id: playHover
                    enabled: !root.hasClip
                }
                showsHelp: hovered || playHover.hovered
            }
            PlainIconButton {
                id: pencil
                objectName: "renameButton"
                symbol: "document-edit"
                //: Tooltip of a saved person's rename button; their name
                help: qsTr("Rename %1").arg(root.name)
                onClicked: root.openRename()
            }
            PlainIconButton {
                id: more
                objectName: "moreButton"
                symbol: "more"
                //: Tooltip of a saved person's menu button
                help: qsTr("More")
                onClicked: moreMenu.popup(more, 0, more.height)
            }
        }
    }

    RenamePopup {
        id: rename
        page: root.page
        personId: root.personId
        currentName: root.name
        parent: pencil
        y: pencil.height + 4
        x: pencil.width - width
    }

    Menu {
        id: moreMenu
        objectName: "moreMenu"
        // Built as it opens: one item per other person.
        property var targets: []
        onAboutToShow: targets = root.page.mergeTargets(root.personId)
        onClosed: targets = []
        MenuItem {
            //: Menu item of a saved person
            text: qsTr("Rename…")
            onTriggered: root.openRename()
        }
        Menu {
            id: mergeMenu
            objectName: "mergeMenu"
            //: Submenu of a saved person: merge them into another saved person
            title: qsTr("Merge into")
            enabled: moreMenu.targets.length > 0
            Instantiator {
                model: moreMenu.targets
                delegate: PlainMenuItem {
                    required property var modelData
                    text: modelData.name
                    onTriggered: root.page.merge(root.personId, modelData.id)
                }
                onObjectAdded: (index, object) => mergeMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => mergeMenu.removeItem(object)
            }
        }
        MenuSeparator {}
        PlainMenuItem {
            //: Menu item of a saved person; their name
            text: qsTr("Forget %1…").arg(root.name)
            onTriggered: forgetDialog.open()
        }
    }

    Menu {
        id: contextMenu
        objectName: "rowContextMenu"
        MenuItem {
            //: Menu item of a saved person
            text: qsTr("Rename…")
            onTriggered: root.openRename()
        }
        PlainMenuItem {
            //: Menu item of a saved person; their name
            text: qsTr("Forget %1…").arg(root.name)
            onTriggered: forgetDialog.open()
        }
    }

    ConfirmDialog {
        id: forgetDialog
        //: Title of the confirmation before forgetting a saved voice; the name
        title: qsTr("Forget %1's voice?").arg(root.name)
        //: Message of the confirmation before forgetting a saved voice; the name
        message: qsTr("%1 will no longer be named automatically until you name them again.").arg(root.name)
        //: Button that forgets a saved voice
        confirmText: qsTr("Forget")
        onConfirmed: root.page.forget(root.personId)
    }
}
