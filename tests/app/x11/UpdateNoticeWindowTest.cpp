// The update notice's window on the virtual X server with its window manager: each outcome in both
// looks, sized to its text; and who has the keyboard when it comes: an automatic check's notice, or
// one that comes while a field is being typed in, leaves the keys where they go.
#include "app/AppWindowCommands.h"
#include "app/Updater.h"
#include "auth/HttpNetwork.h"
#include "ui/UpdateNotice.h"
#include "ui/ViewTestSupport.h"
#include "ui/x11/Shots.h"
#include "ui/x11/X11Support.h"

#include "common/HttpServer.h"

#include <QSignalSpy>
#include <QTest>

#include <string_view>

namespace daloro::test {
namespace {

using Outcome = UpdateNotice::Outcome;
using Answer = UpdateNotice::Answer;

class UpdateNoticeWindow : public ::testing::Test
{
protected:
    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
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

} // namespace daloro::test
