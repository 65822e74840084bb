import QtQuick
import QtQuick.Controls.Basic
import Daloro.Kit
import Daloro.Ui

// The offer to install the language pair's on-device translation: names the pair and the Debian
// package; "Install" installs it (the system asks for consent), "Not Now" withdraws the offer.
Dialog {
    id: root
    required property InstallOfferModel offer
    objectName: "installOfferDialog"
    // In the middle of the window (a popup's parent is the window's overlay).
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    // The keyboard goes into the question; Escape is "Not Now", except while the install runs.
    focus: true
    closePolicy: root.offer.installing ? Popup.NoAutoClose : Popup.CloseOnEscape
    onRejected: root.offer.notNow()
    width: Math.min(460, parent ? parent.width - 40 : 460)
    padding: 20
    //: Title of the offer to install the on-device translation of a language pair
    title: qsTr("Install instant translation?")

    // Drawn in the window's look, light or dark, as the other questions are.
    background: CardBackground { cornerRadius: 14 }
    header: DialogTitle { text: root.title }

    Column {
        width: root.availableWidth
        spacing: 8
        Text {
            objectName: "installOfferText"
            width: parent.width
            //: The argument is a language pair such as "Spanish → French"
            text: qsTr("Once this translation is installed, the lines of %1 meetings are translated on this computer as soon as they are heard.")
                  .arg(root.offer.pairLabel)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.system
            font.pixelSize: 13
            color: Theme.primaryText
        }
        Text {
            objectName: "installOfferPackage"
            width: parent.width
            visible: root.offer.packageName.length > 0
            //: The argument is the name of a Debian package, such as "apertium-fr-es"
            text: qsTr("Package: %1").arg(root.offer.packageName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Fonts.system
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        Row {
            visible: root.offer.installing
            spacing: 8
            BusyIndicator { width: 16; height: 16; padding: 0; running: root.offer.installing }
            Text {
                //: While the on-device translation is being installed
                text: qsTr("Installing…")
                textFormat: Text.PlainText
                font.family: Fonts.system
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }

    // Up exactly while the offer stands (a binding of `visible` would break at the first close).
    readonly property bool wanted: offer.shown
    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()

    footer: DialogButtons {
        OutlinedButton {
            objectName: "installOfferNotNow"
            buttonHeight: 30
            enabled: !root.offer.installing
            //: Button of the offer to install on-device translation that declines it for now
            text: qsTr("Not Now")
            onClicked: root.offer.notNow()
        }
        AccentButton {
            objectName: "installOfferInstall"
            buttonHeight: 30
            enabled: !root.offer.installing
            //: Button of the offer to install on-device translation
            text: qsTr("Install")
            onClicked: root.offer.install()
        }
    }
}
