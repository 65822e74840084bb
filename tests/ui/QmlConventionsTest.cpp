#include "QmlConventions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace daloro::test;

namespace {

constexpr qint64 kMaxQmlFileSize = 1024 * 1024;

// Every QML file of the views (src/ui), named relative to that folder.
QList<QmlFile> viewSources()
{
    const QDir root(QStringLiteral(DALORO_VIEWS_SOURCE_DIR));
    QList<QmlFile> files;
    QDirIterator it(root.path(), {QStringLiteral("*.qml")}, QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxQmlFileSize) {
            ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
            continue;
        }
        files.append({root.relativeFilePath(file.fileName()), QString::fromUtf8(file.readAll())});
    }
    return files;
}

// The findings in views outside the kit (which holds what the views are made of).
QList<QmlFinding> outsideTheKit(const QList<QmlFinding> &findings)
{
    QList<QmlFinding> outside;
    for (const QmlFinding &f : findings)
        if (!f.file.startsWith(QStringLiteral("kit/")))
            outside.append(f);
    return outside;
}

QStringList findingTexts(const QList<QmlFinding> &findings)
{
    QStringList out;
    for (const QmlFinding &f : findings)
        out.append(f.text);
    return out;
}

} // namespace

// Every text a view shows goes through qsTr; tooltips and accessible names carry a comment that
// tells the translator where they appear.
TEST(QmlConventions, EveryTextTheViewsShowIsTranslated)
{
    const QList<QmlFile> files = viewSources();
    ASSERT_GE(files.size(), 20) << "the views' QML was not found under " << DALORO_VIEWS_SOURCE_DIR;
    const QmlFindings found = checkQml(files);
    EXPECT_TRUE(found.untranslated.isEmpty()) << describe(found.untranslated).toStdString();
    EXPECT_TRUE(found.uncommented.isEmpty()) << describe(found.uncommented).toStdString();
}

// Views outside the kit take their colours from Theme and the kit, and compare states as the view
// models' enumerations (a misspelt string would compare false without a word).
TEST(QmlConventions, ViewsTakeColoursFromTheThemeAndCompareStatesAsEnumerations)
{
    const QmlFindings found = checkQml(viewSources());
    const QList<QmlFinding> colours = outsideTheKit(found.colours);
    EXPECT_TRUE(colours.isEmpty()) << describe(colours).toStdString();
    EXPECT_TRUE(found.stateComparisons.isEmpty()) << describe(found.stateComparisons).toStdString();
}

// A property named like a signal handler never binds; its default shows instead, without a word.
TEST(QmlConventions, NoViewDeclaresAPropertyNamedLikeASignalHandler)
{
    const QmlFindings found = checkQml(viewSources());
    EXPECT_TRUE(found.handlerNames.isEmpty()) << describe(found.handlerNames).toStdString();
}

// The check on small files: what it must find, and the names it must not take for texts.
TEST(QmlConventions, TheCheckFindsUntranslatedTextsAndIsNotFooledByNames)
{
    // Components the cases use: a button whose `help` becomes its tooltip and whose `symbol` names
    // a symbol; a tag that passes its `name` on as text through a property of its own.
    const QmlFile button{QStringLiteral("kit/HelpButton.qml"), QStringLiteral(R"qml(
import QtQuick
import QtQuick.Controls.Basic
Button {
    id: root
    property string help
    property string symbol
    ToolTip.text: KeyHint.withKey(help, "")
    contentItem: Symbol { name: root.symbol }
}
)qml")};
    const QmlFile label{QStringLiteral("kit/Label.qml"), QStringLiteral(R"qml(
import QtQuick
Text {
    id: root
    property string caption
    text: root.caption
}
)qml")};
    const QmlFile tag{QStringLiteral("kit/Tag.qml"), QStringLiteral(R"qml(
import QtQuick
Row {
    id: root
    property string name
    property color tagColor: Theme.accent
    Label { caption: root.name }
    Symbol { name: "dot" }
}
)qml")};
    struct Case
    {
        const char *what;
        const char *body;
        QStringList untranslated;
        QStringList uncommented = {};
    };
    const Case cases[] = {
        {"a plain text", R"qml(Text { text: "Hello" })qml", {"Hello"}},
        {"a translated text, with an argument", R"qml(Text { text: qsTr("%1 min").arg(count) })qml", {}},
        {"names the user never reads",
         R"qml(
Text {
    id: greeting
    objectName: "greeting"
    font.family: "DejaVu Sans"
    visible: model.tone === SubtitleViewModel.Warning
    text: qsTr("Hi")
})qml",
         {}},
        {"a symbol's name, also through a component",
         R"qml(
Column {
    Symbol { name: "warning" }
    HelpButton { symbol: "close"; help: qsTr("Close") }
})qml",
         {},
         {"Close"}},
        {"a tooltip through a component, with its comment",
         R"qml(
HelpButton {
    //: Tooltip of the close button
    help: qsTr("Close")
})qml",
         {}},
        {"a tooltip through a component, untranslated",
         R"qml(HelpButton { help: "Close (Ctrl+Alt+C)" })qml",
         {"Close (Ctrl+Alt+C)"}},
        {"a text passed down two components", R"qml(Tag { name: "Ann" })qml", {"Ann"}},
        {"one side of a ternary over lines",
         R"qml(
Text {
    text: busy
          //: While busy
          ? qsTr("Busy")
          : "Idle"
    color: "white"
})qml",
         {"Idle"}},
        {"a compared string is a state, not a text",
         R"qml(Text { text: page === "main" ? qsTr("A") : qsTr("B") })qml",
         {}},
        {"an assignment in a handler", R"qml(Button { onClicked: label.text = "Done" })qml", {"Done"}},
        {"punctuation and digits need no translation",
         R"qml(
Column {
    Text { text: live ? "…" : "" }
    TextField { placeholderText: "123456" }
})qml",
         {}},
        {"a model of texts, and one of numbers",
         R"qml(
Column {
    Repeater { model: ["One", qsTr("Two")] }
    Repeater { model: [1, 3, 5, 10] }
})qml",
         {"One"}},
        {"a tooltip and an accessible name need a comment each",
         R"qml(
Button {
    //: Tooltip of the copy button
    ToolTip.text: qsTr("Copy")
    Accessible.name: qsTr("Copy")
})qml",
         {},
         {"Copy"}},
        {"a colour property named like a text",
         R"qml(QtObject { readonly property color text: "white" })qml",
         {}},
    };
    for (const Case &c : cases) {
        const QmlFindings found =
            checkQml({button, label, tag, {QStringLiteral("View.qml"), QString::fromUtf8(c.body)}});
        EXPECT_EQ(findingTexts(found.untranslated), c.untranslated) << c.what;
        EXPECT_EQ(findingTexts(found.uncommented), c.uncommented) << c.what;
    }
}

TEST(QmlConventions, TheCheckFindsWrittenColoursStringStatesAndHandlerLikeNames)
{
    const QmlFindings found = checkQml({{QStringLiteral("View.qml"), QStringLiteral(R"qml(
Rectangle {
    color: "#F8BE2E"
    border.color: Qt.rgba(1, 1, 1, 0.5)
    property color ink: "white"
    readonly property color onForYou: Theme.ink
    property bool online: true
    Rectangle { color: "transparent"; border.color: Theme.accent }
    Text {
        visible: root.form.pageName === "main" || kind !== "x"
        text: typeof value === "string" ? value : ""
        color: PanelTheme.withAlpha(PanelTheme.text, 0.5)
    }
}
)qml")}});
    EXPECT_EQ(findingTexts(found.colours), (QStringList{"#F8BE2E", "Qt.rgba(…)", "white"}));
    EXPECT_EQ(findingTexts(found.stateComparisons), (QStringList{"main", "x"}));
    EXPECT_EQ(found.colours.first().line, 3);
    EXPECT_EQ(findingTexts(found.handlerNames), QStringList{"onForYou"});
}

// Menus outside the kit are the kit's: Qt's own draw in the platform's light look whatever the
// window's, and neither keep inside the window nor stay where they opened.
TEST(QmlConventions, ViewsOutsideTheKitUseTheKitsMenus)
{
    const QList<QmlFinding> menus = outsideTheKit(checkQml(viewSources()).plainMenus);
    EXPECT_TRUE(menus.isEmpty()) << describe(menus).toStdString();
}

TEST(QmlConventions, TheCheckFindsQtsOwnMenusAndNotComponentsNamedLikeThem)
{
    const QmlFindings found = checkQml({{QStringLiteral("View.qml"), QStringLiteral(R"qml(
import QtQuick
import QtQuick.Templates as T
Item {
    component Menu: SettingsMenu {}
    property KitMenu kept: null
    Menu { value: 1 }
    KitMenu {
        KitMenuItem {}
        MenuItem { text: qsTr("Plain") }
        MenuSeparator {}
        T.Menu {}
    }
    Component {
        id: made
        MenuItem {}
    }
}
)qml")}});
    EXPECT_EQ(findingTexts(found.plainMenus),
              (QStringList{"MenuItem", "MenuSeparator", "T.Menu", "MenuItem"}));
    EXPECT_EQ(found.plainMenus.first().line, 10);
}

// Each window names the colours of Qt's tooltips over it, in its own look (the platform's palette
// is light whatever the window's look).
TEST(QmlConventions, EveryWindowGivesQtsTooltipsItsLook)
{
    const QmlFindings found = checkQml(viewSources());
    EXPECT_TRUE(found.windowToolTips.isEmpty()) << describe(found.windowToolTips).toStdString();
}

TEST(QmlConventions, TheCheckFindsWindowsWhoseTooltipsTakeThePlatformsLook)
{
    const QmlFindings found = checkQml({
        {QStringLiteral("a/Plain.qml"),
         QStringLiteral("import QtQuick\nWindow {\n    color: Theme.page\n}\n")},
        // One colour on the window, the other on an item in it.
        {QStringLiteral("a/Half.qml"),
         QStringLiteral("import QtQuick\nApplicationWindow {\n    palette.toolTipBase: Theme.page\n"
                        "    Item { palette.toolTipText: Theme.primaryText }\n}\n")},
        {QStringLiteral("a/Both.qml"),
         QStringLiteral("import QtQuick\nT.ApplicationWindow {\n    palette.toolTipBase: Theme.page\n"
                        "    palette.toolTipText: Theme.primaryText\n}\n")},
        {QStringLiteral("a/NotAWindow.qml"), QStringLiteral("import QtQuick\nItem {\n}\n")},
    });
    EXPECT_EQ(findingTexts(found.windowToolTips), (QStringList{"Window", "ApplicationWindow"}));
    EXPECT_EQ(found.windowToolTips.first().line, 2);

    // A component of the views named Window (as the kit's DialogWindow is one) binds them itself.
    const QmlFindings own = checkQml({
        {QStringLiteral("kit/Window.qml"),
         QStringLiteral("import QtQuick\nItem {\n    palette.toolTipBase: Theme.page\n}\n")},
        {QStringLiteral("a/Mine.qml"), QStringLiteral("import QtQuick\nWindow {\n}\n")},
    });
    EXPECT_TRUE(own.windowToolTips.isEmpty()) << describe(own.windowToolTips).toStdString();
}
