import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// One saved person of the Voices page: avatar, name, samples and when last heard, the strength
// meter, and play, rename and More (rename, merge into another person, forget). A right click
// anywhere on the row opens its menu; forgetting asks first.
//
// The menus, the rename popup and the forget dialog are made when they open and go when they
// close: a row that is only looked at or scrolled past makes none of them.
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

    // The popups this row made that may still be open (each lets itself go once closed, which
    // leaves a null here).
    property var madePopups: []
    // Makes one of the row's popups from `component` (a child of the row, which lets itself go
    // once closed) and opens it.
    function openMade(component, opening, properties) {
        const made = component.createObject(root, properties || {})
        madePopups = madePopups.filter(popup => popup !== null).concat([made])
        opening(made)
        return made
    }
    // The list takes the row back to show another person: nothing of this one stays open.
    function closePopups() {
        const popups = madePopups
        madePopups = []
        for (const popup of popups) {
            if (popup && popup.opened)
                popup.close()
        }
    }
    function openRename() {
        openMade(renameComponent, popup => popup.open(), {name: root.name})
    }
    function openForget() {
        openMade(forgetComponent, dialog => dialog.open())
    }

    MouseArea {
        objectName: "rowMenuArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => root.openMade(contextMenuComponent, menu => menu.popup())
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
                onClicked: root.openMade(moreMenuComponent, menu => {
                    more.menu = menu
                    menu.popup(more, 0, more.height)
                })
            }
        }
    }

    Component {
        id: renameComponent
        RenamePopup {
            onClosed: destroy()
            page: root.page
            personId: root.personId
            currentName: root.name
            parent: pencil
            y: pencil.height + 4
            x: pencil.width - width
        }
    }

    Component {
        id: moreMenuComponent
        KitMenu {
            id: moreMenu
            onClosed: destroy()
            objectName: "moreMenu"
            KitMenuItem {
                //: Menu item of a saved person
                text: qsTr("Rename…")
                onTriggered: root.openRename()
            }
            // "Merge into", there only while someone else is saved to merge into.
            Instantiator {
                model: root.page.peopleCount > 1 ? 1 : 0
                delegate: mergeMenuComponent
                onObjectAdded: (index, menu) => moreMenu.insertMenu(1, menu)
                onObjectRemoved: (index, menu) => moreMenu.removeMenu(menu)
            }
            KitMenuSeparator {}
            KitMenuItem {
                //: Menu item of a saved person; their name
                text: qsTr("Forget %1…").arg(root.name)
                onTriggered: root.openForget()
            }
        }
    }

    Component {
        id: mergeMenuComponent
        KitMenu {
            id: mergeMenu
            objectName: "mergeMenu"
            // The other people, listed when this submenu opens. Their list makes items only
            // for the rows in sight, as a list view does: 199 people are a scrollable list,
            // not 199 menu items made at once. Up, Down and Return move and choose.
            property var targets: []
            //: Submenu of a saved person: merge them into another saved person
            title: qsTr("Merge into")
            onAboutToShow: targets = root.page.mergeTargets(root.personId)
            onOpened: targetList.forceActiveFocus()
            onClosed: targets = []
            contentItem: ListView {
                id: targetList
                objectName: "mergeTargets"
                implicitHeight: contentHeight
                model: mergeMenu.targets
                clip: true
                keyNavigationEnabled: true
                interactive: Window.window ? contentHeight + mergeMenu.topPadding
                                             + mergeMenu.bottomPadding > Window.window.height : false
                ScrollIndicator.vertical: ScrollIndicator {}
                Keys.onReturnPressed: if (currentItem) currentItem.choose()
                Keys.onEnterPressed: if (currentItem) currentItem.choose()
                delegate: KitMenuItem {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    text: modelData.name
                    highlighted: ListView.isCurrentItem
                    function choose() {
                        // The merge redraws the list, which may take this row away.
                        const page = root.page
                        const from = root.personId
                        const into = modelData.id
                        mergeMenu.dismiss()
                        page.merge(from, into)
                    }
                    onTriggered: choose()
                    onHoveredChanged: if (hovered) ListView.view.currentIndex = index
                }
            }
        }
    }

    Component {
        id: contextMenuComponent
        KitMenu {
            onClosed: destroy()
            objectName: "rowContextMenu"
            KitMenuItem {
                //: Menu item of a saved person
                text: qsTr("Rename…")
                onTriggered: root.openRename()
            }
            KitMenuItem {
                //: Menu item of a saved person; their name
                text: qsTr("Forget %1…").arg(root.name)
                onTriggered: root.openForget()
            }
        }
    }

    Component {
        id: forgetComponent
        ConfirmDialog {
            onClosed: destroy()
            //: Title of the confirmation before forgetting a saved voice; the name
            title: qsTr("Forget %1's voice?").arg(root.name)
            //: Message of the confirmation before forgetting a saved voice; the name
            message: qsTr("%1 will no longer be named automatically until you name them again.").arg(root.name)
            //: Button that forgets a saved voice
            confirmText: qsTr("Forget")
            onConfirmed: root.page.forget(root.personId)
        }
    }
}
