// The windows' shared keyboard mechanisms in a bare window: the control the keyboard comes to
// scrolls into sight (FocusInSight), a control drawn over a corner takes its place in the Tab order
// after the row it ends (TabAfter), and Escape closes the window when nothing in it takes the key
// (EscapeCloses).

#include "ViewTestSupport.h"

#include <QTest>
#include <QWheelEvent>

namespace daloro::test {
namespace {

// A gap that can grow, ten buttons down a page 200 px high, and a list inside the page, further
// down, that scrolls on its own.
const QByteArray kScrollHost = R"qml(
import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui
Window {
    id: window
    width: 300
    height: 200
    FocusInSight { target: window }
    Flickable {
        objectName: "page"
        anchors.fill: parent
        contentHeight: column.height
        Column {
            id: column
            width: parent.width
            Item { objectName: "gap"; width: 10; height: 0 }
            Repeater {
                model: 10
                Button { objectName: "button" + index; width: 200; height: 60; text: index }
            }
            Flickable {
                objectName: "inner"
                width: 200
                height: 100
                clip: true
                contentHeight: 600
                Button { objectName: "deep"; y: 500; width: 100; height: 40 }
            }
        }
    }
}
)qml";

// Four buttons in a row; b drawn elsewhere, read after c.
const QByteArray kTabHost = R"qml(
import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui
Window {
    width: 400
    height: 100
    Row {
        Button { objectName: "a"; text: "a" }
        Button { id: b; objectName: "b"; text: "b" }
        Button { id: c; objectName: "c"; text: "c" }
        Button { objectName: "d"; text: "d" }
    }
    TabAfter { item: b; after: c }
}
)qml";

// A field, a field that cancels on Escape, a button with a tooltip (shown while `tip` is set, as
// while the pointer rests on it), and a menu.
const QByteArray kEscapeHost = R"qml(
import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui
Window {
    id: window
    width: 400
    height: 300
    property bool tip: false
    readonly property bool tipOpened: tipped.ToolTip.toolTip.opened
    EscapeCloses { target: window }
    Column {
        TextField { objectName: "field" }
        TextField {
            objectName: "cancelling"
            Keys.onEscapePressed: (event) => { text = ""; event.accepted = true }
        }
        Button {
            id: tipped
            text: "Delete All…"
            ToolTip.visible: window.tip
            ToolTip.text: "Delete every saved meeting"
        }
    }
    Menu {
        objectName: "menu"
        MenuItem { objectName: "menuItem"; text: "Rename" }
    }
}
)qml";

QQuickItem *keysItem(QQuickWindow &window, const char *name)
{
    return item(window, QString::fromLatin1(name));
}

// Whether `item` lies wholly inside `view`.
bool liesInside(const QQuickItem *item, const QQuickItem *view)
{
    const QRectF rect = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    return QRectF(0, 0, view->width(), view->height()).contains(rect);
}

void pressIn(QQuickWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&window, &release);
}

class WindowKeysTest : public ::testing::Test
{
protected:
    void show(const QByteArray &qml)
    {
        window = views.host(qml, {});
        ASSERT_TRUE(window);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    }

    ViewHarness views;
    WindowPtr window;
};

} // namespace

// A control the keyboard comes to below the page's end, or back above its start, is scrolled just
// into sight; one inside a list inside the page brings both into view; a control a mouse press
// focuses leaves the page where it is.
TEST_F(WindowKeysTest, TheFocusedControlScrollsIntoSight)
{
    show(kScrollHost);
    QQuickItem *page = keysItem(*window, "page");
    keysItem(*window, "button5")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(liesInside(keysItem(*window, "button5"), page));
    const qreal down = page->property("contentY").toReal();
    EXPECT_GT(down, 100) << "scrolled down";
    keysItem(*window, "button4")->forceActiveFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(page->property("contentY").toReal(), down) << "a control in sight moves nothing";
    keysItem(*window, "button0")->forceActiveFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(page->property("contentY").toReal(), 0);

    QQuickItem *deep = keysItem(*window, "deep");
    QQuickItem *inner = keysItem(*window, "inner");
    deep->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(liesInside(deep, inner));
    EXPECT_TRUE(liesInside(inner, page));

    page->setProperty("contentY", 0);
    QQuickItem *partly = keysItem(*window, "button3");
    ASSERT_FALSE(liesInside(partly, page));
    const QPoint onIt = partly->mapToScene(QPointF(20, 5)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, onIt);
    EXPECT_TRUE(partly->hasActiveFocus());
    EXPECT_EQ(page->property("contentY").toReal(), 0) << "a press leaves the page alone";
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, onIt);
}

// A status or a wrapped caption that grows above the control the keyboard came to brings it back
// into sight in the same frame its layout moves it; after the person scrolls with the wheel, the
// page stays where they put it.
TEST_F(WindowKeysTest, TheFocusedControlStaysInSightWhenTheLayoutMovesIt)
{
    show(kScrollHost);
    QQuickItem *page = keysItem(*window, "page");
    QQuickItem *gap = keysItem(*window, "gap");
    QQuickItem *button = keysItem(*window, "button5");
    button->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(liesInside(button, page));

    // The layout moves the button on the next frame; it is in sight when it has moved.
    const qreal at = button->y();
    gap->setHeight(150);
    ASSERT_TRUE(waitUntil([&] { return button->y() > at; }));
    EXPECT_TRUE(liesInside(button, page)) << "contentY " << page->property("contentY").toReal();

    // The wheel: the page goes back up and stays there when the layout moves the button again.
    const QPointF over(150, 100);
    QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(0, 120), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);
    ASSERT_TRUE(waitUntil([&] { return !page->property("moving").toBool(); }));
    const qreal chosen = page->property("contentY").toReal();
    ASSERT_FALSE(liesInside(button, page)) << "the wheel scrolled the page";
    const qreal moved = button->y();
    gap->setHeight(200);
    ASSERT_TRUE(waitUntil([&] { return button->y() > moved; }));
    EXPECT_EQ(page->property("contentY").toReal(), chosen);
}

// Tab and Shift+Tab read the moved control after the one it follows, and skip its place in the
// tree; with that one hidden, the usual order holds.
TEST_F(WindowKeysTest, TabReadsAControlAfterTheOneItFollows)
{
    show(kTabHost);
    const auto walk = [&](bool forward) {
        QStringList stops;
        for (int i = 0; i < 4; ++i) {
            pressIn(*window, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                    forward ? Qt::NoModifier : Qt::ShiftModifier);
            stops.append(window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString());
        }
        return stops.join(u' ');
    };
    keysItem(*window, "a")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk(true), QStringLiteral("c b d a"));
    EXPECT_EQ(walk(false), QStringLiteral("d b c a"));
    keysItem(*window, "c")->setVisible(false);
    EXPECT_EQ(walk(true), QStringLiteral("b d a b"));
}

// Escape closes the window from a control that leaves the key alone, also while a tooltip shows (a
// tooltip is no popup the key is for); a field that takes Escape keeps it, and so does an open menu,
// which closes, tooltip or not; Escape with a modifier closes nothing.
TEST_F(WindowKeysTest, EscapeClosesTheWindowWhenNothingTakesIt)
{
    struct Case
    {
        const char *focused;
        bool menuOpen;
        Qt::KeyboardModifiers modifiers;
        bool closes;
        bool tip = false;
    };
    const Case cases[] = {
        {"field", false, Qt::NoModifier, true},       {"cancelling", false, Qt::NoModifier, false},
        {"field", true, Qt::NoModifier, false},       {"field", false, Qt::ShiftModifier, false},
        {"field", false, Qt::NoModifier, true, true}, {"field", true, Qt::NoModifier, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.focused) + (c.menuOpen ? " under the menu" : "") +
                     (c.modifiers ? " with Shift" : "") + (c.tip ? " with a tooltip shown" : ""));
        show(kEscapeHost);
        keysItem(*window, c.focused)->forceActiveFocus();
        auto *menu = window->findChild<QObject *>(QStringLiteral("menu"));
        ASSERT_TRUE(menu);
        if (c.tip) {
            window->setProperty("tip", true);
            ASSERT_TRUE(waitUntil([&] { return window->property("tipOpened").toBool(); }))
                << "the tooltip shows";
        }
        if (c.menuOpen) {
            QMetaObject::invokeMethod(menu, "open");
            ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        }
        pressIn(*window, Qt::Key_Escape, c.modifiers);
        EXPECT_EQ(!window->isVisible(), c.closes);
        if (c.menuOpen) {
            EXPECT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); })) << "the menu took it";
        }
    }
}

} // namespace daloro::test
