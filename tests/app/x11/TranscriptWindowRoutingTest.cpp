#include "app/AppModelTestSupport.h"
#include "app/OverlaySubtitles.h"
#include "app/QuitFlow.h"
#include "app/SingleInstance.h"
#include "app/WindowRouter.h"
#include "app/x11/SaveDialogSupport.h"
#include "core/SettingsFileFormat.h"
#include "support/FileSizeLimit.h"
#include "ui/Appearance.h"
#include "ui/OverlayController.h"
#include "ui/OverlayPlacement.h"
#include "ui/TranscriptControls.h"
#include "ui/TranscriptViewModel.h"
#include "ui/UiEngine.h"
#include "ui/ViewTestSupport.h"
#include "ui/x11/Shots.h"
#include "ui/x11/X11Support.h"
#include "voice/VoiceProfileStore.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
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
    // Signed in, listening, with the subtitle panel shown at its first place (kept above every
    // window); the panel's window.
    QWindow *listeningWithThePanelAtItsFirstPlace()
    {
        frames = std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")),
                                             daloro::SettingsFileFormat::format());
        makeSubtitles = OverlaySubtitles::factory(engine, *frames, WindowSystem{});
        launchSignedIn();
        if (!transcript() || !inFront(*transcript()))
            return nullptr;
        startListening();
        QWindow *panel = model->subtitles().panelWindow();
        if (!panel || !panel->isVisible())
            return nullptr;
        EXPECT_EQ(panel->frameGeometry(),
                  overlay::initialFrame(QGuiApplication::primaryScreen()->availableGeometry()));
        return panel;
    }
    // The window `opened` gives once Ctrl+`key` in the transcript window opened it: in front, and at
    // rest once the window manager has framed it; none when it did not come.
    QQuickWindow *openedAtRest(Qt::Key key, const std::function<QQuickWindow *()> &opened)
    {
        QTest::keyClick(transcript(), key, Qt::ControlModifier);
        QQuickWindow *window = nullptr;
        if (!waitUntil([&] { return (window = opened()) != nullptr; }) || !inFront(*window))
            return nullptr;
        QRect last;
        int still = 0;
        EXPECT_TRUE(waitUntil([&] {
            const QRect now = window->frameGeometry();
            still = now == std::exchange(last, now) ? still + 1 : 0;
            return !window->frameMargins().isNull() && still >= 5;
        }));
        return window;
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

// Meeting History opened with Ctrl+Y while listening stands clear of the subtitle panel, which stays
// above every window: in the room above it, at its own size. Reopened after the panel was moved over
// its place, it moves clear again; with no panel up, it opens where it was. Without the panel its
// first opening is in the middle of the screen. A picture of the screen.
TEST_F(TranscriptWindowRouting, WhileTheSubtitlesShowTheHistoryOpensClearOfThem)
{
    DALORO_REQUIRE_X11();
    QWindow *panel = listeningWithThePanelAtItsFirstPlace();
    ASSERT_TRUE(panel);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    // Opened, it is in front and at rest once the window manager has framed it.
    const auto historyUp = [&] { return openedAtRest(Qt::Key_Y, [&] { return router->historyWindow(); }); };
    const auto closeHistory = [&](QQuickWindow &history) {
        history.close();
        transcript()->requestActivate();
        ASSERT_TRUE(inFront(*transcript()));
    };
    const auto clearOfPanel = [&](const QQuickWindow &history) {
        const QRect framed = history.frameGeometry();
        EXPECT_TRUE(available.contains(framed)) << framed.x() << "," << framed.y();
        EXPECT_FALSE(framed.intersects(panel->frameGeometry()))
            << "history " << framed.x() << "," << framed.y() << " " << framed.width() << "x"
            << framed.height() << ", panel " << panel->frameGeometry().y();
        EXPECT_EQ(history.size(), QSize(860, 560));
    };

    QQuickWindow *history = historyUp();
    ASSERT_TRUE(history);
    clearOfPanel(*history);
    EXPECT_TRUE(drawn(shootScreen(*history, QStringLiteral("history-while-listening"))));
    closeHistory(*history);

    // The panel moved over the history's place: reopened, it moves clear of it.
    panel->setGeometry(QRect(history->frameGeometry().topLeft(), QSize(900, 300)));
    history = historyUp();
    ASSERT_TRUE(history);
    clearOfPanel(*history);
    closeHistory(*history);

    // No panel: the history opens where it was, over the panel's old place.
    stopListening();
    model->subtitles().hide();
    const QPoint moved(60, 400);
    history = historyUp();
    ASSERT_TRUE(history);
    history->setPosition(moved);
    ASSERT_TRUE(waitUntil([&] { return history->position() == moved; }));
    closeHistory(*history);
    history = historyUp();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->position(), moved);
}

// The settings, fixed at 600 × 640, opened with Ctrl+, while listening: clear of the subtitle panel
// (which stays above every window) where the screen has room for them, as the history is. Where it
// has none (the panel in the middle of the screen), they cover the panel in part, and each page
// ends above the panel: Account's "Delete Account…", the Subtitles page's tip and the Voices page's
// tip come into sight scrolled to the end. Pictures of the screen.
TEST_F(TranscriptWindowRouting, WhileTheSubtitlesShowTheSettingsPagesEndInSight)
{
    DALORO_REQUIRE_X11();
    QWindow *panel = listeningWithThePanelAtItsFirstPlace();
    ASSERT_TRUE(panel);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    // Opened, in front and at rest once the window manager has framed it.
    const auto settingsUp = [&]() -> QQuickWindow * {
        transcript()->requestActivate();
        if (!inFront(*transcript()))
            return nullptr;
        return openedAtRest(Qt::Key_Comma, [&] { return router->settingsWindow(); });
    };
    // The shown text of the window that reads `wanted`.
    const auto shownText = [](QQuickWindow &window, const QString &wanted) -> QQuickItem * {
        QList<QQuickItem *> stack{window.contentItem()};
        while (!stack.isEmpty()) {
            QQuickItem *next = stack.takeLast();
            if (next->inherits("QQuickText") && next->isVisible() &&
                next->property("text").toString() == wanted)
                return next;
            stack.append(next->childItems());
        }
        return nullptr;
    };
    const auto bottomOnScreen = [](const QQuickItem &item) {
        return qRound(item.mapToGlobal(QPointF(0, item.height())).y());
    };

    QQuickWindow *settings = settingsUp();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->size(), QSize(600, 640));
    EXPECT_TRUE(available.contains(settings->frameGeometry()));
    EXPECT_FALSE(settings->frameGeometry().intersects(panel->frameGeometry()))
        << "settings " << settings->frameGeometry().y() << " to " << settings->frameGeometry().bottom()
        << ", panel from " << panel->frameGeometry().y();
    EXPECT_EQ(settings->property("panelCover").toInt(), 0);
    EXPECT_TRUE(drawn(shootScreen(*settings, QStringLiteral("settings-while-listening"))));
    settings->close();

    // No room above or below the panel for the whole window.
    panel->setGeometry(QRect(480, 480, 960, 260));
    settings = settingsUp();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->size(), QSize(600, 640));
    ASSERT_TRUE(settings->frameGeometry().intersects(panel->frameGeometry()));
    const int panelTop = panel->frameGeometry().top();
    auto *windowModel = settings->property("model").value<SettingsWindowModel *>();
    ASSERT_TRUE(windowModel);
    const struct
    {
        SettingsWindowModel::Tab tab;
        const char *name;
        // The text at the page's end.
        QString end;
    } pages[] = {
        {SettingsWindowModel::Tab::Account, "account", QStringLiteral("Delete Account…")},
        {SettingsWindowModel::Tab::Subtitles, "subtitles", windowModel->subtitlesTip()},
        {SettingsWindowModel::Tab::Voices, "voices",
         QStringLiteral("Tip: click any name in a transcript to add a sample.")},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        windowModel->setTab(page.tab);
        QQuickItem *end = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (end = shownText(*settings, page.end)) != nullptr; }));
        // Scrolled to the end, where the page scrolls.
        for (QQuickItem *up = end; up; up = up->parentItem()) {
            if (up->objectName() == u"settingsPageFlick") {
                const qreal last = up->property("contentHeight").toReal() - up->height();
                up->setProperty("contentY", std::max<qreal>(0, last));
                EXPECT_LE(bottomOnScreen(*up), panelTop) << "the page's view ends above the panel";
                break;
            }
        }
        EXPECT_TRUE(waitUntil([&] { return bottomOnScreen(*end) <= panelTop; }))
            << "its end at " << bottomOnScreen(*end) << ", the panel from " << panelTop;
        EXPECT_TRUE(
            drawn(shootScreen(*settings, QStringLiteral("settings-over-the-panel-%1").arg(page.name))));
    }

    // The panel put where it covers nothing of the window: the pages take the whole window again.
    panel->setGeometry(QRect(available.right() - 400, settings->frameGeometry().bottom() + 20, 300, 120));
    EXPECT_TRUE(waitUntil([&] { return settings->property("panelCover").toInt() == 0; }));
}

// Without the subtitles up, the history first opens in the middle of the screen.
TEST_F(TranscriptWindowRouting, TheHistoryFirstOpensInTheMiddleOfTheScreen)
{
    DALORO_REQUIRE_X11();
    launchSignedIn();
    ASSERT_TRUE(transcript());
    ASSERT_TRUE(inFront(*transcript()));
    router->openWindow(QStringLiteral("history"));
    QQuickWindow *history = router->historyWindow();
    ASSERT_TRUE(history);
    ASSERT_TRUE(inFront(*history));
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((history->geometry().center() - middle).manhattanLength(), 2)
        << history->geometry().x() << "," << history->geometry().y();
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

// The program's questions and its floating subtitle panel (above other windows, dragged where the
// questions open): which is in front, and where a click lands, are the window manager's answers.
class QuestionsAbovePanel : public TranscriptWindowRouting
{
protected:
    void SetUp() override
    {
        TranscriptWindowRouting::SetUp();
        frames =
            std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")), QSettings::IniFormat);
        makeSubtitles = OverlaySubtitles::factory(engine, *frames, WindowSystem{});
    }
    void TearDown() override
    {
        // Question windows let go of (deleted later) go before the flow whose question they show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quit.reset();
        marker.reset();
        TranscriptWindowRouting::TearDown();
    }

    // Signed in with the transcript window up, and the quit flow with its question's window.
    void launchWithQuitFlow()
    {
        launchSignedIn();
        QuitFlow::Views views;
        views.makeQuestion = [this](QuitQuestion &question) {
            return moduleWindow(engine, QStringLiteral("Daloro.Transcript"), QStringLiteral("QuitQuestion"),
                                {{QStringLiteral("question"), QVariant::fromValue(&question)}});
        };
        quit = std::make_unique<QuitFlow>(*model, std::move(views));
    }

    QQuickWindow *panel() { return static_cast<OverlaySubtitles &>(model->subtitles()).overlay().panel(); }

    // Whether the window manager has `window` on screen.
    bool managed(const QWindow &window)
    {
        return window.isExposed() && x.values(0, "_NET_CLIENT_LIST").contains(uint32_t(window.winId()));
    }

    // The panel, shown and dragged over the middle of the screen, where questions open.
    void panelOverTheMiddle()
    {
        model->subtitles().show();
        ASSERT_TRUE(panel());
        ASSERT_TRUE(waitUntil([&] { return managed(*panel()); }));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QRect frame(0, 0, 1000, 320);
        frame.moveCenter(area.center());
        panel()->setGeometry(frame);
        ASSERT_TRUE(waitUntil([&] { return x.onScreen(*panel()) == frame.topLeft(); }));
    }

    // The item's frame on the screen.
    static QRect onScreen(const QQuickItem &item)
    {
        const QRectF box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
        return QRect(item.window()->mapToGlobal(box.topLeft().toPoint()), box.size().toSize());
    }

    // Clicks the panel beside the question, and waits until the window manager has raised it: over a
    // window of another program that stands above the others in a corner, raised first.
    void clickPanel()
    {
        if (!marker) {
            marker = std::make_unique<QWindow>();
            marker->setFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
            marker->setProperty("_q_showWithoutActivating", true);
            marker->setGeometry(20, 20, 120, 80);
            marker->show();
        }
        marker->raise();
        ASSERT_TRUE(waitUntil([&] { return managed(*marker) && x.above(*marker, *panel()); }));
        ASSERT_TRUE(clickAt(panel()->geometry().topLeft() + QPoint(30, 30)));
        ASSERT_TRUE(waitUntil([&] { return x.above(*panel(), *marker); }))
            << "the click did not raise the panel";
    }

    std::unique_ptr<QuitFlow> quit;
    std::unique_ptr<QWindow> marker;
};

// Ctrl+Q while listening, with the panel (above other windows) dragged over the middle of the
// screen: "Stop listening and quit?" opens above the panel, stays above it when the person clicks
// the panel (the window manager raises what is clicked), and its buttons take a click. A panel that
// comes up while a question is open goes under it too.
TEST_F(QuestionsAbovePanel, TheQuitQuestionOpensAndStaysAboveThePanel)
{
    DALORO_REQUIRE_X11();
    launchWithQuitFlow();
    ASSERT_TRUE(model->settings().keepSubtitlesOnTop());
    startListening();
    panelOverTheMiddle();
    ASSERT_TRUE(x.hasState(*panel(), "_NET_WM_STATE_ABOVE"));

    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    quit->request();
    QQuickWindow *question = quit->questionWindow();
    ASSERT_TRUE(question);
    ASSERT_TRUE(waitUntil([&] { return managed(*question); }));
    QQuickItem *cancel = item(*question, QStringLiteral("quitCancel"));
    QQuickItem *main = item(*question, QStringLiteral("quitMain"));
    ASSERT_TRUE(cancel && main);
    // Where the panel would hide them.
    ASSERT_TRUE(panel()->geometry().contains(onScreen(*cancel)));
    ASSERT_TRUE(panel()->geometry().contains(onScreen(*main)));
    EXPECT_TRUE(waitUntil([&] { return x.above(*question, *panel()); }))
        << "the question opened under the panel";

    // A click on the panel, beside the question: the window manager raises the panel, and the
    // question with it.
    clickPanel();
    EXPECT_TRUE(x.above(*question, *panel())) << "the clicked panel covered the question";
    EXPECT_TRUE(
        drawn(shootScreen(question->frameGeometry().united(panel()->geometry()).adjusted(-20, -20, 20, 20),
                          QStringLiteral("quit-question-over-panel"), {question, panel()})));

    // Its buttons are what is on screen there: a click on Cancel reaches the question.
    ASSERT_TRUE(clickAt(onScreen(*cancel).center()));
    EXPECT_TRUE(waitUntil([&] { return quit->question() == nullptr; })) << "the click did not reach Cancel";
    EXPECT_EQ(session().state(), SessionState::listening());
    EXPECT_EQ(finished.count(), 0);

    // The panel hidden while the question opens, then shown while it is up: it goes under the
    // question all the same.
    model->subtitles().hide();
    ASSERT_TRUE(waitUntil([&] { return !panel()->isExposed(); }));
    quit->request();
    question = quit->questionWindow();
    ASSERT_TRUE(question);
    ASSERT_TRUE(waitUntil([&] { return managed(*question); }));
    model->subtitles().show();
    ASSERT_TRUE(waitUntil([&] { return managed(*panel()); }));
    ASSERT_TRUE(panel()->geometry().intersects(question->frameGeometry()));
    EXPECT_TRUE(waitUntil([&] { return managed(*question) && x.above(*question, *panel()); }))
        << "the panel came up over the open question";
    clickPanel();
    EXPECT_TRUE(x.above(*question, *panel())) << "the clicked panel covered the question";
    quit->question()->answer(QuitQuestion::Answer::Cancel);
}

// The sign-out question (saved voices the disk could not take) opens above the panel as well.
TEST_F(QuestionsAbovePanel, TheSignOutQuestionOpensAboveThePanel)
{
    DALORO_REQUIRE_X11();
    launchWithQuitFlow();
    startListening();
    panelOverTheMiddle();
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        model->voiceProfiles().remember(QStringLiteral("Anna"), VoicePrint::Print(16, 0.25f));
        auto signingOut = model->signOut();
        settle();
    }
    QQuickWindow *question = router->signOutQuestionWindow();
    ASSERT_TRUE(question);
    ASSERT_TRUE(waitUntil([&] { return managed(*question); }));
    ASSERT_TRUE(panel()->geometry().intersects(question->frameGeometry()));
    EXPECT_TRUE(waitUntil([&] { return x.above(*question, *panel()); }));
    router->signOutQuestion()->answer(SignOutQuestion::Answer::Cancel);
}

// "Export as Markdown…" while listening, with the panel over the middle of the screen: the desktop's
// save dialog opens above the panel, not under it.
TEST_F(QuestionsAbovePanel, TheExportDialogOpensAboveThePanel)
{
    DALORO_REQUIRE_X11();
    launchWithQuitFlow();
    startListening();
    sayLine(QStringLiteral("The budget review moves to Friday."));
    ASSERT_TRUE(waitUntil([&] { return !model->store().segments().isEmpty(); }));
    panelOverTheMiddle();
    ASSERT_TRUE(transcript());
    auto *view = transcript()->property("view").value<TranscriptViewModel *>();
    ASSERT_TRUE(view && view->controls());
    view->controls()->exportShown(TranscriptControls::ExportFormat::Markdown);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownFileDialog()) != nullptr; }));
    QWindow *shown = dialog->windowHandle();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitUntil([&] { return managed(*shown); }));
    ASSERT_TRUE(panel()->geometry().intersects(shown->frameGeometry()));
    EXPECT_TRUE(waitUntil([&] { return x.above(*shown, *panel()); })) << "the dialog opened under the panel";
    QMetaObject::invokeMethod(dialog, "reject");
    stopListening();
}

} // namespace
} // namespace daloro::test
