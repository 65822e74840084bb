#include "app/AppModelTestSupport.h"
#include "app/TrayIcon.h"
#include "app/TrayMenu.h"
#include "ui/Appearance.h"
#include "ui/WidgetPalette.h"
#include "ui/x11/Shots.h"
#include "ui/x11/X11Support.h"

#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <map>

namespace daloro::test {
namespace {

using TrayMenuLook = AppModelTest;

} // namespace

// The tray icon's menu as the program draws it (for an XEmbed tray, where the desktop leaves that
// to the program): in the dark look and after each change of look, the screen shows it in the
// look's colours, not the platform's light ones, and its separators stand out from it in the dark
// look as they do in the light one. Saved as pictures.
TEST_F(TrayMenuLook, TheMenuTheProgramDrawsFollowsTheLook)
{
    DALORO_REQUIRE_X11();
    openModel();
    signIn(kAnn);
    Appearance look(nullptr);
    TrayMenu menu(*model);
    TrayIcon tray(menu, &look);
    // How far each look's separator stands from the menu's colour, in lightness.
    std::map<ThemeColor::Appearance, qreal> separatorContrast;
    for (const auto shown :
         {ThemeColor::Appearance::dark, ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        look.force(shown);
        const QString name =
            QStringLiteral("tray-menu-%1").arg(shown == ThemeColor::Appearance::dark ? "dark" : "light");
        SCOPED_TRACE(name.toStdString());
        tray.menu().popup(QPoint(300, 200));
        ASSERT_TRUE(waitUntil([&] {
            return tray.menu().isVisible() && tray.menu().windowHandle() &&
                   tray.menu().windowHandle()->isExposed();
        }));
        // Drawn once more after it is on screen.
        tray.menu().repaint();
        QCoreApplication::processEvents();
        const QRect area = tray.menu().geometry();
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png"))));
        // Between the frame and the first item: the style's menu colour, made from the look's window
        // colour (a shade lighter), dark in the dark look and light in the light one.
        const QColor background = image.pixelColor(area.width() / 2, 3);
        const qreal window = widgetPalette(shown).color(QPalette::Window).lightnessF();
        EXPECT_NEAR(background.lightnessF(), window, 0.1) << background.name().toStdString();
        // The separator: the row of its area, in the middle of the menu, furthest from the menu's
        // colour.
        const QAction *separator = nullptr;
        for (const QAction *action : tray.menu().actions()) {
            if (action->isSeparator()) {
                separator = action;
                break;
            }
        }
        ASSERT_TRUE(separator);
        const QRect line = tray.menu().actionGeometry(const_cast<QAction *>(separator));
        qreal stands = 0;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            const qreal differs =
                std::abs(image.pixelColor(area.width() / 2, y).lightnessF() - background.lightnessF());
            stands = std::max(stands, differs);
        }
        separatorContrast[shown] = stands;
        tray.menu().hide();
        ASSERT_TRUE(waitUntil([&] { return !tray.menu().isVisible(); }));
    }
    const qreal light = separatorContrast[ThemeColor::Appearance::light];
    const qreal dark = separatorContrast[ThemeColor::Appearance::dark];
    EXPECT_GT(light, 0.1) << "a separator shows on the light menu";
    EXPECT_NEAR(dark, light, 0.05) << "the separators stand out as much in both looks";
}

} // namespace daloro::test
