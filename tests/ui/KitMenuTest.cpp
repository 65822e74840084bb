// The kit's menu in a bare window: where it opens (wholly inside the window, a submenu at the left of
// its menu where the right has no room), its look in both schemes, and that an open menu or popover
// stays where it opened while the item it was opened on moves.

#include "KitMenuHost.h"
#include "ViewTestSupport.h"

#include <QImage>
#include <QTest>

namespace daloro::test {
namespace {

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What a popup shows: its background, which fills it.
QQuickItem *face(QObject *popup)
{
    return popup->property("background").value<QQuickItem *>();
}

class KitMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = views.host(kMenuHost, {});
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        menu = window->findChild<QObject *>(QStringLiteral("menu"));
        submenu = window->findChild<QObject *>(QStringLiteral("submenu"));
        ASSERT_TRUE(menu && submenu);
    }

    void openAt(QPointF at)
    {
        QMetaObject::invokeMethod(window.get(), "openAt", Q_ARG(QVariant, at.x()), Q_ARG(QVariant, at.y()));
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    }

    // Opens the submenu as a click on its item does.
    void openSubmenu()
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, 1));
        ASSERT_TRUE(item);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, sceneRect(item).center().toPoint());
        ASSERT_TRUE(waitUntil([&] { return submenu->property("opened").toBool(); }));
    }

    void closeAll()
    {
        QMetaObject::invokeMethod(menu, "dismiss");
        ASSERT_TRUE(waitUntil(
            [&] { return !menu->property("visible").toBool() && !submenu->property("visible").toBool(); }));
    }

    ViewHarness views;
    WindowPtr window;
    QObject *menu = nullptr;
    QObject *submenu = nullptr;
};

} // namespace

// Wherever it is opened, the menu and its submenu lie wholly inside the window; the submenu opens
// at the right of its menu, or at its left where the right has no room.
TEST_F(KitMenuTest, OpensWhollyInsideTheWindowAndASubmenuAtTheLeftWhereTheRightHasNoRoom)
{
    const QRectF inside(0, 0, kMenuHostWidth, kMenuHostHeight);
    struct Case
    {
        const char *where;
        QPointF at;
        bool submenuLeft;
    };
    for (const Case &c :
         {Case{"top left", {10, 10}, false}, Case{"right edge", {kMenuHostWidth - 20, 10}, true},
          Case{"bottom edge", {10, kMenuHostHeight - 30}, false},
          Case{"bottom right corner", {kMenuHostWidth - 20, kMenuHostHeight - 30}, true}}) {
        SCOPED_TRACE(c.where);
        openAt(c.at);
        const QRectF opened = sceneRect(face(menu));
        EXPECT_TRUE(inside.contains(opened))
            << opened.x() << "," << opened.y() << " " << opened.width() << "×" << opened.height();
        openSubmenu();
        const QRectF sub = sceneRect(face(submenu));
        EXPECT_TRUE(inside.contains(sub))
            << sub.x() << "," << sub.y() << " " << sub.width() << "×" << sub.height();
        if (c.submenuLeft)
            EXPECT_LE(sub.right(), opened.left() + 2) << "the submenu covers its menu";
        else
            EXPECT_GE(sub.left(), opened.right() - 2) << "the submenu covers its menu";
        closeAll();
    }
}

// In either scheme the menu and its submenu are drawn on the window's control background, and their
// texts stand out from it (Basic's menu is white whatever the scheme, under light text in the dark).
TEST_F(KitMenuTest, DrawsInTheWindowsLookInBothSchemes)
{
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        SCOPED_TRACE(look == ThemeColor::Appearance::dark ? "dark" : "light");
        views.appearance.force(look);
        openAt({20, 20});
        openSubmenu();
        const QImage picture = window->grabWindow();
        const qreal ratio = picture.devicePixelRatio();
        const QColor expected = views.appearance.controlBackground();
        for (QObject *popup : {menu, submenu}) {
            const QRectF rect = sceneRect(face(popup));
            // Beside the last item's text, clear of the border and the rounded corners.
            const QColor fill = picture.pixelColor(((rect.bottomRight() - QPointF(8, 8)) * ratio).toPoint());
            EXPECT_LE(std::abs(fill.red() - expected.red()) + std::abs(fill.green() - expected.green()) +
                          std::abs(fill.blue() - expected.blue()),
                      12)
                << qPrintable(fill.name()) << " for " << qPrintable(expected.name());
        }
        // The contrast inside a text: its darkest and lightest pixels.
        QQuickItem *name = nullptr;
        for (QQuickItem *text : items(*window, QStringLiteral("menuItemText")))
            if (text->property("text").toString().startsWith(QStringLiteral("Anna")))
                name = text;
        ASSERT_TRUE(name);
        const QRect area((sceneRect(name).topLeft() * ratio).toPoint(),
                         (sceneRect(name).size() * ratio).toSize());
        int darkest = 255;
        int lightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int lightness = picture.pixelColor(x, y).lightness();
                darkest = std::min(darkest, lightness);
                lightest = std::max(lightest, lightness);
            }
        EXPECT_GE(lightest - darkest, 120) << "the name hardly shows";
        closeAll();
    }
}

// A menu, and a popover that keeps where it opened, stay put while the item they were opened on
// moves (a banner coming above a list moves the list); opened again, they are at the item's new
// place.
TEST_F(KitMenuTest, AnOpenMenuOrPopoverStaysWhereItOpenedWhileItsItemMoves)
{
    QQuickItem *anchor = item(*window, QStringLiteral("anchor"));
    QObject *popover = window->findChild<QObject *>(QStringLiteral("popover"));
    ASSERT_TRUE(anchor && popover);
    const auto openPopover = [&] {
        QMetaObject::invokeMethod(popover, "open");
        return waitUntil([&] { return popover->property("opened").toBool(); });
    };
    for (const char *which : {"menu", "popover"}) {
        SCOPED_TRACE(which);
        const bool isMenu = qstrcmp(which, "menu") == 0;
        QObject *popup = isMenu ? menu : popover;
        if (isMenu)
            openAt({40, 40});
        else
            ASSERT_TRUE(openPopover());
        const QRectF opened = sceneRect(face(popup));
        EXPECT_NEAR(opened.top(), sceneRect(anchor).bottom() + (isMenu ? 0 : 4), 1);

        anchor->setY(anchor->y() + 49);
        QCoreApplication::processEvents();
        EXPECT_EQ(sceneRect(face(popup)), opened) << "it follows its item";
        anchor->setY(anchor->y() - 20);
        QCoreApplication::processEvents();
        EXPECT_EQ(sceneRect(face(popup)), opened) << "it follows its item";

        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));
        if (isMenu)
            openAt(anchor->position());
        else
            ASSERT_TRUE(openPopover());
        EXPECT_NEAR(sceneRect(face(popup)).top(), opened.top() + 29, 1) << "opened again where its item is";
        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));
        anchor->setPosition({40, 40});
    }
}

} // namespace daloro::test
