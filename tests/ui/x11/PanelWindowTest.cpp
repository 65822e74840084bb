#include "X11Support.h"
#include "core/SettingsFileFormat.h"
#include "platform/X11Windowing.h"
#include "session/AskedYouModel.h"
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
        frames = std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")),
                                             daloro::SettingsFileFormat::format());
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

    // Shows the panel and waits until the window manager has it; the panel, or none.
    QQuickWindow *showPanel()
    {
        overlay->show();
        if (!waitUntil([&] { return panelMapped(); }))
            return nullptr;
        QQuickWindow *panel = overlay->panel();
        return waitUntil([&] { return x.values(0, "_NET_CLIENT_LIST").contains(uint32_t(panel->winId())); })
                   ? panel
                   : nullptr;
    }

    // Presses the button at `from` (on the screen) and moves the pointer on until the window manager
    // moves the panel, then lets go: whether the panel moved, and where it then is.
    bool dragMoves(QPoint from, QPoint *dropped = nullptr)
    {
        QQuickWindow *panel = overlay->panel();
        const QPoint placed = x.onScreen(*panel);
        if (!pointerTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
            return false;
        bool moved = false;
        for (int step = 1; step <= 40 && !moved; ++step) {
            if (!pointerTo(from + QPoint(6 * step, 3 * step)))
                break;
            moved = waitUntil([&] { return x.onScreen(*panel) != placed; }, std::chrono::milliseconds(250));
        }
        const bool released = xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_TRUE(waitUntil([&] { return !x.pointerHeldElsewhere(); })) << "the move ends with the release";
        if (dropped)
            *dropped = x.onScreen(*panel);
        return released && moved;
    }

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

// A click on the panel's background leaves it where it is; a drag moves it, and it stays where the
// button was let go of.
TEST_F(PanelWindowTest, AClickLeavesThePanelAndADragMovesIt)
{
    DALORO_REQUIRE_X11();
    QQuickWindow *panel = showPanel();
    ASSERT_TRUE(panel);
    // Below the top grip, beside the grab handle: the background.
    const QPoint background = panel->mapToGlobal(QPoint(panel->width() / 2 - 40, 12));
    const QPoint placed = x.onScreen(*panel);

    ASSERT_TRUE(pointerTo(background));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    // Had the click handed the panel to the window manager, the manager would move the panel with
    // the pointer until the next click.
    bool followed = false;
    for (int step = 1; step <= 8 && !followed; ++step) {
        ASSERT_TRUE(pointerTo(background + QPoint(-20 * step, 10 * step)));
        followed = waitUntil([&] { return x.onScreen(*panel) != placed; }, std::chrono::milliseconds(250));
    }
    if (followed) {
        // Ends the move: the window manager outlives this case.
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        FAIL() << "the panel follows the pointer after a click";
    }
    EXPECT_FALSE(x.pointerHeldElsewhere());

    // A drag: the manager takes the move once the pointer has gone past the drag distance, and
    // moves the panel with the pointer from then on.
    QPoint dropped;
    EXPECT_TRUE(dragMoves(background, &dropped)) << "a drag on the background moves the panel";
    EXPECT_TRUE(waitUntil([&] { return panel->position() == dropped; })) << "the panel is told where it is";
    ASSERT_TRUE(pointerTo(background + QPoint(-200, 150)));
    EXPECT_FALSE(waitUntil([&] { return x.onScreen(*panel) != dropped; }, std::chrono::seconds(1)))
        << "the panel stays where the button was let go of";
}

// The asked-you card comes when a person most wants the panel out of the way: its grab handle and
// whatever on the card is not a control (the question, the space around it) move the panel, as the
// lines do.
TEST_F(PanelWindowTest, TheHandleAndTheAskedYouCardMoveThePanel)
{
    DALORO_REQUIRE_X11();
    QQuickWindow *panel = showPanel();
    ASSERT_TRUE(panel);
    Segment question;
    question.id = QUuid::createUuid();
    question.source = AudioSource::meeting;
    question.speaker = QStringLiteral("1");
    question.run = transcript.run();
    question.original = QStringLiteral("Could you send the figures before Friday?");
    question.draftTranslation = QStringLiteral("¿Podrías enviar las cifras antes del viernes?");
    question.timestamp = QDateTime::currentDateTimeUtc();
    question.toUser = true;
    transcript.append(question);
    controller->askedYou()->suggestReplies(question.id);
    QQuickItem *card = item(*panel, QStringLiteral("askedYouLayer"));
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->opacity() == 1.0; })) << "the asked-you card shows";

    // Each place is found afresh: every drag leaves the panel somewhere else.
    struct Case
    {
        const char *part;
        QPointF at;
    };
    for (const Case &c :
         {Case{"grabHandle", {18, 2}}, Case{"askedQuestion", {12, 8}}, Case{"askedPill", {-8, 4}}}) {
        SCOPED_TRACE(c.part);
        QQuickItem *part = item(*panel, QString::fromLatin1(c.part));
        ASSERT_TRUE(part);
        EXPECT_TRUE(waitUntil([&] { return panel->position() == x.onScreen(*panel); }));
        EXPECT_TRUE(dragMoves(panel->mapToGlobal(part->mapToScene(c.at).toPoint())))
            << "the card holds the panel";
    }
}
