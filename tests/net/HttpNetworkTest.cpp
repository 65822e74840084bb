// The program's HTTP client against servers that misbehave in the ways real ones do: which
// connection carries a request, when a request goes again, what is read as whose answer, and what
// the log says of an answer that cannot be read.
#include "RawHttpServer.h"

#include "core/Clock.h"
#include "net/HttpNetwork.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define DALORO_LEAK_CHECK 1
#endif

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

struct Fetched
{
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = 0;
    QByteArray body;
};

// Sends one request through `network` and waits for its end (a while past its time limit at most).
Fetched fetch(HttpNetwork &network, const QByteArray &method, const QUrl &url, const QByteArray &body = {},
              std::chrono::milliseconds timeLimit = 10s)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeLimit.count()));
    const std::unique_ptr<QNetworkReply> reply(method == "GET" ? network.get(request)
                                               : method == "HEAD"
                                                   ? network.head(request)
                                                   : network.sendCustomRequest(request, method, body));
    Fetched out;
    out.finished = waitUntil([&] { return reply->isFinished(); }, timeLimit + 10s);
    out.error = reply->error();
    out.errorText = reply->errorString();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    return out;
}

QUrl at(const RawHttpServer &server, const char *path)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(QLatin1String(path)));
}

// A network on a clock that moves only when the test says.
struct ClockedNetwork
{
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    HttpNetwork network{clock};
};

} // namespace

// A server that reads a request on a kept connection and closes it without a word (it restarted,
// or its idle time ran out as the request arrived): whether the request reached it, nothing tells.
// One that may be sent twice goes again over a new connection; a POST or a PATCH does not, and
// fails: the server has it once.
TEST(HttpNetwork, ARequestThatMayNotBeSentTwiceIsNeverSentAgain)
{
    const struct
    {
        QByteArray method;
        int received; // by the server
        QNetworkReply::NetworkError error;
    } cases[] = {
        {"POST", 1, QNetworkReply::RemoteHostClosedError},
        {"PATCH", 1, QNetworkReply::RemoteHostClosedError},
        {"GET", 2, QNetworkReply::NoError},
        {"PUT", 2, QNetworkReply::NoError},
        {"DELETE", 2, QNetworkReply::NoError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method.constData());
        RawHttpServer server([](const RawHttpServer::Request &request, QTcpSocket *socket) {
            if (request.connection == 1 && request.onConnection == 2)
                socket->close();
            else
                socket->write(RawHttpServer::ok(request.method + ' ' + request.target));
        });
        ASSERT_TRUE(server.listen());
        ClockedNetwork client;
        ASSERT_EQ(fetch(client.network, "GET", at(server, "/first")).body, "GET /first");

        const Fetched second = fetch(client.network, c.method, at(server, "/second"), "{}");
        ASSERT_TRUE(second.finished);
        EXPECT_EQ(second.error, c.error) << second.errorText.toStdString();
        int received = 0;
        for (const auto &request : server.requests())
            received += request.target == "/second" ? 1 : 0;
        EXPECT_EQ(received, c.received);
        if (c.error == QNetworkReply::NoError) {
            EXPECT_EQ(second.body, c.method + " /second");
        }
    }
}

// A kept connection can be gone at the server without this side having seen it yet (the server
// dropped it after its idle time, and its close is still on the way, or was lost). A POST goes over
// a kept connection only when that answered within HttpNetwork::kRecentAnswer; past that it takes a
// new one. Here the server never reads again on a connection once it has dropped it.
TEST(HttpNetwork, APostTakesAKeptConnectionOnlyWhileItAnsweredRecently)
{
    int dropped = 0; // the connection the server has dropped, when it has
    RawHttpServer server([&](const RawHttpServer::Request &request, QTcpSocket *socket) {
        if (request.connection != dropped)
            socket->write(RawHttpServer::ok("answer on " + QByteArray::number(request.connection)));
    });
    ASSERT_TRUE(server.listen());
    ClockedNetwork client;
    ASSERT_EQ(fetch(client.network, "GET", at(server, "/first")).body, "answer on 1");

    // Half a second later the connection still carries a POST: no handshake for it.
    client.clock->advance(500ms);
    EXPECT_EQ(fetch(client.network, "POST", at(server, "/note"), "{}").body, "answer on 1");

    // Two seconds after that answer the server has dropped the connection: the POST goes over a new
    // one and is answered there.
    dropped = 1;
    client.clock->advance(2s);
    const Fetched late = fetch(client.network, "POST", at(server, "/note"), "{}", 5s);
    EXPECT_EQ(late.error, QNetworkReply::NoError) << late.errorText.toStdString();
    EXPECT_EQ(late.body, "answer on 2");
    EXPECT_EQ(server.requests().size(), 3);
}

// A kept connection that the server has closed, its close not yet seen by the client (the event
// loop has had no turn since): a POST, even one that would take the connection, goes over a new one.
TEST(HttpNetwork, AKeptConnectionTheServerHasClosedCarriesNothing)
{
    QPointer<QTcpSocket> first;
    RawHttpServer server([&](const RawHttpServer::Request &request, QTcpSocket *socket) {
        if (request.connection == 1)
            first = socket;
        socket->write(RawHttpServer::ok("answer on " + QByteArray::number(request.connection)));
    });
    ASSERT_TRUE(server.listen());
    ClockedNetwork client;
    ASSERT_EQ(fetch(client.network, "GET", at(server, "/first")).body, "answer on 1");
    ASSERT_TRUE(first);
    first->disconnectFromHost();

    QNetworkRequest request(at(server, "/note"));
    const std::unique_ptr<QNetworkReply> reply(client.network.post(request, QByteArray("{}")));
    // The reply looks for a connection before the client has read the close.
    QCoreApplication::sendPostedEvents(reply.get(), QEvent::MetaCall);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "answer on 2");
}

// A server that sends a body after an answer that has none (to a HEAD, a 204, a 304) sends it
// after the head, perhaps once the next request is on its way. The connection of such an answer is
// not used again when its head announces a body, or when it answered a HEAD: the next request's
// answer is its own. A 204 that announces nothing keeps its connection.
TEST(HttpNetwork, BytesAfterABodilessAnswerAreNeverReadAsTheNextAnswer)
{
    const QByteArray stray = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray";
    const struct
    {
        const char *name;
        QByteArray method;
        QByteArray head;
        QByteArray sentAfter; // once the next request came on the same connection
        int connections;
    } cases[] = {
        {"a HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", stray, 2},
        {"a 204 with a length", "GET", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", stray, 2},
        {"a 304 with chunks", "GET", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", stray,
         2},
        {"a 204 without", "GET", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&](const RawHttpServer::Request &request, QTcpSocket *socket) {
            if (request.onConnection == 1 && request.connection == 1)
                socket->write(c.head);
            else if (request.onConnection == 2)
                socket->write(c.sentAfter + RawHttpServer::ok("mine"));
            else
                socket->write(RawHttpServer::ok("mine"));
        });
        ASSERT_TRUE(server.listen());
        ClockedNetwork client;
        const Fetched first = fetch(client.network, c.method, at(server, "/first"));
        ASSERT_EQ(first.error, QNetworkReply::NoError);
        const Fetched second = fetch(client.network, "GET", at(server, "/second"));
        EXPECT_EQ(second.error, QNetworkReply::NoError) << second.errorText.toStdString();
        EXPECT_EQ(second.body, "mine");
        EXPECT_EQ(server.made(), c.connections);
    }
}

// An answer that cannot be read fails as Qt's client fails it ("Connection closed", which the
// clients show as no connection), and the log says what was wrong, so that a broken server is told
// apart from a lost network.
TEST(HttpNetwork, AnAnswerThatCannotBeReadFailsAsAClosedConnectionAndTheLogSaysWhy)
{
    const struct
    {
        const char *name;
        QByteArray wire; // then the server closes
        const char *reason;
    } cases[] = {
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "no HTTP/1.x status line"},
        {"broken chunking", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n",
         "a chunk size that is no number"},
        {"a cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         "the connection closed in the body"},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
         "conflicting Content-Length fields"},
        {"no answer", "", "the connection closed before any answer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&](const RawHttpServer::Request &, QTcpSocket *socket) {
            socket->write(c.wire);
            socket->disconnectFromHost();
        });
        ASSERT_TRUE(server.listen());
        ClockedNetwork client;
        LogCapture log;
        const Fetched got = fetch(client.network, "GET", at(server, "/x"));
        ASSERT_TRUE(got.finished);
        EXPECT_EQ(got.error, QNetworkReply::RemoteHostClosedError);
        EXPECT_EQ(got.errorText, QStringLiteral("Connection closed"));
        EXPECT_TRUE(log.contains(
            QStringLiteral("GET %1 failed: %2").arg(at(server, "/x").toString(), QLatin1String(c.reason))))
            << log.lines().join(u'\n').toStdString();
    }
}

#ifdef DALORO_LEAK_CHECK
namespace {

// Lets a reply finish and then loses the only pointers to it and its manager, as a caller that
// never deletes its reply (nor the manager) would. Returns them hidden from the leak check, which
// scans memory for pointers. Both are made and used on a thread of their own that has ended when
// this returns: the check also scans every live thread's stack and registers, where a copy left
// behind by the code that used them would otherwise keep them reachable.
uintptr_t finishAndLose(quint16 port, uintptr_t mask)
{
    std::atomic<uintptr_t> lost{0};
    std::atomic<bool> answered{false};
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        auto *network = new HttpNetwork;
        QNetworkReply *reply =
            network->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        answered =
            waitUntil([reply] { return reply->isFinished(); }) && reply->error() == QNetworkReply::NoError;
        // What the reply left for the event loop (its connection's deletion) runs now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        lost = reinterpret_cast<uintptr_t>(network) ^ mask;
    }));
    thread->start();
    // The server answers on this thread meanwhile.
    EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }));
    thread->wait();
    EXPECT_TRUE(answered);
    return lost;
}

} // namespace

// A reply that has finished and that nothing deletes is a leak, and the sanitizers' leak check says
// so: once a reply has ended, nothing of the client keeps it reachable. (A reply still on its way
// when the event loop ends stays reachable, and is not counted.)
TEST(HttpNetwork, AFinishedReplyThatNothingDeletesIsReportedAsALeak)
{
    RawHttpServer server([](const RawHttpServer::Request &, QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
        socket->disconnectFromHost();
    });
    ASSERT_TRUE(server.listen());
    for (const char *options : {"ASAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (qEnvironmentVariable(options).contains(QLatin1String("detect_leaks=0")))
            GTEST_SKIP() << "the leak check is off";
    }
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a leak before the test's own";

    const uintptr_t mask = 0x5a5a5a5a5a5a5a5aULL;
    const uintptr_t lost = finishAndLose(server.port(), mask);
    std::cerr << "The leak reported next is the test's own:\n";
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
    delete reinterpret_cast<HttpNetwork *>(lost ^ mask);
}
#endif
