#include "ViewTestSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace daloro;
using namespace daloro::test;

namespace {

// The kit's parts in a plain window, written as QML by each test.
class SettingsKitTest : public ::testing::Test
{
protected:
    // A 400 px wide window holding `body` (QML that may use the kit); a failure to build fails.
    WindowPtr load(const QString &body)
    {
        QQmlComponent component(&views.engine);
        component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Layouts\nimport Daloro.Kit\n"
                                         "Window { width: 400; height: 600\n%1\n}\n")
                              .arg(body)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/daloro/KitTest.qml")));
        QObject *made = component.create();
        EXPECT_TRUE(made) << component.errorString().toStdString();
        WindowPtr window(qobject_cast<QQuickWindow *>(made));
        if (window) {
            window->show();
            window->requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
            settle();
        }
        return window;
    }

    // Lets the layouts and bindings run their pass.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    ViewHarness views;
};

// The rows' lower edges in the card body and where the dividers lie.
// (Standard vectors: Qt 6.4 compares two empty QList<qreal> with a memcmp of null pointers.)
struct Dividers
{
    std::vector<qreal> y;
    std::vector<qreal> x;
    std::vector<qreal> width;
};

Dividers dividers(QQuickWindow &window)
{
    Dividers found;
    for (QQuickItem *divider : items(window, "settingsDivider")) {
        found.y.push_back(divider->y() + divider->height());
        found.x.push_back(divider->x());
        found.width.push_back(divider->width());
    }
    return found;
}

std::vector<qreal> lowerEdges(QQuickWindow &window, const QString &name)
{
    std::vector<qreal> edges;
    for (QQuickItem *row : items(window, name))
        edges.push_back(row->y() + row->height());
    return edges;
}

} // namespace

// A divider follows every visible row but the last visible one, inset 14 px and running to the
// card's trailing edge; rows a Repeater makes count one by one, and hidden rows take none.
TEST_F(SettingsKitTest, DividersLieBetweenVisibleRowsOnly)
{
    struct Case
    {
        const char *name;
        QString rows;
        int dividers;
    };
    const auto row = [](const QString &extra = {}) {
        return QStringLiteral("SettingsRow { objectName: \"row\"; title: \"Row\"; %1 }\n").arg(extra);
    };
    const std::vector<Case> cases = {
        {"one row", row(), 0},
        {"three rows", row() + row() + row(), 2},
        {"two rows and a repeater of three",
         row() + row() +
             "Repeater { model: 3; delegate: SettingsToggle { objectName: \"row\"; title: \"Made\" } }\n",
         4},
        {"the middle row hidden", row() + row("visible: false") + row(), 1},
        {"the last row hidden", row() + row() + row("visible: false"), 1},
        {"the first row hidden", row("visible: false") + row() + row(), 1},
        {"a block between rows",
         row() + "SettingsBlock { objectName: \"row\"; Text { text: \"x\" } }\n" + row(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowPtr window =
            load(QStringLiteral("SettingsCard { width: 400; title: \"Card\"\n%1}").arg(c.rows));
        ASSERT_TRUE(window);
        const Dividers found = dividers(*window);
        ASSERT_EQ(int(found.y.size()), c.dividers);
        // Each divider sits at the lower edge of a visible row, in order, and none at the last.
        std::vector<qreal> edges = lowerEdges(*window, "row");
        edges.pop_back();
        EXPECT_EQ(found.y, edges);
        for (size_t i = 0; i < found.x.size(); ++i) {
            EXPECT_EQ(found.x[i], 14);
            EXPECT_EQ(found.x[i] + found.width[i], 400);
        }
    }
}

// Rows that appear or hide later move the dividers with them.
TEST_F(SettingsKitTest, DividersFollowRowsThatAppearAndHide)
{
    WindowPtr window = load(QStringLiteral("SettingsCard { id: card; width: 400\n"
                                           "  property bool third: false\n"
                                           "  SettingsRow { title: \"One\" }\n"
                                           "  SettingsRow { title: \"Two\" }\n"
                                           "  SettingsRow { title: \"Three\"; visible: card.third }\n"
                                           "}"));
    ASSERT_TRUE(window);
    EXPECT_EQ(dividers(*window).y.size(), 1u);
    QObject *card = window->contentItem()->childItems().first();
    card->setProperty("third", true);
    settle();
    EXPECT_EQ(dividers(*window).y.size(), 2u);
    card->setProperty("third", false);
    settle();
    EXPECT_EQ(dividers(*window).y.size(), 1u);
}

// A card without title or footer shows neither (and so takes no room for them).
TEST_F(SettingsKitTest, AbsentTitleAndFooterTakeNoRoom)
{
    WindowPtr window = load(
        QStringLiteral("SettingsCard { width: 400; SettingsRow { objectName: \"row\"; title: \"Row\" } }"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(items(*window, "settingsCardTitle").isEmpty());
    EXPECT_TRUE(items(*window, "settingsCardFooter").isEmpty());
    QQuickItem *card = window->contentItem()->childItems().first();
    QQuickItem *row = item(*window, "row");
    ASSERT_TRUE(card && row);
    // The card is exactly its body, which is the row with its insets.
    EXPECT_EQ(row->mapToItem(card, QPointF(0, 0)).y(), 0);
    EXPECT_EQ(card->height(), row->height());
    EXPECT_GT(row->height(), 22);
}

// The stepper steps within its bounds only, by button and by arrow key; each button is disabled
// where it would lead no further; a value stored outside the bounds steps to the nearest bound.
TEST_F(SettingsKitTest, TheStepperKeepsToItsBounds)
{
    WindowPtr window = load(QStringLiteral("SettingsStepper { objectName: \"stepper\"; from: 1; to: 4\n"
                                           "  accessibleName: \"Lines shown: \" + value\n"
                                           "  property var steps: []\n"
                                           "  onStepped: (v) => { steps.push(v); stepsChanged() } }"));
    ASSERT_TRUE(window);
    QQuickItem *stepper = item(*window, "stepper");
    QQuickItem *down = item(*window, "stepperDecrease");
    QQuickItem *up = item(*window, "stepperIncrease");
    ASSERT_TRUE(stepper && down && up);

    struct Case
    {
        int value;
        bool canDecrease;
        bool canIncrease;
        int afterDecrease; // 0: no step
        int afterIncrease;
    };
    const std::vector<Case> cases = {
        {1, false, true, 0, 2}, {2, true, true, 1, 3},   {4, true, false, 3, 0},
        {9, true, false, 4, 0}, {-3, false, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        stepper->setProperty("value", c.value);
        stepper->setProperty("steps", QVariantList());
        EXPECT_EQ(down->isEnabled(), c.canDecrease);
        EXPECT_EQ(up->isEnabled(), c.canIncrease);

        QVariantList expected;
        for (auto [button, key, after] :
             {std::tuple{down, Qt::Key_Down, c.afterDecrease}, std::tuple{up, Qt::Key_Up, c.afterIncrease}}) {
            QMetaObject::invokeMethod(stepper, button == down ? "decrease" : "increase");
            stepper->forceActiveFocus();
            QTest::keyClick(window.get(), key);
            if (after != 0)
                expected << after << after;
        }
        // The stepper never assigns its value: the caller's binding decides what shows.
        EXPECT_EQ(stepper->property("value").toInt(), c.value);
        EXPECT_EQ(stepper->property("steps").toList(), expected);
    }
    EXPECT_EQ(stepper->property("accessibleName").toString(), "Lines shown: -3");
}

// A switch row shows its setting by a binding and reports the user's flips: after the user flips
// it, a change made elsewhere still shows.
TEST_F(SettingsKitTest, AToggleFollowsItsSettingAfterTheUserFlipsIt)
{
    WindowPtr window =
        load(QStringLiteral("Item { objectName: \"model\"; property bool on: false; width: 400\n"
                            "  height: 60\n"
                            "  SettingsToggle { width: 400; title: \"Microphone\"; checked: "
                            "parent.on\n"
                            "    onToggled: (value) => parent.on = value } }"));
    ASSERT_TRUE(window);
    QQuickItem *model = item(*window, "model");
    QQuickItem *toggle = item(*window, "settingsSwitch");
    ASSERT_TRUE(model && toggle);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    EXPECT_TRUE(model->property("on").toBool());
    EXPECT_TRUE(toggle->property("checked").toBool());
    model->setProperty("on", false);
    EXPECT_FALSE(toggle->property("checked").toBool());
    model->setProperty("on", true);
    EXPECT_TRUE(toggle->property("checked").toBool());
}

// The filled and outlined buttons are exactly as tall as asked whatever the label, and widen with
// it; the round icon button reacts inside its circle only.
TEST_F(SettingsKitTest, ButtonGeometry)
{
    WindowPtr window = load(QStringLiteral(
        "Column {\n"
        "  InkButton { objectName: \"short\"; buttonHeight: 30; text: \"Save\" }\n"
        "  InkButton { objectName: \"long\"; buttonHeight: 30; text: \"Save all of these changes now\" }\n"
        "  AccentButton { objectName: \"accent\"; buttonHeight: 26; text: \"Go\" }\n"
        "  OutlinedButton { objectName: \"outlined\"; buttonHeight: 34; text: \"Add term\"; symbol: \"add\" "
        "}\n"
        "  RowIconButton { objectName: \"icon\"; symbol: \"swap\"; help: \"Swap languages\" }\n"
        "}"));
    ASSERT_TRUE(window);
    QQuickItem *shortButton = item(*window, "short");
    QQuickItem *longButton = item(*window, "long");
    EXPECT_EQ(shortButton->height(), 30);
    EXPECT_EQ(longButton->height(), 30);
    EXPECT_GT(longButton->width(), shortButton->width());
    EXPECT_EQ(item(*window, "accent")->height(), 26);
    EXPECT_EQ(item(*window, "outlined")->height(), 34);

    QQuickItem *icon = item(*window, "icon");
    EXPECT_EQ(icon->width(), 30);
    EXPECT_TRUE(icon->contains(QPointF(15, 15)));
    EXPECT_TRUE(icon->contains(QPointF(15, 1)));
    EXPECT_FALSE(icon->contains(QPointF(1, 1)));
    EXPECT_FALSE(icon->contains(QPointF(29, 29)));
    QSignalSpy clicked(icon, SIGNAL(clicked()));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, icon->mapToScene(QPointF(1, 1)).toPoint());
    EXPECT_EQ(clicked.size(), 0);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, icon->mapToScene(QPointF(15, 15)).toPoint());
    EXPECT_EQ(clicked.size(), 1);
}

// An outlined button made on a hidden page (a settings tab not shown yet) has room for its symbol
// and its whole label once the page shows, with nothing else changing in its layout.
TEST_F(SettingsKitTest, AnOutlinedButtonMadeHiddenReadsWholeOnceShown)
{
    WindowPtr window = load(QStringLiteral("Item {\n"
                                           "  objectName: \"page\"; visible: false; width: 400; height: 100\n"
                                           "  ColumnLayout {\n"
                                           "    width: parent.width\n"
                                           "    OutlinedButton { objectName: \"outlined\"; buttonHeight: 30; "
                                           "text: \"Add term\"; symbol: \"add\" }\n"
                                           "  }\n"
                                           "}"));
    ASSERT_TRUE(window);
    item(*window, "page")->setVisible(true);
    settle();
    QQuickItem *button = item(*window, "outlined");
    QList<QQuickItem *> parts;
    collect(button, QString(), parts);
    QQuickItem *label = nullptr;
    for (QQuickItem *part : std::as_const(parts))
        if (part->property("text").toString() == QStringLiteral("Add term"))
            label = part;
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->property("truncated").toBool());
    EXPECT_EQ(label->width(), label->implicitWidth());
}

// A menu is as wide as its widest item whichever is shown; a value no item carries shows no item,
// and only a pick by the user reports a value.
TEST_F(SettingsKitTest, AMenuFitsItsWidestItemAndShowsOnlyKnownValues)
{
    WindowPtr window = load(QStringLiteral(
        "Column {\n"
        "  SettingsMenu { objectName: \"short\"; value: 1\n"
        "    choices: [{ text: \"One\", value: 1 }, { text: \"A much longer item than one\", value: 2 }]\n"
        "    property var picks: []\n"
        "    onChosen: (v) => { picks.push(v); picksChanged() } }\n"
        "  SettingsMenu { objectName: \"long\"; value: 2\n"
        "    choices: [{ text: \"One\", value: 1 }, { text: \"A much longer item than one\", value: 2 }] }\n"
        "  SettingsMenu { objectName: \"alone\"; value: 1; choices: [{ text: \"One\", value: 1 }] }\n"
        "}"));
    ASSERT_TRUE(window);
    QQuickItem *shortMenu = item(*window, "short");
    QQuickItem *longMenu = item(*window, "long");
    EXPECT_EQ(shortMenu->width(), longMenu->width());
    EXPECT_GT(shortMenu->width(), item(*window, "alone")->width());
    EXPECT_EQ(shortMenu->property("currentIndex").toInt(), 0);

    shortMenu->setProperty("value", 7);
    EXPECT_EQ(shortMenu->property("currentIndex").toInt(), -1);
    EXPECT_TRUE(shortMenu->property("picks").toList().isEmpty());
    QMetaObject::invokeMethod(shortMenu, "activated", Q_ARG(int, 1));
    EXPECT_EQ(shortMenu->property("picks").toList(), QVariantList{2});
    EXPECT_EQ(shortMenu->property("value").toInt(), 7) << "the menu never assigns its value";
}
