// The update notice's window on the virtual X server with its window manager: each outcome in both
// looks, sized to its text; who has the keyboard when it comes: an automatic check's notice, or
// one that comes while a field is being typed in, leaves the keys where they go; it stays above the
// program's windows and gets no keys when one of them closes; it answers the program's keys; and it
// opens where it hides nothing of the window in use.
#include "app/AppModelTestSupport.h"
#include "app/AppWindowCommands.h"
#include "app/Updater.h"
#include "app/WindowRouter.h"
#include "net/HttpNetwork.h"
#include "ui/ControlsTestSupport.h"
#include "ui/ProgramKeys.h"
#include "ui/UiEngine.h"
#include "ui/UpdateNotice.h"
#include "ui/ViewTestSupport.h"
#include "ui/x11/Shots.h"
#include "ui/x11/X11Support.h"

#include "common/HttpServer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <string_view>

namespace daloro::test {
namespace {

using Outcome = UpdateNotice::Outcome;
using Answer = UpdateNotice::Answer;

// A feed on 127.0.0.1 that tells of 9.0.0, and the update prompt over it as the program makes it:
// its notices are windows of `engine` that answer the program's keys.
class NewerVersionPrompt
{
public:
    void start(QQmlEngine &engine, ProgramKeys &keys)
    {
        if (m_server.port() == 0) {
            ASSERT_TRUE(m_server.listen(0));
        }
        m_updater = std::make_unique<Updater>(
            QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(m_server.port())),
            QStringLiteral("1.0.0"), m_network);
        prompt = std::make_unique<UpdatePrompt>(
            *m_updater, [](const QUrl &) { return true; },
            [&engine, &keys](UpdateNotice &notice) {
                return moduleWindow(engine, QStringLiteral("Daloro.Transcript"),
                                    QStringLiteral("UpdateNotice"),
                                    {{QStringLiteral("notice"), QVariant::fromValue(&notice)},
                                     {QStringLiteral("keys"), QVariant::fromValue(&keys)}});
            });
    }
    void stop()
    {
        prompt.reset();
        m_updater.reset();
    }
    // The notice up, framed by the window manager; none when it did not come.
    QQuickWindow *noticeUp()
    {
        const bool up = waitUntil([&] {
            return prompt->noticeWindow() && prompt->noticeWindow()->isExposed() &&
                   !prompt->noticeWindow()->frameMargins().isNull();
        });
        return up ? prompt->noticeWindow() : nullptr;
    }

    std::unique_ptr<UpdatePrompt> prompt;

private:
    emu::HttpServer m_server{[](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
        respond(emu::HttpResponse::json(
            200, QByteArray(R"j({"version": "9.0.0", "page": "https://halvane.co/tovi/download"})j")));
    }};
    HttpNetwork m_network;
    std::unique_ptr<Updater> m_updater;
};

class UpdateNoticeWindow : public ::testing::Test
{
protected:
    // The prompt, whose notices answer the program's keys (`commands` records them).
    void makePrompt() { feed.start(views.engine, keys); }
    void TearDown() override { feed.stop(); }

    // A window of the program with a field that has the keyboard when the window has it.
    WindowPtr programWindow(QSize size)
    {
        WindowPtr window = views.host(QStringLiteral(R"qml(
            import QtQuick
            import QtQuick.Controls.Basic
            Window {
                width: %1
                height: %2
                TextField { objectName: "field"; x: 20; y: 20; width: 300; focus: true }
            })qml")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .toUtf8(),
                                      {});
        EXPECT_TRUE(window);
        if (window) {
            window->show();
            window->requestActivate();
        }
        return window;
    }
    // The window manager has given `window` the keyboard, and the program has heard of it.
    bool inFront(QWindow &window)
    {
        return waitUntil([&] {
            return window.isExposed() && x.activeWindow() == xcb_window_t(window.winId()) &&
                   window.isActive();
        });
    }
    QQuickWindow *noticeUp() { return feed.noticeUp(); }
    // Clicks at a point of the screen as a person's mouse would, through the X server.
    static bool clickAt(QPoint at)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }
    // Whether the window manager keeps the keyboard away from `notice` for a while.
    bool keepsNoKeys(QWindow &notice)
    {
        return !waitUntil(
            [&] { return x.activeWindow() == xcb_window_t(notice.winId()) || notice.isActive(); },
            std::chrono::milliseconds(500));
    }

    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
    FakeCommands commands;
    ProgramKeys keys{commands};
    NewerVersionPrompt feed;
};

} // namespace

TEST_F(UpdateNoticeWindow, EachOutcomeInBothLooksIsSizedToItsText)
{
    DALORO_REQUIRE_X11();
    const struct
    {
        const char *name;
        Outcome outcome;
        QString reason;
        bool later;
    } cases[] = {
        {"newer", Outcome::Newer, {}, true},
        {"up-to-date", Outcome::UpToDate, {}, false},
        {"failed-long", Outcome::Failed,
         QStringLiteral("Host updates.halvane.co not found: the network's name service did not answer "
                        "in time (Temporary failure in name resolution)"),
         false},
        {"failed-cjk", Outcome::Failed, QStringLiteral("ホスト updates.halvane.co が見つかりません"), false},
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            UpdateNotice notice;
            notice.tell(c.outcome, QStringLiteral("9.0.0"), c.reason);
            WindowPtr window =
                views.window(QStringLiteral("Daloro.Transcript"), QStringLiteral("UpdateNotice"),
                             {{QStringLiteral("notice"), QVariant::fromValue(&notice)}});
            ASSERT_TRUE(window);
            window->show();
            EXPECT_TRUE(
                drawn(shoot(*window, QStringLiteral("update-notice-%1-%2")
                                         .arg(QLatin1String(c.name), look == ThemeColor::Appearance::dark
                                                                         ? QStringLiteral("dark")
                                                                         : QStringLiteral("light")))));
            EXPECT_GE(window->width(), 360);
            EXPECT_LE(window->width(), 520);
            for (const char *name : {"updateTitle", "updateMain"}) {
                const auto found = items(*window, QString::fromLatin1(name));
                ASSERT_EQ(found.size(), 1) << name;
                EXPECT_TRUE(itemInsideWindow(found.first())) << name;
            }
            EXPECT_EQ(items(*window, QStringLiteral("updateLater")).size(), c.later ? 1 : 0);
            const auto message = items(*window, QStringLiteral("updateMessage"));
            ASSERT_EQ(message.size(), c.reason.isEmpty() ? 0 : 1);
            if (!c.reason.isEmpty()) {
                EXPECT_TRUE(itemInsideWindow(message.first()));
            }
        }
    }
}

// A newer version found while the person types in a field of the program: whether the check ran by
// itself or they asked for it, the notice comes up without the keyboard, and what they type goes on
// into the field. Asked for with no field in use, the notice has the keys: Return opens the page,
// Escape closes it.
TEST_F(UpdateNoticeWindow, TheNoticeTakesTheKeyboardOnlyWhenAskedForAndNotWhileTyping)
{
    DALORO_REQUIRE_X11();
    emu::HttpServer server([](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
        respond(emu::HttpResponse::json(
            200, QByteArray(R"j({"version": "9.0.0", "page": "https://halvane.co/tovi/download"})j")));
    });
    ASSERT_TRUE(server.listen(0));
    HttpNetwork network;
    Updater updater(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port())),
                    QStringLiteral("1.0.0"), network);
    QList<QUrl> opened;
    UpdatePrompt prompt(
        updater,
        [&](const QUrl &url) {
            opened.append(url);
            return true;
        },
        [&](UpdateNotice &notice) {
            return moduleWindow(views.engine, QStringLiteral("Daloro.Transcript"),
                                QStringLiteral("UpdateNotice"),
                                {{QStringLiteral("notice"), QVariant::fromValue(&notice)}});
        });

    // The person types in a field of another window of the program.
    WindowPtr typing = views.host(R"qml(
        import QtQuick
        import QtQuick.Controls.Basic
        Window {
            width: 420
            height: 160
            TextField { objectName: "field"; x: 20; y: 20; width: 300; focus: true }
        })qml",
                                  {});
    ASSERT_TRUE(typing);
    typing->show();
    typing->requestActivate();
    const auto inFront = [&](QWindow &window) {
        return waitUntil(
            [&] { return window.isExposed() && x.activeWindow() == xcb_window_t(window.winId()); });
    };
    ASSERT_TRUE(inFront(*typing));
    QQuickItem *field = item(*typing, QStringLiteral("field"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->hasActiveFocus());

    const auto noticeUp = [&] {
        return waitUntil([&] { return prompt.noticeWindow() && prompt.noticeWindow()->isExposed(); });
    };
    const auto closeNotice = [&] {
        QPointer<QQuickWindow> window = prompt.noticeWindow();
        prompt.notice()->answer(Answer::Close);
        EXPECT_TRUE(waitUntil([&] { return !window; }));
    };
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "by hand" : "by itself");
        if (byHand)
            prompt.check();
        else
            prompt.checkAutomatically();
        ASSERT_TRUE(noticeUp());
        EXPECT_EQ(prompt.notice()->title(), QStringLiteral("Tovi? 9.0.0 is available."));
        // The window manager has placed the notice and left the keyboard where it was.
        QCoreApplication::processEvents();
        EXPECT_EQ(x.activeWindow(), xcb_window_t(typing->winId()));
        EXPECT_FALSE(prompt.noticeWindow()->isActive());
        EXPECT_TRUE(field->hasActiveFocus());
        for (const char key : byHand ? std::string_view("lo") : std::string_view("hel"))
            QTest::keyClick(typing.get(), key);
        closeNotice();
    }
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("hello"));

    // Asked for while no field has the keyboard: the notice has it.
    field->setFocus(false);
    ASSERT_FALSE(field->hasActiveFocus());
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        prompt.check();
        ASSERT_TRUE(noticeUp());
        QQuickWindow *notice = prompt.noticeWindow();
        ASSERT_TRUE(inFront(*notice));
        QPointer<QQuickWindow> gone(notice);
        QTest::keyClick(notice, Qt::Key(key));
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://halvane.co/tovi/download"))});
}

// The notice stays above the program's windows however the person goes between them, and when a
// window closes the keyboard goes back to a window of the program, never to the notice: not for an
// automatic check's notice that came while another window was in use (the window manager keeps the
// notice next in line for the keys), nor for one asked for, which had the keys, once the person has
// gone to another window. A click on the notice gives it the keyboard (Escape closes it).
TEST_F(UpdateNoticeWindow, ItStaysAboveTheProgramsWindowsAndGetsNoKeysWhenOneCloses)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    WindowPtr main = programWindow(QSize(900, 560));
    ASSERT_TRUE(main);
    ASSERT_TRUE(inFront(*main));

    enum class Way { byItselfOverAnother, askedThenAnother, askedThenBack };
    for (const Way way : {Way::byItselfOverAnother, Way::askedThenAnother, Way::askedThenBack}) {
        SCOPED_TRACE(way == Way::byItselfOverAnother ? "by itself, over another window"
                     : way == Way::askedThenAnother  ? "asked for, then another window used"
                                                     : "asked for, then back to the window");
        WindowPtr other;
        if (way == Way::byItselfOverAnother) {
            other = programWindow(QSize(420, 300));
            ASSERT_TRUE(other);
            ASSERT_TRUE(inFront(*other));
            feed.prompt->checkAutomatically();
        } else {
            // Asked for while no field is typed in: it has the keys.
            item(*main, QStringLiteral("field"))->setFocus(false);
            feed.prompt->check();
        }
        QQuickWindow *notice = noticeUp();
        ASSERT_TRUE(notice);
        QPointer<QQuickWindow> gone(notice);
        if (way == Way::byItselfOverAnother) {
            EXPECT_TRUE(keepsNoKeys(*notice));
        } else {
            ASSERT_TRUE(inFront(*notice));
            if (way == Way::askedThenBack) {
                main->requestActivate();
                ASSERT_TRUE(inFront(*main));
                EXPECT_TRUE(keepsNoKeys(*notice));
            }
            other = programWindow(QSize(420, 300));
            ASSERT_TRUE(other);
            ASSERT_TRUE(inFront(*other));
        }
        EXPECT_TRUE(x.above(*notice, *other));
        EXPECT_TRUE(x.above(*notice, *main));

        // The window in use closes.
        other->close();
        other.reset();
        EXPECT_TRUE(keepsNoKeys(*notice));
        EXPECT_TRUE(inFront(*main));
        EXPECT_TRUE(x.above(*notice, *main));

        // A click on it: the keys follow, and Escape closes it.
        ASSERT_TRUE(clickAt(notice->frameGeometry().topLeft() +
                            QPoint(notice->frameGeometry().width() / 2, notice->frameMargins().top() + 12)));
        ASSERT_TRUE(inFront(*notice));
        QTest::keyClick(notice, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
        ASSERT_TRUE(inFront(*main));
    }
}

namespace {

// A window of another program: a client of its own on the X server, so the window manager counts it
// as another program's (not of the program's window group).
class OtherProgramWindow
{
public:
    explicit OtherProgramWindow(const QRect &at)
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_c);
        const uint32_t background[] = {screen->white_pixel};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, int16_t(at.x()), int16_t(at.y()),
                          uint16_t(at.width()), uint16_t(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, background);
        // Placed where it was made, as a window of a program that asks for its place.
        uint32_t sizeHints[18] = {};
        sizeHints[0] = 1 | 4; // USPosition, PPosition
        sizeHints[1] = uint32_t(at.x());
        sizeHints[2] = uint32_t(at.y());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
        xcb_map_window(m_c, m_window);
        xcb_flush(m_c);
    }
    ~OtherProgramWindow() { xcb_disconnect(m_c); }
    OtherProgramWindow(const OtherProgramWindow &) = delete;
    OtherProgramWindow &operator=(const OtherProgramWindow &) = delete;

    [[nodiscard]] xcb_window_t id() const { return m_window; }

    // Turns the person to it, as a click on it in a task bar does.
    void activate() const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> type(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr), &free);
        event.type = type ? type->atom : xcb_atom_t(XCB_ATOM_NONE);
        event.data.data32[0] = 2; // a pager's request: the person's own
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_c);
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

} // namespace

// The notice stays above the program's windows only while the person uses the program: turned to
// another program, whose window lies over the notice's place, they see that window whole; back in
// the program, the notice is above its windows again. A notice that comes while another program is
// in use does not come over it either.
TEST_F(UpdateNoticeWindow, ItStaysBelowAnotherProgramInUse)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    WindowPtr main = programWindow(QSize(900, 560));
    ASSERT_TRUE(main);
    ASSERT_TRUE(inFront(*main));
    const auto stacking = [&] { return x.values(0, "_NET_CLIENT_LIST_STACKING"); };
    const auto otherAbove = [&](const OtherProgramWindow &other, QWindow &notice) {
        const auto list = stacking();
        const qsizetype o = list.indexOf(other.id());
        const qsizetype n = list.indexOf(uint32_t(notice.winId()));
        return o >= 0 && n >= 0 && o > n;
    };
    const auto turnTo = [&](const OtherProgramWindow &other) {
        EXPECT_TRUE(waitUntil([&] { return stacking().contains(other.id()); })) << "the window is managed";
        other.activate();
        return waitUntil([&] {
            return x.activeWindow() == other.id() &&
                   QGuiApplication::applicationState() != Qt::ApplicationActive;
        });
    };

    for (const bool cameWhileAway : {false, true}) {
        SCOPED_TRACE(cameWhileAway ? "it came while another program was in use"
                                   : "it came while the program was in use");
        std::unique_ptr<OtherProgramWindow> other;
        // Over the left half of the notice's place, the top of the screen's middle.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect over(area.center().x() - 500, area.top(), 500, 400);
        if (cameWhileAway) {
            other = std::make_unique<OtherProgramWindow>(over);
            ASSERT_TRUE(turnTo(*other));
        }
        feed.prompt->checkAutomatically();
        QQuickWindow *notice = noticeUp();
        ASSERT_TRUE(notice);
        QPointer<QQuickWindow> gone(notice);
        if (!cameWhileAway) {
            EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main); }));
            other = std::make_unique<OtherProgramWindow>(over);
            ASSERT_TRUE(turnTo(*other));
        }
        EXPECT_TRUE(notice->frameGeometry().intersects(over))
            << "the other window lies over the notice's place";
        EXPECT_TRUE(waitUntil([&] { return otherAbove(*other, *notice); }))
            << "the other program's window is whole";
        EXPECT_FALSE(notice->isActive());

        // Back in the program: the notice is above its windows, without the keys.
        main->requestActivate();
        ASSERT_TRUE(inFront(*main));
        EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main) && !otherAbove(*other, *notice); }));
        EXPECT_TRUE(keepsNoKeys(*notice));

        feed.prompt->notice()->answer(Answer::Close);
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
        other.reset();
        ASSERT_TRUE(inFront(*main));
    }
}

// While the notice has the keyboard, the program's keys work there as in its other windows: Ctrl+Q
// quits, Ctrl+Y and Ctrl+, open the history and the settings, Ctrl+Alt+T, S and C listen, show the
// subtitles and catch up.
TEST_F(UpdateNoticeWindow, TheProgramsKeysWorkWhileItHasTheKeyboard)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    feed.prompt->check();
    QQuickWindow *notice = noticeUp();
    ASSERT_TRUE(notice);
    ASSERT_TRUE(inFront(*notice));
    commands.visible = false;
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *asked;
    } cases[] = {
        {Qt::Key_Q, Qt::ControlModifier, "quit"},
        {Qt::Key_Y, Qt::ControlModifier, "open history"},
        {Qt::Key_Comma, Qt::ControlModifier, "open settings"},
        {Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, "toggle"},
    };
    for (const auto &c : cases) {
        commands.asked.clear();
        QTest::keyClick(notice, c.key, c.modifiers);
        EXPECT_EQ(commands.asked, QStringList{QString::fromLatin1(c.asked)}) << c.asked;
    }
    QTest::keyClick(notice, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(commands.visible) << "Ctrl+Alt+S shows the subtitles";
    EXPECT_EQ(feed.prompt->noticeWindow(), notice) << "none of them closes the notice";
}

namespace {

// The program's own windows as the router opens them over the application model (the local auth
// service and backend), with the update prompt wired as the program wires it.
class UpdateNoticePlace : public AppModelTest
{
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        daloro::prepareEngine(engine, appearance);
        permissions = &setupPermissions;
    }
    void TearDown() override
    {
        feed.stop();
        router.reset();
        closeModel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppModelTest::TearDown();
    }
    void launch()
    {
        openModel();
        router = std::make_unique<WindowRouter>(*model, engine);
        router->start();
        feed.start(engine, router->keys());
    }
    bool inFront(QWindow &window)
    {
        return waitUntil([&] {
            return window.isExposed() && !window.frameMargins().isNull() &&
                   x.activeWindow() == xcb_window_t(window.winId());
        });
    }
    // An automatic check's notice, up and framed, while `typing` has the keyboard in `window`: it
    // stands on the screen, clear of the window, and the field keeps the keys. A picture of the
    // screen with both.
    void noticeClearOf(QQuickWindow &window, const char *typing, const QString &shot)
    {
        QQuickItem *field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto found = items(window, QString::fromLatin1(typing));
            field = found.isEmpty() ? nullptr : found.first();
            return field && field->hasActiveFocus();
        })) << typing;
        feed.prompt->checkAutomatically();
        ASSERT_TRUE(feed.noticeUp());
        QQuickWindow &notice = *feed.prompt->noticeWindow();
        const QRect placed = notice.frameGeometry();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_FALSE(placed.intersects(window.frameGeometry()))
            << "notice at " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
            << placed.height() << ", window at " << window.frameGeometry().x() << ","
            << window.frameGeometry().y() << " " << window.frameGeometry().width() << "x"
            << window.frameGeometry().height();
        EXPECT_TRUE(x.above(notice, window));
        EXPECT_TRUE(field->hasActiveFocus());
        EXPECT_TRUE(drawn(shootScreen(notice, shot)));
        QPointer<QQuickWindow> gone(&notice);
        feed.prompt->notice()->answer(Answer::Close);
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
    }

    X11 x;
    MesaDrawing drawing;
    Appearance appearance{nullptr};
    QQmlEngine engine;
    std::unique_ptr<WindowRouter> router;
    NewerVersionPrompt feed;
    // What the first-run setup's sound step reads.
    FakePermissions setupPermissions;
};

} // namespace

// A newer version found while the person types their e-mail address in the sign-in window, then
// their name in the first-run setup over the transcript window: the notice opens clear of the
// window each time. Pictures of the screen, light and dark.
TEST_F(UpdateNoticePlace, ItOpensClearOfTheWindowBeingTypedIn)
{
    DALORO_REQUIRE_X11();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(suffix.toStdString());
        appearance.force(look);
        launch();
        QQuickWindow *signInWindow = router->signInWindow();
        ASSERT_TRUE(signInWindow);
        ASSERT_TRUE(inFront(*signInWindow));
        item(*signInWindow, QStringLiteral("emailField"))->forceActiveFocus();
        noticeClearOf(*signInWindow, "emailField", QStringLiteral("update-notice-over-sign-in-") + suffix);

        model->settings().setCompletedSetup(0);
        signIn(kAnn);
        ASSERT_TRUE(waitUntil([&] { return router->transcriptWindow() != nullptr; }));
        QQuickWindow *transcript = router->transcriptWindow();
        ASSERT_TRUE(inFront(*transcript));
        noticeClearOf(*transcript, "nameField", QStringLiteral("update-notice-over-transcript-") + suffix);
        feed.stop();
        router.reset();
        model->auth().signOutLocally();
    }
}

} // namespace daloro::test