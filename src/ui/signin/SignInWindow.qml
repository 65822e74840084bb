import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Daloro.Kit
import Daloro.Ui

// The sign-in window: the mascot and greeting, the form, a short introduction and the legal
// footer; 420 px wide and as tall as its content.
Window {
    id: window
    required property SignInFormModel form

    // As tall as the content. The size hints change before the size, in the order that keeps the
    // minimum at or below the maximum: a window manager refuses a resize that the hints it holds
    // forbid, which cut the footer off when a binding loop set the size first.
    readonly property int fittedHeight: Math.ceil(content.implicitHeight) + 64
    function fitContent() {
        if (fittedHeight > height) {
            maximumHeight = fittedHeight
            minimumHeight = fittedHeight
        } else {
            minimumHeight = fittedHeight
            maximumHeight = fittedHeight
        }
        height = fittedHeight
    }
    onFittedHeightChanged: fitContent()
    Component.onCompleted: fitContent()

    title: qsTr("Sign In")
    // A normal window with close, minimise and move but no maximise: its size is fixed, and window
    // managers that offer maximise by default (openbox) leave it out when the Motif hints that
    // these flags set do not ask for it.
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowCloseButtonHint
    width: 420
    minimumWidth: 420
    maximumWidth: 420
    color: Theme.windowBackground
    // Qt's tooltips (the style's) in the window's look, not the platform's.
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.primaryText

    // The program's keys (Quit, …); none when not given.
    property ProgramKeys keys: null

    // A menu or dialog closed gives the keyboard back to the control that had it; a Return nothing
    // else takes presses the focused button.
    FocusReturn { target: window }
    PressOnReturn { target: window }
    ProgramShortcuts { keys: window.keys }

    ColumnLayout {
        id: content
        x: 36
        y: 32
        width: parent.width - 72
        spacing: 22

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Mascot { Layout.alignment: Qt.AlignHCenter; Layout.bottomMargin: 4; size: 84 }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Welcome to Tovi?")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 24
                font.weight: Font.Black
                color: Theme.primaryText
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Live translated subtitles for your meetings.")
                textFormat: Text.PlainText
                font.family: Fonts.rounded
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
        }

        SignInForm {
            Layout.fillWidth: true
            form: window.form
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("New here? Create an account, or continue with Google. Free includes 30 minutes of meetings a month, with every feature.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Fonts.rounded
            font.pixelSize: 11
            color: Theme.secondaryText
        }
        Text {
            id: legal
            objectName: "legalText"
            Layout.fillWidth: true
            text: window.form.legalText
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Fonts.rounded
            font.pixelSize: 11
            color: Theme.secondaryText
            linkColor: Theme.accent
            onLinkActivated: (link) => window.form.openLink(link)

            // Where the links stand in the wrapped text, for their Tab stops: the text is asked which
            // link lies under each point along the middle of each line (a link never breaks over two
            // lines). Found again whenever the text is laid out anew.
            property var linkPlaces: []
            function placeLinks() {
                const places = []
                const lines = Math.max(1, lineCount)
                const lineHeight = contentHeight / lines
                for (let line = 0; line < lines; ++line) {
                    let place = null
                    for (let x = 0; x < width; ++x) {
                        const url = linkAt(x, (line + 0.5) * lineHeight)
                        if (place !== null && url === place.url) {
                            place.width = x + 1 - place.x
                            continue
                        }
                        if (place !== null)
                            places.push(place)
                        place = url.length > 0 ? { url: url, x: x, y: line * lineHeight, width: 1, height: lineHeight } : null
                    }
                    if (place !== null)
                        places.push(place)
                }
                linkPlaces = places
            }
            onWidthChanged: Qt.callLater(placeLinks)
            onContentHeightChanged: Qt.callLater(placeLinks)
            onTextChanged: Qt.callLater(placeLinks)
            Component.onCompleted: Qt.callLater(placeLinks)

            // A stop over each link: Space or Return opens its page, as a click on it does.
            Repeater {
                model: legal.linkPlaces
                delegate: Item {
                    id: linkStop
                    required property var modelData
                    readonly property var link: window.form.legalLinks.find(l => l.url === modelData.url)
                    objectName: link ? link.name + "Link" : ""
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: link ? link.text : ""
                    function open() { window.form.openLink(modelData.url) }
                    Keys.onSpacePressed: open()
                    Keys.onReturnPressed: open()
                    Keys.onEnterPressed: open()
                    FocusRing { shown: linkStop.activeFocus; gap: 0; controlRadius: 3 }
                }
            }
        }
    }
}
