// The kit's menu as a person sees it: opened at the window's corners with its submenu, long and
// Japanese names in it, in both looks.

#include "../KitMenuHost.h"
#include "Shots.h"
#include "X11Support.h"
#include "ui/ViewTestSupport.h"

#include <QTest>

using namespace daloro;
using namespace daloro::test;

// Runs four rounds in one window, two opening points by two looks. Each round opens the menu,
// clicks its second item to open the submenu, checks that both lie inside the window, saves a
// picture and dismisses the menu. The rounds share the window and its menu objects, so each one
// must end with the menu hidden.
TEST(KitMenuShots, AtTheWindowsCornersWithItsSubmenuInBothLooks)
{
    DALORO_REQUIRE_X11();
    MesaDrawing drawing;
    ViewHarness views;
    WindowPtr window = views.host(kMenuHost, {});
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QObject *menu = window->findChild<QObject *>(QStringLiteral("menu"));
    QObject *submenu = window->findChild<QObject *>(QStringLiteral("submenu"));
    ASSERT_TRUE(menu && submenu);
    struct Case
    {
        const char *name;
        QPointF at;
    };
    // The second point is 20 short of the host's width and 30 short of its height, so a menu
    // growing right and down from there would not fit.
    for (const Case &c :
         {Case{"top-left", {12, 12}}, Case{"bottom-right", {kMenuHostWidth - 20, kMenuHostHeight - 30}}}) {
        for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
            views.appearance.force(look);
            const QString picture = QStringLiteral("kit-menu-%1-%2")
                                        .arg(QString::fromLatin1(c.name), look == ThemeColor::Appearance::dark
                                                                              ? QStringLiteral("dark")
                                                                              : QStringLiteral("light"));
            SCOPED_TRACE(picture.toStdString());
            // An untyped QML function takes its parameters as QVariant, and invokeMethod finds it
            // only by matching argument types.
            QMetaObject::invokeMethod(window.get(), "openAt", Q_ARG(QVariant, c.at.x()),
                                      Q_ARG(QVariant, c.at.y()));
            ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
            QQuickItem *item = nullptr;
            // Indexes count from 0; the pointer stays null if the call fails, which the next check
            // catches.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, 1));
            ASSERT_TRUE(item);
            QTest::mouseClick(window.get(), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            ASSERT_TRUE(waitUntil([&] { return submenu->property("opened").toBool(); }));
            EXPECT_TRUE(insideWindow(*window, menu));
            EXPECT_TRUE(insideWindow(*window, submenu));
            EXPECT_TRUE(drawn(shoot(*window, picture)));
            QMetaObject::invokeMethod(menu, "dismiss");
            // A popup stays visible through its closing transition, so this keeps a half-closed
            // menu out of the next round.
            ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
        }
    }
}
