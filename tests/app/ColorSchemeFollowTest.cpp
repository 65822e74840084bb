#include "AppModelTestSupport.h"
#include "PortalBus.h"

#include "app/TrayIcon.h"
#include "app/TrayMenu.h"
#include "app/WindowRouter.h"
#include "platform/ColorSchemeHelper.h"
#include "support/LogCapture.h"
#include "support/Processes.h"
#include "ui/Appearance.h"
#include "ui/UiEngine.h"
#include "ui/ViewTestSupport.h"
#include "ui/WidgetPalette.h"

#include <QDBusConnection>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QToolTip>

#include <csignal>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// The program's views over the desktop's colour scheme as the program reads it: its helper on a
// private session bus whose stand-in portal the test steers, the signed-in transcript window, and
// the tray icon's menu as the program draws it (for an XEmbed tray).
class ColorSchemeFollow : public AppModelTest
{
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void TearDown() override
    {
        tray.reset();
        menu.reset();
        router.reset();
        closeModel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppModelTest::TearDown();
    }

    // Whether every view shows `look`: the windows' colours, the tray menu's palette, and the
    // colours a tooltip of the transcript window's toolbar is drawn in.
    [[nodiscard]] ::testing::AssertionResult showsLook(ThemeColor::Appearance look) const
    {
        const QQuickWindow *window = router->transcriptWindow();
        if (appearance->look() != look)
            return ::testing::AssertionFailure() << "the look did not turn";
        if (window->color() != Appearance::color(Appearance::Semantic::windowBackground, look))
            return ::testing::AssertionFailure() << "the window's colour";
        const QPalette expected = widgetPalette(look);
        for (const QPalette &palette : {tray->menu().palette(), QToolTip::palette()}) {
            if (palette.color(QPalette::Window) != expected.color(QPalette::Window) ||
                palette.color(QPalette::ToolTipBase) != expected.color(QPalette::ToolTipBase))
                return ::testing::AssertionFailure() << "the tray's menu or tooltip";
        }
        QQuickItem *button = item(*router->transcriptWindow(), QStringLiteral("meetingMenuButton"));
        const ToolTipColours shown = toolTipColours(button ? showToolTip(button) : nullptr);
        if (!(shown == toolTipColours(look)))
            return ::testing::AssertionFailure()
                   << "the tooltip: " << shown.background.name(QColor::HexArgb).toStdString() << " "
                   << shown.text.name(QColor::HexArgb).toStdString();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<Appearance> appearance;
    QQmlEngine engine;
    std::unique_ptr<WindowRouter> router;
    std::unique_ptr<TrayMenu> menu;
    std::unique_ptr<TrayIcon> tray;
};

// The helper that reads the desktop's look ends (killed, here) while the program runs. It is
// started again after its back-off, catches up with the change the desktop made meanwhile, and the
// windows, the tray menu and the tooltips follow it and every change after it.
TEST_F(ColorSchemeFollow, AfterItsHelperIsStartedAgainTheWindowsTheTrayMenuAndTooltipsFollowTheDesktop)
{
    PortalBus bus({.installed = true, .startDelay = 0ms, .hold = false, .scheme = 1});
    ASSERT_TRUE(bus.running());
    const QString connectionName = QStringLiteral("color-scheme-follow");
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
    // The helpers this process starts from now on lack the capability the portal lacks, as the
    // program's do (see dropPtraceCapability): the portal can check them.
    dropPtraceCapability();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ColorSchemeHelper scheme(QDBusConnection::connectToBus(bus.address(), connectionName), clock,
                             {QStringLiteral(DALORO_COLOR_SCHEME_HELPER), environment});
    scheme.start();
    appearance = std::make_unique<Appearance>(&scheme);
    daloro::prepareEngine(engine, *appearance);

    saveProfile();
    openModel();
    signIn(kAnn);
    model->settings().setCompletedSetup(2);
    model->settings().setRecognizeVoices(false);
    router = std::make_unique<WindowRouter>(*model, engine);
    router->start();
    ASSERT_TRUE(router->transcriptWindow());
    menu = std::make_unique<TrayMenu>(*model);
    tray = std::make_unique<TrayIcon>(*menu, appearance.get());
    ASSERT_TRUE(waitUntil([&] { return showsLook(ThemeColor::Appearance::dark); }, kPortalStepBound))
        << showsLook(ThemeColor::Appearance::dark).message();

    const QList<qint64> helpers = runningChildren(QStringLiteral(DALORO_COLOR_SCHEME_HELPER));
    ASSERT_EQ(helpers.size(), 1);
    const LogCapture log;
    ASSERT_EQ(::kill(pid_t(helpers.first()), SIGKILL), 0);
    // Its end is seen: the new start waits for the back-off.
    ASSERT_TRUE(
        waitUntil([&] { return log.contains(QStringLiteral("starts again in 1 s")); }, kPortalStepBound));
    // The desktop turns light while no helper runs: its signal reaches no one.
    bus.tell("change 2");
    clock->advance(ColorSchemeHelper::kRestartDelays.front());
    EXPECT_TRUE(waitUntil([&] { return showsLook(ThemeColor::Appearance::light); }, kPortalStepBound))
        << showsLook(ThemeColor::Appearance::light).message();

    bus.tell("change 1");
    EXPECT_TRUE(waitUntil([&] { return showsLook(ThemeColor::Appearance::dark); }, kPortalStepBound))
        << showsLook(ThemeColor::Appearance::dark).message();
    // The views followed without a word from QML.
    EXPECT_FALSE(log.contains(QStringLiteral(".qml:"))) << log.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace daloro::test
