// The update notice's window on the virtual X server with its window manager: each outcome in both
// looks, sized to its text; who has the keyboard when it comes: an automatic check's notice, or
// one that comes while a field is being typed in, leaves the keys where they go; an ordinary window
// of the program: in front when it comes, behind a window of the program the person clicks, never
// over the program's menus, lists and tooltips, brought back by "Check for Updates…", and getting no
// keys when a window closes; it answers the program's keys; and it stands where it hides nothing of
// the window in use, placed again when another window comes into use under it.
#include "app/AppModelTestSupport.h"
#include "app/AppWindowCommands.h"
#include "app/OverlaySubtitles.h"
#include "app/Updater.h"
#include "app/WindowRouter.h"
#include "core/SettingsFileFormat.h"
#include "net/HttpNetwork.h"
#include "ui/ControlsTestSupport.h"
#include "ui/ProgramKeys.h"
#include "ui/UiEngine.h"
#include "ui/UpdateNotice.h"
#include "ui/ViewTestSupport.h"
#include "ui/x11/KeyboardWalk.h"
#include "ui/x11/Shots.h"
#include "ui/x11/X11Support.h"

#include "common/HttpServer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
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
    // The notice up, framed by the window manager, fitted to its text and placed for that size
    // (its frame standing still); none when it did not come.
    QQuickWindow *noticeUp()
    {
        const bool up = waitUntil([&] {
            return prompt->noticeWindow() && prompt->noticeWindow()->isExposed() &&
                   !prompt->noticeWindow()->frameMargins().isNull();
        });
        if (!up)
            return nullptr;
        QQuickWindow *notice = prompt->noticeWindow();
        QRect last;
        int still = 0;
        const bool settled = waitUntil([&] {
            const QRect now = notice->frameGeometry();
            still = now == std::exchange(last, now) ? still + 1 : 0;
            return notice->width() == notice->property("fitWidth").toInt() &&
                   notice->height() == notice->property("fitHeight").toInt() && still >= 5;
        });
        EXPECT_TRUE(settled) << "the notice comes to rest";
        return notice;
    }

    std::unique_ptr<UpdatePrompt> prompt;
    // The feed's reads so far.
    int reads = 0;

private:
    emu::HttpServer m_server{[this](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
        ++reads;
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
    // A window of the program filling the screen (maximised), with the keyboard, from `qml`.
    WindowPtr fillingTheScreen(const QByteArray &qml)
    {
        WindowPtr window = views.host(qml, {});
        EXPECT_TRUE(window);
        if (!window)
            return window;
        window->showMaximized();
        window->requestActivate();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(waitUntil([&] {
            return inFront(*window) && !window->frameMargins().isNull() &&
                   window->frameGeometry().size() == screen.size();
        })) << "maximised";
        return window;
    }
    QQuickWindow *noticeUp() { return feed.noticeUp(); }
    // The notice asked for by hand while no field is typed in: up, with the keys.
    QQuickWindow *askedFor()
    {
        feed.prompt->check();
        QQuickWindow *notice = noticeUp();
        EXPECT_TRUE(notice && inFront(*notice)) << "asked for, it has the keys";
        return notice;
    }
    // Closes the notice up now.
    void closeNotice()
    {
        QPointer<QQuickWindow> gone = feed.prompt->noticeWindow();
        feed.prompt->notice()->answer(Answer::Close);
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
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

// The notice comes in front of the program's windows, and when a window closes the keyboard goes
// back to a window of the program, never to the notice: not for an automatic check's notice that
// came while another window was in use (the window manager keeps the notice next in line for the
// keys), nor for one asked for, which had the keys, once the person has gone to another window. A
// click on the notice gives it the keyboard (Escape closes it).
TEST_F(UpdateNoticeWindow, ItComesInFrontAndGetsNoKeysWhenAWindowCloses)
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
        // In front of the program's windows as it comes.
        EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main); }));
        if (way == Way::byItselfOverAnother) {
            EXPECT_TRUE(x.above(*notice, *other));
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

        // The window in use closes.
        other->close();
        other.reset();
        EXPECT_TRUE(keepsNoKeys(*notice));
        EXPECT_TRUE(inFront(*main));

        // A click on it: the keys follow, and Escape closes it.
        ASSERT_TRUE(clickAt(notice->frameGeometry().topLeft() +
                            QPoint(notice->frameGeometry().width() / 2, notice->frameMargins().top() + 12)));
        ASSERT_TRUE(inFront(*notice));
        QTest::keyClick(notice, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
        ASSERT_TRUE(inFront(*main));
    }
}

// Over a window filling the screen, where nothing beside it is free, the notice comes in front,
// clear of the field being typed in. A click on the window brings the window in front of it, and
// the notice stays where it was when another window comes into use; "Check for Updates…" brings it
// back in front, without the keys while the person types and without reading the feed again.
TEST_F(UpdateNoticeWindow, AWindowClickedComesInFrontOfItAndCheckForUpdatesBringsItBack)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    WindowPtr main = fillingTheScreen(R"qml(
        import QtQuick
        import QtQuick.Controls.Basic
        Window {
            TextField { objectName: "field"; x: 20; y: 20; width: 300; focus: true }
        })qml");
    ASSERT_TRUE(main);
    QQuickItem *field = item(*main, QStringLiteral("field"));
    ASSERT_TRUE(field && field->hasActiveFocus());

    feed.prompt->checkAutomatically();
    QQuickWindow *notice = noticeUp();
    ASSERT_TRUE(notice);
    const QRect placed = notice->frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(placed));
    EXPECT_FALSE(
        placed.intersects(QRect(field->mapToGlobal(QPointF(0, 0)).toPoint(), field->size().toSize())))
        << "clear of the field in use";
    EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main); })) << "in front as it comes";
    EXPECT_TRUE(keepsNoKeys(*notice));
    EXPECT_EQ(feed.reads, 1);

    // A click on the window, beside the notice: the window comes in front of it.
    const QPoint beside = placed.left() > main->frameGeometry().center().x()
                              ? QPoint(placed.left() - 200, placed.center().y())
                              : QPoint(placed.right() + 200, placed.center().y());
    ASSERT_TRUE(clickAt(beside));
    EXPECT_TRUE(waitUntil([&] { return x.above(*main, *notice); })) << "the clicked window in front";
    EXPECT_TRUE(drawn(shootScreen(*main, QStringLiteral("update-notice-behind-a-clicked-window"))));
    EXPECT_TRUE(keepsNoKeys(*notice));
    // Another window comes into use and goes: the notice, sent behind, stays where it was.
    {
        WindowPtr other = programWindow(QSize(420, 300));
        ASSERT_TRUE(other);
        ASSERT_TRUE(inFront(*other));
        other->close();
    }
    ASSERT_TRUE(inFront(*main));
    EXPECT_EQ(notice->frameGeometry(), placed);

    // "Check for Updates…" while the person types: the notice back in front, the keys in the field,
    // the feed not read again.
    field->forceActiveFocus();
    feed.prompt->check();
    EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main); })) << "back in front";
    EXPECT_TRUE(keepsNoKeys(*notice));
    EXPECT_TRUE(field->hasActiveFocus());
    QCoreApplication::processEvents();
    EXPECT_EQ(feed.reads, 1) << "no second check";
    EXPECT_EQ(feed.prompt->noticeWindow(), notice);
    EXPECT_TRUE(drawn(shootScreen(*notice, QStringLiteral("update-notice-brought-back"))));
    closeNotice();
}

// The program's menus, drop-down lists and tooltips are drawn inside their window: a notice in front
// of it would cover them. Each one that opens where the notice stands, by the keyboard or under the
// pointer, has the notice go behind its window.
TEST_F(UpdateNoticeWindow, ItIsNeverOverTheProgramsMenusListsAndTooltips)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    WindowPtr main = fillingTheScreen(R"qml(
        import QtQuick
        import QtQuick.Controls.Basic
        Window {
            id: window
            ComboBox {
                objectName: "list"
                width: 220
                model: ["Japanese", "English", "Chinese", "Korean", "Spanish", "French", "German"]
            }
            Button {
                objectName: "tipped"
                text: "Subtitles"
                ToolTip.visible: hovered
                ToolTip.delay: 0
                ToolTip.text: "Show or hide the floating subtitles (Ctrl+Alt+S)"
            }
            Menu {
                id: menu
                objectName: "menu"
                MenuItem { text: "Export as Markdown…" }
                MenuItem { text: "Export as Plain Text…" }
                MenuItem { text: "Meeting History" }
            }
            Shortcut { sequence: "Ctrl+M"; onActivated: menu.popup(window.menuAt.x, window.menuAt.y) }
            property point menuAt
        })qml");
    ASSERT_TRUE(main);
    QQuickItem *list = item(*main, QStringLiteral("list"));
    QQuickItem *tipped = item(*main, QStringLiteral("tipped"));
    QObject *menu = main->findChild<QObject *>(QStringLiteral("menu"));
    ASSERT_TRUE(list && tipped && menu);

    const struct
    {
        const char *name;
        // Opens the popup where the notice stands (`at`: the notice in the window's coordinates).
        std::function<void(const QRect &at)> open;
        std::function<void()> close;
        // The picture of the screen with it open.
        const char *shot;
    } cases[] = {
        {"a drop-down list opened with the keyboard",
         [&](const QRect &at) {
             list->setPosition(at.topLeft() + QPointF(20, 20));
             list->forceActiveFocus();
             QTest::keyClick(main.get(), Qt::Key_Space);
         },
         [&] { QTest::keyClick(main.get(), Qt::Key_Escape); }, "update-notice-behind-a-list"},
        {"a menu opened by its key",
         [&](const QRect &at) {
             main->setProperty("menuAt", QPointF(at.center()));
             QTest::keyClick(main.get(), Qt::Key_M, Qt::ControlModifier);
         },
         [&] { QMetaObject::invokeMethod(menu, "close"); }, "update-notice-behind-a-menu"},
        {"a tooltip under the pointer",
         [&](const QRect &at) {
             tipped->setPosition(QPointF(at.center().x() - tipped->width() / 2, at.bottom() + 6));
             EXPECT_TRUE(pointerTo(
                 tipped->mapToGlobal(QPointF(tipped->width() / 2, tipped->height() / 2)).toPoint()));
         },
         [&] { EXPECT_TRUE(pointerTo(QPoint(5, 600))); }, "update-notice-behind-a-tooltip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        feed.prompt->checkAutomatically();
        QQuickWindow *notice = noticeUp();
        ASSERT_TRUE(notice);
        ASSERT_TRUE(waitUntil([&] { return x.above(*notice, *main); })) << "in front as it comes";
        c.open(notice->frameGeometry().translated(-main->position()));
        EXPECT_TRUE(waitUntil([&] { return x.above(*main, *notice); })) << "behind what opened";
        EXPECT_TRUE(drawn(shootScreen(*main, QString::fromLatin1(c.shot))));
        c.close();
        closeNotice();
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

// An ordinary window of the program: turned to another program, whose window lies over the
// notice's place, the person sees that window whole, and back in the program they find the notice
// where they left it, behind that window. A notice that comes while another program is in use does
// not come over it either: it comes in front of the program's windows once the person is back.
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

        // Back in the program, without the keys: a notice that came meanwhile comes in front of
        // the program's windows; one the person had seen stays behind the other program's window.
        main->requestActivate();
        ASSERT_TRUE(inFront(*main));
        if (cameWhileAway) {
            EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main) && !otherAbove(*other, *notice); }));
        } else {
            EXPECT_TRUE(otherAbove(*other, *notice));
        }
        EXPECT_TRUE(keepsNoKeys(*notice));

        feed.prompt->notice()->answer(Answer::Close);
        EXPECT_TRUE(waitUntil([&] { return !gone; }));
        other.reset();
        ASSERT_TRUE(inFront(*main));
    }
}

// An untouched notice stands clear of the window in use; that window moved under it, or grown over
// it, the notice moves clear again. Touched (clicked), it stays where it is.
TEST_F(UpdateNoticeWindow, ItMakesWayForTheWindowInUseMovedOrGrownUnderIt)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    WindowPtr main = programWindow(QSize(600, 400));
    ASSERT_TRUE(main);
    ASSERT_TRUE(inFront(*main));
    feed.prompt->checkAutomatically();
    QQuickWindow *notice = noticeUp();
    ASSERT_TRUE(notice);
    ASSERT_FALSE(notice->frameGeometry().intersects(main->frameGeometry()));

    const auto clear = [&] {
        return waitUntil([&] { return !notice->frameGeometry().intersects(main->frameGeometry()); });
    };
    // Moved so that its top left corner stands in the notice.
    main->setPosition(notice->frameGeometry().center());
    EXPECT_TRUE(clear()) << "moved under it";
    // Grown over it.
    const QRect placed = notice->frameGeometry();
    main->setGeometry(QRect(main->geometry().topLeft(), QSize(900, 560)).united(placed));
    EXPECT_TRUE(clear()) << "grown over it";

    // Clicked, it is the person's: the window moved under it leaves it where it is.
    ASSERT_TRUE(clickAt(notice->frameGeometry().topLeft() +
                        QPoint(notice->frameGeometry().width() / 2, notice->frameMargins().top() + 12)));
    ASSERT_TRUE(inFront(*notice));
    const QRect touched = notice->frameGeometry();
    main->setPosition(touched.center());
    ASSERT_TRUE(waitUntil([&] { return main->frameGeometry().intersects(touched); }));
    EXPECT_FALSE(
        waitUntil([&] { return notice->frameGeometry() != touched; }, std::chrono::milliseconds(500)));
    closeNotice();
}

// While the notice has the keyboard, the program's keys work there as in its other windows: Ctrl+Q
// quits, Ctrl+Y and Ctrl+, open the history and the settings, Ctrl+Alt+T, S and C listen, show the
// subtitles and catch up.
TEST_F(UpdateNoticeWindow, TheProgramsKeysWorkWhileItHasTheKeyboard)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    QQuickWindow *notice = askedFor();
    ASSERT_TRUE(notice);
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

// Asked for, the notice has the keyboard: Tab goes from "Later" to "Open Download Page" and round,
// each ringed; Space presses the one that has the keyboard.
TEST_F(UpdateNoticeWindow, ItsAnswersAreReachedWithTab)
{
    DALORO_REQUIRE_X11();
    makePrompt();
    QQuickWindow *notice = askedFor();
    ASSERT_TRUE(notice);
    expectWalk(*notice, "updateLater, updateMain");
    expectWalk(*notice, "updateMain, updateLater", false);
    ASSERT_TRUE(tabTo(*notice, QStringLiteral("updateLater")));
    QPointer<QQuickWindow> gone(notice);
    QTest::keyClick(notice, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !gone; })) << "Later closes it";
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
        // The subtitles at their first place, as at a first start: the main window opens above them,
        // at the top of the screen.
        frames = std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")),
                                             daloro::SettingsFileFormat::format());
        makeSubtitles = OverlaySubtitles::factory(engine, *frames, WindowSystem{});
    }
    void TearDown() override
    {
        feed.stop();
        router.reset();
        closeModel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppModelTest::TearDown();
    }
    // The program's windows, with "Check for Updates…" in the main window's Help menu asking the
    // prompt.
    void launch()
    {
        openModel();
        AppWindowCommands::Links links;
        links.checkForUpdates = [this] { feed.prompt->check(); };
        links.checksForUpdates = true;
        router = std::make_unique<WindowRouter>(*model, engine, std::move(links));
        router->start();
        feed.start(engine, router->keys());
    }
    // Signed in with the setup done, the main window at its default place, in front.
    QQuickWindow *mainWindowUp()
    {
        launch();
        if (!model->auth().state().isSignedIn())
            signIn(kAnn);
        model->settings().setCompletedSetup(2);
        model->settings().setRecognizeVoices(false);
        QQuickWindow *main = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (main = router->transcriptWindow()) != nullptr; }));
        if (!main)
            return nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return !main->property("view").value<TranscriptViewModel *>()->setupSheet()->shown(); }));
        main->requestActivate();
        return inFront(*main) ? main : nullptr;
    }
    // Clicks the main window's menu `menu`, then its item `entry`, as a person does.
    void pick(QQuickWindow &main, const QString &menu, const QString &entry)
    {
        for (const auto &[className, text] :
             {std::pair{"QQuickMenuBarItem", menu}, std::pair{"QQuickMenuItem", entry}}) {
            QQuickItem *found = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (found = shownControl(main, className, text)) != nullptr; }))
                << text.toStdString();
            QTest::mouseClick(&main, Qt::LeftButton, Qt::NoModifier,
                              found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
        }
    }
    // Where the notice must not be: off the screen, or over a part the main window keeps clear (its
    // menus, toolbar, banner, tabs and filter bar).
    void expectClearOfControls(const QQuickWindow &notice, QQuickWindow &main)
    {
        const QRect placed = notice.frameGeometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(placed))
            << placed.x() << "," << placed.y();
        const QQmlListReference parts(&main, "keepClear");
        ASSERT_GE(parts.count(), 3);
        for (qsizetype i = 0; i < parts.count(); ++i) {
            const auto *part = qobject_cast<const QQuickItem *>(parts.at(i));
            if (part && part->isVisible() && part->height() > 0) {
                EXPECT_FALSE(placed.intersects(onScreen(*part))) << part->objectName().toStdString();
            }
        }
    }
    // Nor, while listening, under the subtitle panel.
    void expectClearOfPanelAndControls(const QQuickWindow &notice, QQuickWindow &main)
    {
        expectClearOfControls(notice, main);
        const QRect placed = notice.frameGeometry();
        QWindow *panel = model->subtitles().panelWindow();
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_FALSE(placed.intersects(panel->frameGeometry()))
            << "notice at " << placed.x() << "," << placed.y() << ", panel at " << panel->frameGeometry().x()
            << "," << panel->frameGeometry().y();
    }
    // The notice at rest where it now stands (moved by the window manager, fitted to its size).
    static bool atRest(const QQuickWindow &notice)
    {
        QRect last;
        int still = 0;
        return waitUntil([&] {
            const QRect now = notice.frameGeometry();
            still = now == std::exchange(last, now) ? still + 1 : 0;
            return still >= 5;
        });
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

    // The shown control of this class with this text in the window, its popups included.
    static QQuickItem *shownControl(QQuickWindow &window, const char *className, const QString &wanted)
    {
        QList<QQuickItem *> stack{window.contentItem()};
        while (!stack.isEmpty()) {
            QQuickItem *next = stack.takeLast();
            if (next->inherits(className) && next->isVisible() && next->height() > 0 &&
                next->property("text").toString() == wanted)
                return next;
            stack.append(next->childItems());
        }
        return nullptr;
    }
    // The item's rectangle on the screen.
    static QRect onScreen(const QQuickItem &item)
    {
        return QRectF(item.mapToGlobal(QPointF(0, 0)), item.mapToGlobal(QPointF(item.width(), item.height())))
            .toAlignedRect();
    }
    // The shown text of the window (its popups included) that reads `wanted`; none while none does.
    static QQuickItem *shownText(QQuickWindow &window, const QString &wanted)
    {
        QList<QQuickItem *> stack{window.contentItem()};
        while (!stack.isEmpty()) {
            QQuickItem *next = stack.takeLast();
            if (next->inherits("QQuickText") && next->isVisible() && next->height() > 0 &&
                next->property("text").toString() == wanted)
                return next;
            stack.append(next->childItems());
        }
        return nullptr;
    }
    QString lookName(ThemeColor::Appearance look)
    {
        return look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    }

    // The item's rectangle on the screen once it stands still (a step of the setup slides in).
    QRect settled(const QQuickItem &item)
    {
        QRect last;
        EXPECT_TRUE(waitUntil([&] {
            const QRect now = onScreen(item);
            return std::exchange(last, now) == now;
        }));
        return last;
    }

    X11 x;
    MesaDrawing drawing;
    Appearance appearance{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QSettings> frames;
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

// A newer version found while the person types their e-mail address in the sign-in window: the
// notice comes clear of it. Signed in, the main window opens at the top of the screen where the
// notice stood: the notice, untouched, moves clear of it and comes in front, and the first-run
// setup's lists open in sight, their choices taken at a click. Pictures of the screen, light and
// dark.
TEST_F(UpdateNoticePlace, ItMovesClearOfTheMainWindowOpeningAndTheSetupsListsStayInSight)
{
    DALORO_REQUIRE_X11();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix = lookName(look);
        SCOPED_TRACE(suffix.toStdString());
        appearance.force(look);
        launch();
        model->settings().setSourceLanguage(MeetingLanguage::english);
        QQuickWindow *signInWindow = router->signInWindow();
        ASSERT_TRUE(signInWindow);
        ASSERT_TRUE(inFront(*signInWindow));
        QQuickItem *email = item(*signInWindow, QStringLiteral("emailField"));
        email->forceActiveFocus();
        feed.prompt->checkAutomatically();
        QQuickWindow *notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        EXPECT_FALSE(notice->frameGeometry().intersects(signInWindow->frameGeometry()));
        EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *signInWindow); }));
        EXPECT_TRUE(email->hasActiveFocus());
        EXPECT_TRUE(
            drawn(shootScreen(*notice, QStringLiteral("update-notice-over-sign-in-before-main-") + suffix)));

        model->settings().setCompletedSetup(0);
        signIn(kAnn);
        ASSERT_TRUE(waitUntil([&] { return router->transcriptWindow() != nullptr; }));
        QQuickWindow *transcript = router->transcriptWindow();
        ASSERT_TRUE(inFront(*transcript));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(waitUntil([&] {
            return !notice->frameGeometry().intersects(transcript->frameGeometry()) &&
                   screen.contains(notice->frameGeometry());
        })) << "notice at "
            << notice->frameGeometry().x() << "," << notice->frameGeometry().y() << ", window "
            << transcript->frameGeometry().width() << "x" << transcript->frameGeometry().height();
        EXPECT_TRUE(drawn(shootScreen(*notice, QStringLiteral("update-notice-main-window-opens-") + suffix)));

        // The setup's lists open where nothing of the notice lies over them, and a click on a choice
        // takes it.
        auto *view = transcript->property("view").value<TranscriptViewModel *>();
        ASSERT_TRUE(waitUntil([&] { return view->setupSheet()->setup() != nullptr; }));
        SetupModel &setup = *view->setupSheet()->setup();
        setup.editName(QStringLiteral("Ann Lee"));
        setup.advance();
        ASSERT_EQ(setup.step(), SetupModel::Step::Use);
        QQuickItem *region = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (region = item(*transcript, QStringLiteral("regionMenu"))) != nullptr; }));
        ASSERT_TRUE(clickAt(settled(*region).center()));
        ASSERT_TRUE(waitUntil(
            [&] { return region->property("popup").value<QObject *>()->property("opened").toBool(); }));
        EXPECT_TRUE(x.above(*transcript, *notice) ||
                    !notice->frameGeometry().intersects(transcript->frameGeometry()));
        EXPECT_TRUE(
            drawn(shootScreen(*transcript, QStringLiteral("update-notice-setup-region-list-") + suffix)));
        QTest::keyClick(transcript, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil(
            [&] { return !region->property("popup").value<QObject *>()->property("visible").toBool(); }));

        setup.setUseCase(QStringLiteral("work"));
        setup.advance();
        ASSERT_TRUE(waitUntil([&] { return setup.step() == SetupModel::Step::Languages; }));
        QQuickItem *spoken = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (spoken = item(*transcript, QStringLiteral("sourceLanguageMenu"))) != nullptr; }));
        ASSERT_TRUE(clickAt(settled(*spoken).center()));
        QQuickItem *chinese = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (chinese = shownText(*transcript, QStringLiteral("Chinese"))) != nullptr; }));
        EXPECT_TRUE(
            drawn(shootScreen(*transcript, QStringLiteral("update-notice-setup-language-list-") + suffix)));
        ASSERT_TRUE(clickAt(settled(*chinese).center()));
        EXPECT_TRUE(waitUntil([&] { return model->settings().sourceLanguage() == MeetingLanguage::chinese; }))
            << "the choice under the notice's old place is taken";
        EXPECT_EQ(feed.prompt->noticeWindow(), notice) << "the notice is still up";

        feed.stop();
        router.reset();
        model->auth().signOutLocally();
        closeModel();
    }
}

// "Check for Updates…" with the main window at its default size (1320 × 720 on a 1920 × 1080
// screen, at the top): the notice goes below the window, hiding nothing of it. With the window
// filling the screen it stands over the window, but never over its menus, its toolbar ("Export")
// or the banner's buttons; a click on the window brings the window in front of it. Pictures of the
// screen, light and dark.
TEST_F(UpdateNoticePlace, ACheckByHandHidesNothingOfTheMainWindowOrNoneOfItsControls)
{
    DALORO_REQUIRE_X11();
    saveProfile();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix = lookName(look);
        SCOPED_TRACE(suffix.toStdString());
        appearance.force(look);
        QQuickWindow *up = mainWindowUp();
        ASSERT_TRUE(up);
        QQuickWindow &main = *up;
        // A banner with a button: the last start failed.
        model->session().setNotice(SessionNotice{
            QStringLiteral("The speech service did not answer. Check your connection and start again."),
            SessionNotice::Kind::problem});
        main.requestActivate();
        ASSERT_TRUE(inFront(main));
        ASSERT_EQ(main.width(), 1320);

        feed.prompt->check();
        QQuickWindow *notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        ASSERT_TRUE(inFront(*notice)) << "asked for: it has the keys";
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(notice->frameGeometry()));
        EXPECT_FALSE(notice->frameGeometry().intersects(main.frameGeometry()));
        EXPECT_GT(notice->frameGeometry().top(), main.frameGeometry().bottom()) << "below the window";
        EXPECT_TRUE(drawn(shootScreen(*notice, QStringLiteral("update-notice-check-by-hand-") + suffix)));
        feed.prompt->notice()->answer(Answer::Close);
        ASSERT_TRUE(waitUntil([&] { return feed.prompt->noticeWindow() == nullptr; }));

        // The window filling the screen: over it, clear of its controls.
        main.showMaximized();
        main.requestActivate();
        ASSERT_TRUE(waitUntil([&] { return inFront(main) && main.frameGeometry().size() == screen.size(); }));
        feed.prompt->check();
        notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        ASSERT_TRUE(inFront(*notice));
        const QRect placed = notice->frameGeometry();
        EXPECT_TRUE(screen.contains(placed));
        for (const char *name : {"menuBar", "toolbarSlot", "meetingMenuButton", "bannerText", "bannerAction",
                                 "bannerDismiss", "searchField"}) {
            const auto found = items(main, QString::fromLatin1(name));
            ASSERT_FALSE(found.isEmpty()) << name;
            for (const QQuickItem *part : found)
                EXPECT_FALSE(placed.intersects(onScreen(*part))) << name;
        }
        EXPECT_TRUE(drawn(shootScreen(
            *notice, QStringLiteral("update-notice-check-by-hand-filling-the-screen-") + suffix)));

        // A click on the window, on its transcript beside the notice: the window comes in front.
        const QPoint beside = placed.left() > screen.center().x()
                                  ? QPoint(placed.left() - 150, placed.bottom() + 60)
                                  : QPoint(placed.right() + 150, placed.bottom() + 60);
        ASSERT_TRUE(clickAt(beside));
        EXPECT_TRUE(waitUntil([&] { return x.above(main, *notice); }));
        EXPECT_TRUE(
            drawn(shootScreen(main, QStringLiteral("update-notice-click-on-the-main-window-") + suffix)));

        feed.stop();
        router.reset();
        closeModel();
    }
}

// With the main window and the subtitle panel at their default places (the panel at the bottom of
// the screen, kept above every window), the screen has room clear of both. A notice that came while
// nothing was listened to, below the main window, moves out from under the panel when Start shows
// it; "Check for Updates…" from the Help menu while listening opens clear of the panel and of the
// main window's controls. Pictures of the screen, light and dark.
TEST_F(UpdateNoticePlace, WhileListeningItStandsClearOfThePanel)
{
    DALORO_REQUIRE_X11();
    saveProfile();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix = lookName(look);
        SCOPED_TRACE(suffix.toStdString());
        appearance.force(look);
        QQuickWindow *main = mainWindowUp();
        ASSERT_TRUE(main);

        feed.prompt->checkAutomatically();
        QQuickWindow *notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        const QRect before = notice->frameGeometry();
        EXPECT_GT(before.top(), main->frameGeometry().bottom()) << "below the main window";
        startListening();
        ASSERT_TRUE(waitUntil([&] {
            QWindow *panel = model->subtitles().panelWindow();
            return panel && panel->isExposed();
        }));
        EXPECT_TRUE(waitUntil([&] {
            return !notice->frameGeometry().intersects(model->subtitles().panelWindow()->frameGeometry());
        })) << "moved from under the panel";
        ASSERT_TRUE(atRest(*notice));
        expectClearOfPanelAndControls(*notice, *main);
        EXPECT_FALSE(notice->frameGeometry().intersects(main->frameGeometry()));
        EXPECT_TRUE(x.above(*notice, *main));
        EXPECT_TRUE(drawn(
            shootScreen(*notice, QStringLiteral("update-notice-when-start-shows-the-panel-") + suffix)));
        feed.prompt->notice()->answer(Answer::Close);
        ASSERT_TRUE(waitUntil([&] { return feed.prompt->noticeWindow() == nullptr; }));

        main->requestActivate();
        ASSERT_TRUE(inFront(*main));
        pick(*main, QStringLiteral("Help"), QStringLiteral("Check for Updates…"));
        notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        expectClearOfPanelAndControls(*notice, *main);
        EXPECT_TRUE(
            drawn(shootScreen(*notice, QStringLiteral("update-notice-check-by-hand-listening-") + suffix)));
        feed.prompt->notice()->answer(Answer::Close);
        ASSERT_TRUE(waitUntil([&] { return feed.prompt->noticeWindow() == nullptr; }));

        // The main window filling the screen: nothing is clear of it, and the notice goes over it,
        // clear of its controls and of the panel.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        main->showMaximized();
        main->requestActivate();
        ASSERT_TRUE(
            waitUntil([&] { return inFront(*main) && main->frameGeometry().size() == screen.size(); }));
        pick(*main, QStringLiteral("Help"), QStringLiteral("Check for Updates…"));
        notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        expectClearOfPanelAndControls(*notice, *main);
        EXPECT_TRUE(drawn(shootScreen(
            *notice, QStringLiteral("update-notice-check-by-hand-listening-filling-the-screen-") + suffix)));

        stopListening();
        feed.stop();
        router.reset();
        closeModel();
    }
}

// An untouched notice makes way for the settings (Ctrl+,) and the history (Ctrl+Y) as each opens
// over the main window: clear of the window opened, and still clear of the main window's menus,
// toolbar, banner and bars, and of the subtitle panel. Before listening the notice stands below the
// main window, where either opens; while listening it stands clear of the panel already. Pictures
// of the screen.
TEST_F(UpdateNoticePlace, MakingWayForSettingsOrHistoryItKeepsClearOfTheMainWindowsControls)
{
    DALORO_REQUIRE_X11();
    saveProfile();
    QQuickWindow *main = mainWindowUp();
    ASSERT_TRUE(main);
    // A banner with a button under the toolbar.
    model->session().setNotice(SessionNotice{
        QStringLiteral("The speech service did not answer. Check your connection and start again."),
        SessionNotice::Kind::problem});

    const struct
    {
        const char *name;
        Qt::Key key;
        std::function<QQuickWindow *()> opened;
    } windows[] = {
        {"settings", Qt::Key_Comma, [&] { return router->settingsWindow(); }},
        {"history", Qt::Key_Y, [&] { return router->historyWindow(); }},
    };
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listening" : "before listening");
        if (listening)
            startListening();
        for (const auto &c : windows) {
            SCOPED_TRACE(c.name);
            main->requestActivate();
            ASSERT_TRUE(inFront(*main));
            feed.prompt->checkAutomatically();
            QQuickWindow *notice = feed.noticeUp();
            ASSERT_TRUE(notice);
            if (listening) {
                expectClearOfPanelAndControls(*notice, *main);
            } else {
                EXPECT_GT(notice->frameGeometry().top(), main->frameGeometry().bottom())
                    << "below the main window";
            }

            QTest::keyClick(main, c.key, Qt::ControlModifier);
            QQuickWindow *other = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (other = c.opened()) != nullptr; }));
            ASSERT_TRUE(inFront(*other));
            EXPECT_TRUE(waitUntil([&] {
                return !notice->frameGeometry().intersects(other->frameGeometry());
            })) << "clear of the "
                << c.name;
            ASSERT_TRUE(atRest(*notice));
            EXPECT_FALSE(notice->frameGeometry().intersects(other->frameGeometry()));
            if (listening)
                expectClearOfPanelAndControls(*notice, *main);
            else
                expectClearOfControls(*notice, *main);
            EXPECT_TRUE(
                drawn(shootScreen(*notice, QStringLiteral("update-notice-%1-opened%2")
                                               .arg(QLatin1String(c.name),
                                                    listening ? QStringLiteral("-listening") : QString()))));
            other->close();
            feed.prompt->notice()->answer(Answer::Close);
            ASSERT_TRUE(waitUntil([&] { return feed.prompt->noticeWindow() == nullptr; }));
        }
    }
    stopListening();
}

// "Check for Updates…" from the Help menu while no field is typed in: the notice comes below the
// main window and takes the keyboard, which is not the person turning to it. Listening starts and
// the subtitle panel comes up over it, or Ctrl+, opens the settings over it: it moves clear of
// either, keeping the keyboard. Clicked once, it is the person's: it stays where it is.
TEST_F(UpdateNoticePlace, ANoticeThatTookTheKeyboardMakesWayForThePanelAndTheSettings)
{
    DALORO_REQUIRE_X11();
    saveProfile();
    const auto panelUp = [&]() -> QWindow * {
        startListening();
        QWindow *panel = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            panel = model->subtitles().panelWindow();
            return panel && panel->isExposed();
        }));
        return panel;
    };
    const auto settingsUp = [&]() -> QWindow * {
        // The program's keys work while the notice has the keyboard: the shortcut goes to it.
        QTest::keyClick(feed.prompt->noticeWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow *settings = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (settings = router->settingsWindow()) != nullptr; }));
        EXPECT_TRUE(settings && inFront(*settings));
        return settings;
    };
    const struct
    {
        const char *name;
        // The notice clicked before the other window comes.
        bool clicked;
        // Brings the other window up over the notice, and gives it.
        std::function<QWindow *()> comes;
        // The other window takes no keyboard: the notice keeps it.
        bool keepsKeys;
    } cases[] = {
        {"panel", false, panelUp, true},
        {"settings", false, settingsUp, false},
        {"panel-after-a-click", true, panelUp, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickWindow *main = mainWindowUp();
        ASSERT_TRUE(main);
        pick(*main, QStringLiteral("Help"), QStringLiteral("Check for Updates…"));
        QQuickWindow *notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        ASSERT_TRUE(waitUntil([&] { return notice->isActive(); })) << "asked for, it takes the keyboard";
        EXPECT_GT(notice->frameGeometry().top(), main->frameGeometry().bottom()) << "below the main window";
        if (c.clicked) {
            // A spot of its own, clear of its buttons.
            QTest::mouseClick(notice, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
            ASSERT_TRUE(atRest(*notice));
        }
        const QRect before = notice->frameGeometry();

        QWindow *other = c.comes();
        ASSERT_TRUE(other);
        if (c.clicked) {
            ASSERT_TRUE(atRest(*notice));
            EXPECT_EQ(notice->frameGeometry(), before) << "clicked, it stays where it is";
        } else {
            EXPECT_TRUE(waitUntil([&] {
                return !notice->frameGeometry().intersects(other->frameGeometry());
            })) << "notice at "
                << notice->frameGeometry().x() << "," << notice->frameGeometry().y() << ", " << c.name
                << " at " << other->frameGeometry().x() << "," << other->frameGeometry().y();
            ASSERT_TRUE(atRest(*notice));
            EXPECT_FALSE(notice->frameGeometry().intersects(other->frameGeometry()));
            if (model->subtitles().isVisible())
                expectClearOfPanelAndControls(*notice, *main);
            else
                expectClearOfControls(*notice, *main);
            if (c.keepsKeys) {
                EXPECT_TRUE(notice->isActive()) << "it keeps the keyboard";
            }
            EXPECT_TRUE(drawn(shootScreen(
                *notice,
                QStringLiteral("update-notice-with-the-keys-clear-of-the-%1").arg(QLatin1String(c.name)))));
        }
        if (QQuickWindow *settings = router->settingsWindow())
            settings->close();
        feed.prompt->notice()->answer(Answer::Close);
        ASSERT_TRUE(waitUntil([&] { return feed.prompt->noticeWindow() == nullptr; }));
        stopListening();
        feed.stop();
        router.reset();
        closeModel();
    }
}

// The person types in a field of the main window with a notice up (it came by itself, without the
// keys): "Check for Updates…" from the Help menu brings the notice back in front and leaves the keys
// in the field, as a new check asked for the same way does. What they type goes on into the field,
// and Return there does not answer the notice.
TEST_F(UpdateNoticePlace, CheckForUpdatesFromTheMenuLeavesTheKeysInTheFieldBeingTypedIn)
{
    DALORO_REQUIRE_X11();
    saveProfile();
    QQuickWindow *main = mainWindowUp();
    ASSERT_TRUE(main);
    // A search field (of the meeting sidebar or the live meeting's filter bar).
    const auto fields = items(*main, QStringLiteral("searchField"));
    ASSERT_FALSE(fields.isEmpty());
    QQuickItem *field = fields.first();
    const auto typing = [&] { return main->isActive() && field->hasActiveFocus(); };
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil(typing));

    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "brought back" : "a new check");
        pick(*main, QStringLiteral("Help"), QStringLiteral("Check for Updates…"));
        QQuickWindow *notice = feed.noticeUp();
        ASSERT_TRUE(notice);
        EXPECT_TRUE(waitUntil([&] { return x.above(*notice, *main); })) << "in front";
        EXPECT_TRUE(waitUntil(typing)) << "the keys back in the field";
        EXPECT_FALSE(waitUntil([&] { return notice->isActive(); }, std::chrono::milliseconds(500)))
            << "the notice does not take the keys";
        // Typed on the X server's keyboard: the keys go where the window manager sends them.
        const QString typed = up ? QStringLiteral("g") : QStringLiteral("b");
        ASSERT_TRUE(xdotool({QStringLiteral("type"), typed}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        EXPECT_TRUE(waitUntil([&] { return field->property("text").toString().endsWith(typed); }));
        EXPECT_EQ(feed.prompt->noticeWindow(), notice) << "Return went to the field";
    }
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("bg"));
    EXPECT_EQ(feed.reads, 1) << "brought back, not checked again";
}

} // namespace daloro::test
