// The emulators' request scripts: which requests a script catches, and the two ways of holding
// something back (the request itself, or only its reply).
#include "common/ScriptedReplies.h"
#include "support/Wait.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>

using daloro::emu::Behaviour;
using daloro::emu::HttpRequest;
using daloro::emu::HttpServer;
using daloro::emu::RequestScripts;
using daloro::emu::ScriptedReplies;
using daloro::test::waitUntil;

namespace {

TEST(EmulatorRequestScripts, MatchByPathSuffixInTheOrderAddedForTheirNumberOfTimes)
{
    RequestScripts scripts;
    scripts.add(QStringLiteral("/token"), Behaviour::respond(500, "first"), 2);
    scripts.add(QString(), Behaviour::silence()); // any path, once
    scripts.add(QStringLiteral("/never"), Behaviour::hold(), 0);

    struct Step
    {
        const char *path;
        std::optional<Behaviour::Kind> kind;
    };
    const Step steps[] = {
        {"/auth/v1/token", Behaviour::Kind::respond},
        {"/auth/v1/user", Behaviour::Kind::silence}, // the empty suffix catches what the first misses
        {"/token", Behaviour::Kind::respond},        // the first script's second and last time
        {"/token", std::nullopt},
        {"/never", std::nullopt}, // a script for no times is none
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.path);
        const auto taken = scripts.take(QString::fromLatin1(step.path));
        ASSERT_EQ(taken.has_value(), step.kind.has_value());
        if (taken) {
            EXPECT_EQ(taken->kind, *step.kind);
        }
    }
    EXPECT_TRUE(scripts.isEmpty());
}

TEST(EmulatorScriptedReplies, HoldKeepsTheRequestWhileHoldReplyServesItAndKeepsOnlyTheReply)
{
    // The emulated state: each request handled bumps it and is answered with its new value.
    int state = 0;
    ScriptedReplies scripts([&](const HttpRequest &, const HttpServer::Responder &respond) {
        ++state;
        respond({200, {}, QByteArray::number(state)});
    });
    HttpServer server([&](const HttpRequest &request, const HttpServer::Responder &respond) {
        scripts.serve(request, respond);
    });
    ASSERT_TRUE(server.listen());
    scripts.script(QStringLiteral("/held-request"), Behaviour::hold());
    scripts.script(QStringLiteral("/held-reply"), Behaviour::holdReply());

    QTcpSocket heldRequest;
    QTcpSocket heldReply;
    for (auto *socket : {&heldRequest, &heldReply})
        socket->connectToHost(QHostAddress::LocalHost, server.port());
    heldRequest.write("GET /held-request HTTP/1.1\r\nConnection: close\r\n\r\n");
    heldReply.write("GET /held-reply HTTP/1.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return scripts.heldCount() == 2; }));
    EXPECT_EQ(state, 1) << "only the held reply's request has been handled";

    state = 10; // the emulator changes meanwhile
    EXPECT_EQ(scripts.releaseHeld(), 2);
    EXPECT_EQ(scripts.heldCount(), 0);
    // Each reply closes its connection: what arrived before the close is all of it.
    QByteArray gotRequest;
    QByteArray gotReply;
    ASSERT_TRUE(waitUntil([&] {
        gotRequest += heldRequest.readAll();
        gotReply += heldReply.readAll();
        return heldRequest.state() == QAbstractSocket::UnconnectedState &&
               heldReply.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(gotRequest.endsWith("\r\n\r\n11")) << "handled on release, as the emulator stands then";
    EXPECT_TRUE(gotReply.endsWith("\r\n\r\n1")) << "the reply made on arrival, unchanged";
}

} // namespace
