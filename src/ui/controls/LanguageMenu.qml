import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The languages of the live meeting: the chips of the pair with a chevron, opening a menu of the
// nine languages "Spoken in the meeting", the nine to "Translate into", and "Swap Languages". While
// a meeting runs the face is dimmed, does not open and says why. The menu scrolls where the window
// is too short for it.
Item {
    id: root
    required property LanguageMenuModel model
    property string help
    implicitWidth: face.implicitWidth
    implicitHeight: 34

    Button {
        id: face
        objectName: "languageFace"
        anchors.fill: parent
        implicitWidth: faceRow.implicitWidth + 8
        padding: 0
        hoverEnabled: true
        // Reached with Tab; a click leaves the keyboard where it was.
        focusPolicy: Qt.TabFocus
        enabled: root.enabled
        opacity: root.enabled ? 1 : 0.55
        Accessible.name: chips.accessibleName
        onClicked: {
            if (!root.menu)
                root.menu = menuComponent.createObject(root)
            root.menu.opened ? root.menu.close() : root.menu.popup(face, 0, face.height + 4)
        }
        contentItem: Item {
            Row {
                id: faceRow
                anchors.centerIn: parent
                spacing: 8
                LanguagePairChips {
                    id: chips
                    source: root.model.pair.source
                    target: root.model.pair.target
                    anchors.verticalCenter: parent.verticalCenter
                }
                Symbol {
                    name: "chevron-down"
                    size: 12
                    color: Theme.secondaryText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        background: OutlineFrame { radius: 10 }
        FocusRing { controlRadius: 10 }
    }
    // A disabled control shows no tooltip of its own: the whole face says why it waits. None over
    // its own open menu.
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && root.help.length > 0 && !(root.menu && root.menu.visible)
    ToolTip.text: root.help
    ToolTip.delay: 600

    // The menu, made the first time the face opens it and kept: its twenty items are most of what
    // this control would otherwise make before the window's first frame. Its marks are bindings to
    // the model, so a pair chosen before it was made shows when it first opens.
    property KitMenu menu: null
    Component {
        id: menuComponent
        KitMenu {
            objectName: "languageMenu"
            MenuSectionTitle {
                //: Heading of the language menu's first list
                text: qsTr("Spoken in the meeting")
            }
            LanguageItem { language: 0; forTarget: false }
            LanguageItem { language: 1; forTarget: false }
            LanguageItem { language: 2; forTarget: false }
            LanguageItem { language: 3; forTarget: false }
            LanguageItem { language: 4; forTarget: false }
            LanguageItem { language: 5; forTarget: false }
            LanguageItem { language: 6; forTarget: false }
            LanguageItem { language: 7; forTarget: false }
            LanguageItem { language: 8; forTarget: false }
            KitMenuSeparator {}
            MenuSectionTitle {
                //: Heading of the language menu's second list
                text: qsTr("Translate into")
            }
            LanguageItem { language: 0; forTarget: true }
            LanguageItem { language: 1; forTarget: true }
            LanguageItem { language: 2; forTarget: true }
            LanguageItem { language: 3; forTarget: true }
            LanguageItem { language: 4; forTarget: true }
            LanguageItem { language: 5; forTarget: true }
            LanguageItem { language: 6; forTarget: true }
            LanguageItem { language: 7; forTarget: true }
            LanguageItem { language: 8; forTarget: true }
            KitMenuSeparator {}
            KitMenuItem {
                objectName: "swapItem"
                //: Language menu command that exchanges the two languages
                text: qsTr("Swap Languages")
                onTriggered: root.model.swap()
            }
        }
    }

    // One language of one list, in the menu's order. Its check is bound to the model and read
    // again after every pick: a pick in one list may move the other's, and a click flips the check.
    component LanguageItem: KitMenuItem {
        property int language
        property bool forTarget
        objectName: (forTarget ? "target" : "source") + language
        text: root.model.languageNames[language]
        markable: true
        marked: language === (forTarget ? root.model.targetIndex : root.model.sourceIndex)
        onTriggered: forTarget ? root.model.pickTarget(language) : root.model.pickSource(language)
    }
}
