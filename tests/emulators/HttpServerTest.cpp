// The emulators' HTTP server, spoken to over a raw socket: how it frames, refuses, orders and
// holds back replies. The auth and backend tests exercise it further through their emulators.
#include "common/HttpServer.h"
#include "support/Wait.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

using daloro::emu::HttpRequest;
using daloro::emu::HttpResponse;
using daloro::emu::HttpServer;
using daloro::test::waitUntil;

namespace {

// A raw client that keeps everything it received.
struct Client
{
    // A constructor cannot use ASSERT, so the outcome is kept in `connected` and callers must
    // check it before they write.
    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        connected = waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    // Waits until `predicate` holds for what has been received so far.
    template<typename Predicate> bool waitFor(Predicate predicate)
    {
        // The predicate is given everything received since the connection began, so it also
        // matches text that arrived split over several reads.
        return waitUntil([&] {
            received += socket.readAll();
            return predicate(received);
        });
    }
    bool closedByServer()
    {
        // Reads before it looks at the state, so the pass that sees the close has already taken
        // the last bytes. On a timeout it returns false and `received` keeps what had come.
        return waitUntil([this] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }

    QTcpSocket socket;
    QByteArray received;
    bool connected = false;
};

// Lets the server handle everything already sent to it, before a check that something did not
// happen: a request on a fresh connection is answered only after the server's event loop has gone
// past what arrived before it.
bool serverCaughtUp(quint16 port, const QByteArray &path)
{
    Client barrier(port);
    if (!barrier.connected)
        return false;
    // Any status will do, since the reply just marks a point in time. The server records this
    // request too, so tests that count requests must include it.
    barrier.socket.write("GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
    return barrier.closedByServer() && barrier.received.startsWith("HTTP/1.1 ");
}

HttpServer::Handler answerOk()
{
    return [](const HttpRequest &request, const HttpServer::Responder &respond) {
        respond({200, {{"Content-Type", "text/plain"}}, "ok " + request.path.toUtf8()});
    };
}

TEST(EmulatorHttpServer, RefusesMalformedOrOversizedRequestsAndClosesTheConnection)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QList<QByteArray> statuses; // in the order the replies must come
    };
    // The head has no closing blank line, so the server must refuse it by size alone instead of
    // waiting for its end.
    const QByteArray oversizedHead =
        "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(HttpServer::kMaxHeaderBytes + 1, 'a');
    // The body over the limit is declared but not sent: the refusal must come from the
    // Content-Length header. The last case shows that a good request is still answered before a
    // bad one closes the connection.
    const Case cases[] = {
        {"no version", "GET /\r\n\r\n", {"400"}},
        {"target not a path", "GET v1/me HTTP/1.1\r\n\r\n", {"400"}},
        {"header line without a colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", {"400"}},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {"400"}},
        {"unreadable length", "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", {"400"}},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {"501"}},
        {"body over the limit",
         "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(HttpServer::kMaxBodyBytes + 1) +
             "\r\n\r\n",
         {"413"}},
        {"head over the limit, unfinished", oversizedHead, {"431"}},
        {"a good request first", "GET /fine HTTP/1.1\r\n\r\nGET /\r\n\r\n", {"200", "400"}},
    };
    for (const Case &c : cases) {
        // A new server for each case, so that its recorded requests belong to that case alone.
        HttpServer server(answerOk());
        ASSERT_TRUE(server.listen());
        Client client(server.port());
        ASSERT_TRUE(client.connected) << c.name;
        client.socket.write(c.bytes);
        ASSERT_TRUE(client.closedByServer()) << c.name << ": " << client.received.constData();

        QList<QByteArray> statuses;
        // Collects the three digits after each "HTTP/1.1 ", which is nine characters long.
        // Searching on from at + 1 moves past the match just handled.
        for (qsizetype at = client.received.indexOf("HTTP/1.1 "); at >= 0;
             at = client.received.indexOf("HTTP/1.1 ", at + 1))
            statuses.append(client.received.mid(at + 9, 3));
        EXPECT_EQ(statuses, c.statuses) << c.name;
        // Each case ends with exactly one refusal: {"200", "400"} leaves one recorded request,
        // {"400"} leaves none.
        EXPECT_EQ(server.requests().size(), c.statuses.size() - 1) << c.name; // refused ones unrecorded
    }
}

TEST(EmulatorHttpServer, AnswersBackToBackRequestsInTurnWhetherAnsweredAtOnceOrLater)
{
    HttpServer::Responder later;
    QList<QString> handed;
    HttpServer server([&](const HttpRequest &request, const HttpServer::Responder &respond) {
        // Barrier requests come over other connections and are left out, so `handed` shows the
        // order on the client's connection alone.
        if (request.path != QLatin1String("/barrier"))
            handed.append(request.path);
        if (request.path == QLatin1String("/later"))
            later = respond;
        else
            respond(HttpResponse::json(200, "{\"path\":\"" + request.path.toUtf8() + "\"}"));
    });
    ASSERT_TRUE(server.listen());
    Client client(server.port());
    ASSERT_TRUE(client.connected);

    // One write: a body that holds bytes looking like a request, one answered later, and a close.
    const QByteArray body = "GET /not-a-request HTTP/1.1\r\n\r\n";
    // The server must skip the body by its stated length; otherwise "/not-a-request" would turn up
    // in `handed`. The repeated header differs in case to test that names are matched without
    // regard to it.
    client.socket.write("POST /a%2Fb?x=1&y=two%20words HTTP/1.1\r\nX-Twice: 1\r\nx-twice: 2\r\n"
                        "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body +
                        "GET /later HTTP/1.1\r\n\r\n"
                        "GET /last HTTP/1.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(client.waitFor([](const QByteArray &r) { return r.contains("{\"path\":\"/a%2Fb\"}"); }))
        << client.received.constData();
    ASSERT_TRUE(waitUntil([&] { return handed.size() == 2; }));
    // Gives the server the chance to hand over "/last" too early. Without this step, the check
    // below could pass merely because the server had not got that far.
    ASSERT_TRUE(serverCaughtUp(server.port(), "/barrier"));
    EXPECT_EQ(handed, (QList<QString>{"/a%2Fb", "/later"})) << "the next request waits for this answer";

    // Answering "/later" is what lets the server go on to "/last", whose "Connection: close" then
    // ends the connection.
    later(HttpResponse::json(204, {}));
    later(HttpResponse::json(500, "{}")); // a second answer is ignored
    ASSERT_TRUE(client.closedByServer()) << client.received.constData();
    EXPECT_EQ(handed, (QList<QString>{"/a%2Fb", "/later", "/last"}));

    const QByteArray &r = client.received;
    const auto first = r.indexOf("HTTP/1.1 200 OK\r\n");
    // The blank line follows the status line directly: a 204 reply carries neither a length nor a
    // body.
    const auto second = r.indexOf("HTTP/1.1 204 No Content\r\n\r\n");
    const auto third = r.indexOf("HTTP/1.1 200 OK\r\n", first + 1);
    EXPECT_TRUE(first == 0 && first < second && second < third) << r.constData();
    EXPECT_FALSE(r.contains("500"));
    EXPECT_TRUE(r.endsWith("Connection: close\r\n\r\n{\"path\":\"/last\"}")) << r.constData();

    const auto recorded = server.requests();
    // Three requests of the client and one barrier. The barrier is third because "/last" was not
    // taken up until "/later" had its answer.
    ASSERT_EQ(recorded.size(), 4);
    EXPECT_EQ(recorded[2].path, QStringLiteral("/barrier"));
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].query.queryItemValue("y", QUrl::FullyDecoded), QStringLiteral("two words"));
    EXPECT_EQ(recorded[0].header("x-twice"), "1, 2");
    EXPECT_EQ(recorded[0].body, body);
    EXPECT_FALSE(recorded[1].hasHeader("content-length"));
    server.clearRequests();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(EmulatorHttpServer, StalledAndUnansweredRequestsHoldTheirConnection)
{
    // Declared outside the server so that the responders outlive it; one of them is called after
    // the server has been destroyed.
    QList<HttpServer::Responder> kept;
    auto server =
        std::make_unique<HttpServer>([&](const HttpRequest &request, const HttpServer::Responder &respond) {
            if (request.path == QLatin1String("/stall")) {
                HttpResponse response{200, {}, "0123456789"};
                // Four of the ten body bytes are sent and then nothing more, while the
                // Content-Length still announces all ten.
                response.stallAfter = 4;
                respond(response);
            } else if (request.path == QLatin1String("/silent")) {
                kept.append(respond);
            } else {
                respond({200, {}, "next"});
            }
        });
    ASSERT_TRUE(server->listen());

    Client stalled(server->port());
    Client gone(server->port());
    Client waiting(server->port());
    ASSERT_TRUE(stalled.connected && gone.connected && waiting.connected);
    // The second request in the same write would be answered "next" if the server went on reading
    // behind a held reply.
    stalled.socket.write("GET /stall HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n");
    gone.socket.write("GET /silent HTTP/1.1\r\n\r\n");
    waiting.socket.write("GET /silent HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stalled.waitFor([](const QByteArray &r) { return r.endsWith("\r\n\r\n0123"); }))
        << stalled.received.constData();
    EXPECT_TRUE(stalled.received.contains("Content-Length: 10\r\n"));
    ASSERT_TRUE(waitUntil([&] { return kept.size() == 2; }));

    // Once the barrier is answered, a wrongly sent reply would be on its way, so the reads below
    // are a fair test of nothing having come.
    ASSERT_TRUE(serverCaughtUp(server->port(), "/barrier"));
    stalled.received += stalled.socket.readAll();
    waiting.received += waiting.socket.readAll();
    EXPECT_TRUE(stalled.received.endsWith("0123"));
    EXPECT_TRUE(waiting.received.isEmpty());
    // The three requests and the barrier's.
    EXPECT_EQ(server->requests().size(), 4) << "nothing more is read on a held connection";
    EXPECT_EQ(stalled.socket.state(), QAbstractSocket::ConnectedState);

    // Answers that come after the client left, or after the server is gone, go nowhere.
    gone.socket.abort();
    // Lets the server notice the aborted connection before an answer for it is given.
    ASSERT_TRUE(serverCaughtUp(server->port(), "/barrier"));
    kept[0]({200, {}, "late"});
    // Destroying the server closes the connections it still holds. The responder called next must
    // cope with having no server behind it, and the waiting client sees a close without a single
    // byte.
    server.reset();
    kept[1]({200, {}, "later"});
    EXPECT_TRUE(waiting.closedByServer());
    EXPECT_TRUE(waiting.received.isEmpty());
}

} // namespace
