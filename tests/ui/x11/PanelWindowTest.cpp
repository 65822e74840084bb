#include "X11Support.h"
#include "platform/X11Windowing.h"
#include "session/SessionTestSupport.h"
#include "ui/OverlayController.h"
#include "ui/ViewTestSupport.h"

#include <QRasterWindow>

using namespace daloro;
using namespace daloro::test;

namespace {

// Stands for the meeting application: an ordinary window that has the focus.
class MeetingWindow final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override {}
};

class PanelWindowTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        frames =
            std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")), QSettings::IniFormat);
        overlay = std::make_unique<OverlayController>(
            views.engine, transcript, *appSettings, *controller, model.get(), *frames,
            WindowSystem{&x11::hasCompositor, &x11::showOnAllDesktops});
    }
    void TearDown() override
    {
        overlay.reset();
        meeting.reset();
        SessionTest::TearDown();
    }

    // The meeting window, shown and holding the focus.
    void focusMeetingWindow()
    {
        meeting = std::make_unique<MeetingWindow>();
        meeting->setGeometry(100, 100, 800, 600);
        meeting->show();
        meeting->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return x.activeWindow() == xcb_window_t(meeting->winId()); }))
            << "the window manager did not focus the meeting window";
    }

    bool panelMapped() { return overlay->panel() && overlay->panel()->isExposed(); }

    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
    std::unique_ptr<QSettings> frames;
    std::unique_ptr<OverlayController> overlay;
    std::unique_ptr<MeetingWindow> meeting;
};

} // namespace

TEST_F(PanelWindowTest, ShowingThePanelLeavesTheFocusWhereItWas)
{
    DALORO_REQUIRE_X11();
    focusMeetingWindow();
    overlay->show();
    ASSERT_TRUE(waitUntil([&] { return panelMapped(); }));
    // The window manager has seen the panel when it lists it; the focus is decided by then.
    ASSERT_TRUE(waitUntil(
        [&] { return x.values(0, "_NET_CLIENT_LIST").contains(uint32_t(overlay->panel()->winId())); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(x.activeWindow(), xcb_window_t(meeting->winId()));
    EXPECT_NE(QGuiApplication::focusWindow(), overlay->panel());
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(PanelWindowTest, StaysOnTopWhilePinnedAndOnEveryDesktop)
{
    DALORO_REQUIRE_X11();
    appSettings->setKeepSubtitlesOnTop(true);
    focusMeetingWindow();
    overlay->show();
    QQuickWindow *panel = overlay->panel();
    ASSERT_TRUE(waitUntil([&] { return panelMapped() && x.hasState(*panel, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(waitUntil([&] {
        return x.hasState(*panel, "_NET_WM_STATE_STICKY") ||
               x.values(xcb_window_t(panel->winId()), "_NET_WM_DESKTOP") == QList<uint32_t>{0xFFFFFFFF};
    }));

    // The meeting window raised and focused stays below the panel.
    meeting->raise();
    meeting->requestActivate();
    EXPECT_TRUE(waitUntil([&] { return x.above(*panel, *meeting); }));

    // Unpinned, the meeting window can cover it.
    appSettings->setKeepSubtitlesOnTop(false);
    ASSERT_TRUE(waitUntil([&] { return !x.hasState(*panel, "_NET_WM_STATE_ABOVE"); }));
    meeting->raise();
    EXPECT_TRUE(waitUntil([&] { return x.above(*meeting, *panel); }));
}

TEST_F(PanelWindowTest, HidingKeepsThePanelAndItsFrame)
{
    DALORO_REQUIRE_X11();
    overlay->show();
    ASSERT_TRUE(waitUntil([&] { return panelMapped(); }));
    QQuickWindow *panel = overlay->panel();
    panel->setGeometry(200, 150, 640, 200);
    ASSERT_TRUE(waitUntil([&] { return panel->geometry().size() == QSize(640, 200); }));
    overlay->hide();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !panel->isExposed(); }));
    overlay->show();
    EXPECT_EQ(overlay->panel(), panel);

    // A new controller (the next start) puts the panel where it was left.
    overlay.reset();
    overlay = std::make_unique<OverlayController>(views.engine, transcript, *appSettings, *controller,
                                                  model.get(), *frames, WindowSystem{});
    overlay->show();
    ASSERT_TRUE(waitUntil([&] { return panelMapped(); }));
    EXPECT_EQ(overlay->panel()->geometry().size(), QSize(640, 200));
}
