import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Ui

// A settings page: a large title, a subtitle that wraps, an optional element at the header's
// trailing end (`trailing`), then the content (as a rule SettingsCards), 18 px apart, on the window
// background. With `scrolls` the page scrolls as a whole, with a scroll bar while the content is
// taller than the page; without it the content fills the page's height (a page that scrolls its
// own list, whose last child takes Layout.fillHeight).
Rectangle {
    id: root
    property string title
    property string subtitle
    property bool scrolls: true
    property Item trailing
    default property alias content: body.data

    color: Theme.windowBackground
    onTrailingChanged: if (trailing) trailing.parent = trailingSlot

    Flickable {
        id: flick
        objectName: "settingsPageFlick"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: root.scrolls ? stack.implicitHeight + stack.anchors.topMargin + stack.anchors.bottomMargin
                                    : height
        interactive: root.scrolls && contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: stack
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 20
            anchors.bottomMargin: 24
            spacing: 18

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3
                    Text {
                        objectName: "settingsPageTitle"
                        Layout.fillWidth: true
                        text: root.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: 26
                        font.weight: Font.Bold
                        color: Theme.primaryText
                        Accessible.role: Accessible.Heading
                    }
                    Text {
                        objectName: "settingsPageSubtitle"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: root.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Fonts.rounded
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }
                }
                Item {
                    id: trailingSlot
                    Layout.alignment: Qt.AlignTop
                    visible: root.trailing !== null
                    implicitWidth: root.trailing ? root.trailing.implicitWidth : 0
                    implicitHeight: root.trailing ? root.trailing.implicitHeight : 0
                }
            }

            ColumnLayout {
                id: body
                Layout.fillWidth: true
                Layout.fillHeight: !root.scrolls
                spacing: 18
            }
        }
    }
}
