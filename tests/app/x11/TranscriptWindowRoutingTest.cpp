#include "app/AppModelTestSupport.h"
#include "app/SingleInstance.h"
#include "app/WindowRouter.h"
#include "ui/Appearance.h"
#include "ui/UiEngine.h"
#include "ui/x11/X11Support.h"

#include <QQmlEngine>
#include <QQuickWindow>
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
    std::unique_ptr<WindowRouter> router;
    std::unique_ptr<QWindow> other;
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

} // namespace
} // namespace daloro::test
