#include "app/AppModelTestSupport.h"
#include "app/OverlaySubtitles.h"
#include "app/SingleInstance.h"
#include "app/WindowRouter.h"
#include "core/SettingsFileFormat.h"
#include "ui/Appearance.h"
#include "ui/OverlayController.h"
#include "ui/OverlayPlacement.h"
#include "ui/TranscriptViewModel.h"
#include "ui/UiEngine.h"
#include "ui/ViewTestSupport.h"
#include "ui/x11/X11Support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <future>

namespace daloro::test {
namespace {

// The transcript window as the router opens it, on scripts/test's X server with its window manager:
// which window is in front is the window manager's answer.
class TranscriptWindowRouting : public AppModelTest
{
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        daloro::prepareEngine(engine, appearance);
    }
    void TearDown() override
    {
        router.reset();
        other.reset();
        closeModel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppModelTest::TearDown();
    }

    // A start of the program while signed in.
    void launchSignedIn()
    {
        openModel();
        signIn(kAnn);
        model->settings().setCompletedSetup(2);
        model->settings().setRecognizeVoices(false);
        router = std::make_unique<WindowRouter>(*model, engine);
        router->start();
    }
    QQuickWindow *transcript() { return router->transcriptWindow(); }
    bool inFront(QWindow &window)
    {
        return waitUntil(
            [&] { return window.isExposed() && x.activeWindow() == xcb_window_t(window.winId()); });
    }
    // Another application's window, in front.
    void raiseAnother()
    {
        other = std::make_unique<QWindow>();
        other->resize(400, 300);
        other->show();
        other->requestActivate();
        ASSERT_TRUE(inFront(*other));
    }

    X11 x;
    MesaDrawing drawing;
    Appearance appearance{nullptr};
    QQmlEngine engine;
    // Where a subtitle panel keeps its frame; it outlives the model.
    std::unique_ptr<QSettings> frames;
    std::unique_ptr<WindowRouter> router;
    std::unique_ptr<QWindow> other;
    // What the first-run setup's sound step reads.
    FakePermissions setupPermissions;
};

TEST_F(TranscriptWindowRouting, OneWindowRaisedWhenAskedAgainAndFreshAfterClosing)
{
    DALORO_REQUIRE_X11();
    launchSignedIn();
    ASSERT_TRUE(transcript());
    ASSERT_TRUE(inFront(*transcript()));
    EXPECT_EQ(transcript()->size(), QSize(1320, 720));
    QPointer<QQuickWindow> first = transcript();

    raiseAnother();
    model->requestTranscript();
    EXPECT_EQ(transcript(), first.data()) << "raised, not duplicated";
    EXPECT_TRUE(inFront(*first));

    first->setProperty("visible", false);
    first->close();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    })) << "closed, it is let go";
    model->requestTranscript();
    ASSERT_TRUE(transcript());
    EXPECT_TRUE(inFront(*transcript()));
}

// A second start of the program without a link brings the window up in front.
TEST_F(TranscriptWindowRouting, ASecondStartRaisesIt)
{
    DALORO_REQUIRE_X11();
    launchSignedIn();
    const QString folder = home.filePath(QStringLiteral("runtime"));
    SingleInstance instance(folder, std::make_shared<FakeClock>());
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::first);
    QObject::connect(&instance, &SingleInstance::activationRequested, router.get(),
                     &WindowRouter::showTranscript);
    raiseAnother();

    auto later = std::async(std::launch::async, [folder] {
        SingleInstance second(folder, std::make_shared<FakeClock>());
        return second.claim();
    });
    ASSERT_TRUE(
        waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(later.get(), SingleInstance::Claim::forwarded);
    ASSERT_TRUE(transcript());
    EXPECT_TRUE(inFront(*transcript()));
}

// On a start where the subtitles stand at their first place (the bottom of the screen), the window
// goes above them: its frame ends above the panel's top edge, and the panel, shown, stays where it
// first goes. Where the person has put the panel elsewhere, the window manager places the window.
TEST_F(TranscriptWindowRouting, AtAFirstStartTheWindowEndsAboveTheSubtitles)
{
    DALORO_REQUIRE_X11();
    frames = std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")),
                                         daloro::SettingsFileFormat::format());
    makeSubtitles = OverlaySubtitles::factory(engine, *frames, WindowSystem{});
    launchSignedIn();
    const std::optional<QRect> panel = model->subtitles().firstPlace();
    ASSERT_TRUE(panel);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(*panel, overlay::initialFrame(available));
    ASSERT_TRUE(transcript());
    ASSERT_TRUE(inFront(*transcript()));
    QQuickWindow &w = *transcript();
    EXPECT_TRUE(waitUntil([&] {
        const QRect framed = w.frameGeometry();
        return !w.frameMargins().isNull() && framed.bottom() < panel->top() &&
               framed.top() >= available.top();
    })) << "the frame, "
        << w.frameGeometry().top() << " to " << w.frameGeometry().bottom() << ", ends above the panel at "
        << panel->top();
    EXPECT_GE(w.height(), w.minimumHeight());
    EXPECT_EQ(w.width(), 1320);

    model->subtitles().show();
    auto &overlay = static_cast<OverlaySubtitles &>(model->subtitles()).overlay();
    ASSERT_TRUE(overlay.panel());
    EXPECT_EQ(overlay.panel()->geometry(), *panel) << "the panel stays where it first goes";
    EXPECT_FALSE(overlay.panel()->geometry().intersects(w.frameGeometry()));
    model->subtitles().hide();

    // The panel put elsewhere: no first place to keep clear of.
    overlay.panel()->setGeometry(QRect(100, 100, 600, 200));
    EXPECT_FALSE(model->subtitles().firstPlace());
}

// The sidebar's width as the person last set it is where the next transcript window starts, for as
// long as the program runs.
TEST_F(TranscriptWindowRouting, TheSidebarKeepsItsWidthAcrossOpenings)
{
    DALORO_REQUIRE_X11();
    launchSignedIn();
    ASSERT_TRUE(transcript());
    const auto view = [&] { return transcript()->property("view").value<TranscriptViewModel *>(); };
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->sidebarWidth(), 260);
    view()->setSidebarWidth(300);

    QPointer<QQuickWindow> first = transcript();
    first->setProperty("visible", false);
    first->close();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    model->requestTranscript();
    ASSERT_TRUE(transcript());
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->sidebarWidth(), 300);
    ASSERT_TRUE(inFront(*transcript()));
    QQuickItem *sidebar = transcript()->findChild<QQuickItem *>(QStringLiteral("sidebarSlot"));
    ASSERT_TRUE(sidebar);
    EXPECT_TRUE(waitUntil([&] { return sidebar->width() == 300; })) << sidebar->width();
}

// A new account confirmed by its mail's code: after Return in the code field the sign-in window
// goes, the transcript window comes up with the first-run setup over it, and what the person types
// next lands in the setup's name field, as it does when the program starts with the setup pending.
TEST_F(TranscriptWindowRouting, AfterANewAccountsCodeTheNameFieldHasTheKeyboard)
{
    DALORO_REQUIRE_X11();
    permissions = &setupPermissions;
    openModel();
    router = std::make_unique<WindowRouter>(*model, engine);
    router->start();
    QPointer<QQuickWindow> signIn = router->signInWindow();
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(inFront(*signIn));
    const auto typeIn = [&](const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QGuiApplication::focusWindow(), *c);
    };

    // Create Account with an address and a password, Return in the password field.
    QQuickItem *mode = item(*signIn, QStringLiteral("createAccountMode"));
    ASSERT_TRUE(mode);
    QTest::mouseClick(signIn.data(), Qt::LeftButton, Qt::NoModifier,
                      mode->mapToScene(QPointF(mode->width() / 2, mode->height() / 2)).toPoint());
    item(*signIn, QStringLiteral("emailField"))->forceActiveFocus();
    typeIn("new@example.com");
    QTest::keyClick(signIn.data(), Qt::Key_Return);
    ASSERT_TRUE(item(*signIn, QStringLiteral("passwordField"))->hasActiveFocus());
    typeIn("secret-2");
    QTest::keyClick(signIn.data(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return authService.lastEmailTo(QStringLiteral("new@example.com")).has_value(); }));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *code = item(*signIn, QStringLiteral("codeField"));
        return code && code->hasActiveFocus();
    }));

    // The mail's code and Return.
    typeIn(authService.lastEmailTo(QStringLiteral("new@example.com"))->code.toLatin1().constData());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->auth().state().isSignedIn(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return transcript() && !items(*transcript(), QStringLiteral("nameField")).isEmpty(); }));
    ASSERT_TRUE(inFront(*transcript()));
    ASSERT_EQ(QGuiApplication::focusWindow(), transcript());

    typeIn("Ann");
    QQuickItem *name = item(*transcript(), QStringLiteral("nameField"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->hasActiveFocus());
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Ann"));
}

} // namespace
} // namespace daloro::test
