import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Kit
import Daloro.Ui

// The Subtitles page: how the floating subtitles look (text size, background opacity, lines shown,
// the original under the translation, keeping them on top), then a tip on the subtitles' own
// controls. Each control writes its setting as the user moves it; the subtitles follow at once, and
// changes made on the subtitles (their text-size buttons, their pin) show here. A stored value
// outside a control's range shows at the nearest end and is written only when the user moves it.
SettingsPage {
    id: page
    required property SettingsWindowModel windowModel
    // The shared AppSettings.
    required property QtObject settings

    //: Title of the Subtitles settings page
    title: qsTr("Subtitles")
    //: Subtitle of the Subtitles settings page
    subtitle: qsTr("How the floating subtitles look over your meeting.")

    SettingsCard {
        objectName: "lookCard"
        //: Card title on the Subtitles settings page
        title: qsTr("Look")

        SettingsRow {
            id: sizeRow
            //: A row of the Look card: the size of the translated text on the subtitles
            title: qsTr("Translation size")
            controlSpacing: 6
            // A small and a large letter A mark the slider's ends.
            Symbol {
                name: "text-size"
                size: 10
                color: Theme.secondaryText
                Accessible.ignored: true
            }
            Slider {
                objectName: "fontSizeSlider"
                Layout.preferredWidth: 200
                from: 14
                to: 48
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: page.settings.translationFontSize
                Accessible.name: sizeRow.title
                onMoved: page.settings.translationFontSize = value
                FocusRing { controlRadius: 6 }
            }
            Symbol {
                name: "text-size"
                size: 20
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        SettingsRow {
            id: opacityRow
            //: A row of the Look card: how opaque the subtitles' background is
            title: qsTr("Background opacity")
            Slider {
                objectName: "opacitySlider"
                Layout.preferredWidth: 200
                from: 0.2
                to: 1.0
                value: page.settings.overlayOpacity
                Accessible.name: opacityRow.title
                onMoved: page.settings.overlayOpacity = value
                FocusRing { controlRadius: 6 }
            }
        }
        SettingsRow {
            id: linesRow
            //: A row of the Look card, with the number of lines the subtitles show
            title: qsTr("Lines shown: %1").arg(page.settings.overlayLineCount)
            SettingsStepper {
                objectName: "linesStepper"
                from: 1
                to: 4
                value: page.settings.overlayLineCount
                accessibleName: linesRow.title
                onStepped: (value) => page.settings.overlayLineCount = value
            }
        }
        SettingsRow {
            id: earlierRow
            //: A row of the Look card, with the number of earlier lines shown smaller
            title: qsTr("Earlier lines (smaller): %1").arg(page.settings.overlayEarlierCount)
            SettingsStepper {
                objectName: "earlierStepper"
                from: 0
                to: 6
                value: page.settings.overlayEarlierCount
                accessibleName: earlierRow.title
                onStepped: (value) => page.settings.overlayEarlierCount = value
            }
        }
        SettingsToggle {
            objectName: "showOriginalToggle"
            title: page.windowModel.showOriginalTitle
            checked: page.settings.showOriginal
            onToggled: (on) => page.settings.showOriginal = on
        }
        SettingsToggle {
            objectName: "keepOnTopToggle"
            //: A switch of the Look card
            title: qsTr("Keep on top of other windows")
            checked: page.settings.keepSubtitlesOnTop
            onToggled: (on) => page.settings.keepSubtitlesOnTop = on
        }
    }

    // The tip: how the subtitles themselves are handled.
    Item {
        objectName: "subtitlesTip"
        Layout.fillWidth: true
        implicitHeight: tipRow.implicitHeight + 28
        CardBackground {
            anchors.fill: parent
            cornerRadius: 14
        }
        RowLayout {
            id: tipRow
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            Symbol {
                Layout.alignment: Qt.AlignTop
                name: "tip"
                size: 16
                color: Theme.warning
            }
            SettingsCaption {
                objectName: "subtitlesTipText"
                Layout.fillWidth: true
                text: page.windowModel.subtitlesTip
            }
        }
    }
}
