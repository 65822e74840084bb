// How the program's HTTP client makes its connections: the race between a host's addresses, a
// configured proxy, and the bound on the connections to one place.
#include "LocalServices.h"
#include "RawHttpServer.h"

#include "common/HttpServer.h"
#include "common/SelfSignedCertificate.h"
#include "core/Clock.h"
#include "net/ConnectionRace.h"
#include "net/HostResolver.h"
#include "net/HttpNetwork.h"
#include "support/FullQueue.h"
#include "support/TrustedCertificate.h"
#include "support/Wait.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

// The order in which a host's addresses are tried: the families in turns, beginning with the
// family the resolver put first.
TEST(ConnectionRace, TriesTheFamiliesInTurnsStartingWithTheFirst)
{
    const QHostAddress a6(QStringLiteral("2001:db8::a"));
    const QHostAddress b6(QStringLiteral("2001:db8::b"));
    const QHostAddress c6(QStringLiteral("2001:db8::c"));
    const QHostAddress a4(QStringLiteral("192.0.2.1"));
    const QHostAddress b4(QStringLiteral("192.0.2.2"));
    const struct
    {
        QList<QHostAddress> resolved;
        QList<QHostAddress> tried;
    } cases[] = {
        {{a6, b6, c6, a4, b4}, {a6, a4, b6, b4, c6}},
        {{a4, a6, b6}, {a4, a6, b6}},
        {{a4, b4}, {a4, b4}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectionRace::attemptOrder(c.resolved), c.tried);
}

// An address whose path drops every packet (here a full accept queue, which the system answers
// with silence) comes first: the next address is tried ConnectionRace::kAttemptDelay later, wins,
// and the request is answered there, over TLS verified for the host's name (the certificate names
// no address). The dropped attempt is given up.
TEST(ConnectionRace, AnAddressThatNeverAnswersCostsOnlyTheAttemptDelay)
{
    const QString name = QStringLiteral("api.daloro.test");
    const NamedService working(name);
    ASSERT_TRUE(working.listening());
    const quint16 port = working.port();
    const FullQueue dropping("127.0.0.2", port);
    ASSERT_TRUE(dropping.ok());
    if (!dropping.drops())
        GTEST_SKIP() << "this system does not say that the accept queue is full";

    auto clock = std::make_shared<FakeClock>();
    auto resolver = std::make_shared<NamedAddresses>(QMap<QString, QList<QHostAddress>>{
        {name, {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1"))}}});
    HttpNetwork network(clock, resolver);
    QNetworkRequest request(QUrl(QStringLiteral("https://%1:%2/hello").arg(name).arg(port)));
    request.setTransferTimeout(60'000);
    const std::unique_ptr<QNetworkReply> reply(network.get(request));

    // The first attempt is under way and the next one is due after the delay: until then no
    // other address is tried (each attempt is a TLS socket of the reply's own), and nothing
    // answers.
    const Clock::Duration next = clock->now() + ConnectionRace::kAttemptDelay;
    ASSERT_TRUE(waitUntil([&] { return clock->waitsUntil(next); }));
    EXPECT_EQ(reply->findChildren<QSslSocket *>().size(), 1);
    EXPECT_FALSE(reply->isFinished());

    clock->advance(ConnectionRace::kAttemptDelay);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20s));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "{\"path\":\"/hello\"}");
    EXPECT_EQ(clock->now(), ConnectionRace::kAttemptDelay);
    EXPECT_EQ(resolver->asked(), QStringList{name});
}

// Every address refuses (here the same one, given twice): the request fails at once with the
// refusal, having tried each without waiting out the delay between them.
TEST(ConnectionRace, WhenEveryAddressRefusesTheRequestFailsAfterTryingEach)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto clock = std::make_shared<FakeClock>();
    auto resolver = std::make_shared<NamedAddresses>(QMap<QString, QList<QHostAddress>>{
        {QStringLiteral("down.daloro.test"), {QHostAddress::LocalHost, QHostAddress::LocalHost}}});
    HttpNetwork network(clock, resolver);
    const std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://down.daloro.test:%1/").arg(port)))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(clock->now(), Clock::Duration::zero());

    // A name without addresses is not found.
    const std::unique_ptr<QNetworkReply> unknown(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://nowhere.daloro.test:%1/").arg(port)))));
    ASSERT_TRUE(waitUntil([&] { return unknown->isFinished(); }));
    EXPECT_EQ(unknown->error(), QNetworkReply::HostNotFoundError);
    EXPECT_EQ(unknown->errorString(), QStringLiteral("Host nowhere.daloro.test not found"));
}

// Through a configured proxy the host's name goes to the proxy, which resolves it: this computer
// asks its resolver nothing (it may not even know the name), and TLS is still checked for the name.
TEST(HttpNetworkProxy, AConfiguredProxyIsHandedTheHostName)
{
    const QString name = QStringLiteral("api.daloro.test");
    const NamedService service(name);
    ASSERT_TRUE(service.listening());
    HttpTunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());

    auto resolver = std::make_shared<NamedAddresses>(QMap<QString, QList<QHostAddress>>{});
    HttpNetwork network(std::make_shared<FakeClock>(), resolver);
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    const std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("https://%1:%2/p").arg(name).arg(service.port())))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "{\"path\":\"/p\"}");
    EXPECT_EQ(proxy.targets(), QStringList{QStringLiteral("%1:%2").arg(name).arg(service.port())});
    EXPECT_TRUE(resolver->asked().isEmpty());
}

// At most HttpNetwork::kMaxConnectionsPerOrigin connections go to one place. Requests of normal
// priority take all but HttpNetwork::kKeptForUrgent of them and the rest wait, in order; urgent ones
// leave at once on the places kept for them, and go first when they too must wait. Every request is
// answered in the end, and one that waits past its time limit fails by it.
TEST(HttpNetworkConnections, AtMostSixGoToOnePlaceAndUrgentRequestsNeverWaitBehindOthers)
{
    bool answering = false;
    QList<QPair<RawHttpServer::Request, QPointer<QTcpSocket>>> held;
    RawHttpServer server([&](const RawHttpServer::Request &request, QTcpSocket *socket) {
        if (answering)
            socket->write(RawHttpServer::ok(request.target));
        else
            held.append({request, socket});
    });
    ASSERT_TRUE(server.listen());
    HttpNetwork network(std::make_shared<FakeClock>(), std::make_shared<SystemResolver>());
    const auto send = [&](const QString &path, QNetworkRequest::Priority priority,
                          std::chrono::milliseconds timeLimit = 60s) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path)));
        request.setPriority(priority);
        request.setTransferTimeout(int(timeLimit.count()));
        return std::unique_ptr<QNetworkReply>(network.get(request));
    };
    constexpr int kNormal = HttpNetwork::kMaxConnectionsPerOrigin - HttpNetwork::kKeptForUrgent;

    std::vector<std::unique_ptr<QNetworkReply>> slow;
    for (int i = 0; i < 20; ++i)
        slow.push_back(send(QStringLiteral("/slow/%1").arg(i), QNetworkRequest::NormalPriority));
    ASSERT_TRUE(waitUntil([&] { return held.size() == kNormal; }));
    // One more that waits, with a short time limit: it ends by it, never having been sent.
    const auto late = send(QStringLiteral("/late"), QNetworkRequest::NormalPriority, 300ms);
    ASSERT_TRUE(waitUntil([&] { return late->isFinished(); }));
    EXPECT_EQ(late->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(server.made(), kNormal);

    // Urgent requests leave at once, each over a connection of its own, up to the bound.
    std::vector<std::unique_ptr<QNetworkReply>> urgent;
    for (int i = 0; i < HttpNetwork::kKeptForUrgent; ++i) {
        urgent.push_back(send(QStringLiteral("/urgent/%1").arg(i), QNetworkRequest::HighPriority));
        ASSERT_TRUE(waitUntil([&] { return held.size() == kNormal + i + 1; }));
    }
    EXPECT_EQ(server.made(), HttpNetwork::kMaxConnectionsPerOrigin);

    // As each slow answer frees its connection, the next waiting request takes it: they leave in
    // the order they were made.
    const auto answerFirstSlow = [&] {
        const auto first = std::find_if(held.begin(), held.end(), [](const auto &each) {
            return each.first.target.startsWith("/slow/");
        });
        ASSERT_NE(first, held.end());
        first->second->write(RawHttpServer::ok(first->first.target));
        held.erase(first);
    };
    // One urgent request more than the places kept waits too, but goes first: the first place that
    // comes free is its, before those of the slow requests that waited longer.
    urgent.push_back(send(QStringLiteral("/urgent/more"), QNetworkRequest::HighPriority));
    answerFirstSlow();
    ASSERT_TRUE(waitUntil([&] { return held.size() == kNormal + HttpNetwork::kKeptForUrgent; }));
    EXPECT_EQ(held.last().first.target, "/urgent/more");
    for (int next = kNormal; next < 20; ++next) {
        answerFirstSlow();
        ASSERT_TRUE(waitUntil([&] { return held.size() == kNormal + HttpNetwork::kKeptForUrgent; }));
        EXPECT_EQ(held.last().first.target, "/slow/" + QByteArray::number(next));
    }
    answering = true;
    for (const auto &[request, socket] : std::exchange(held, {}))
        socket->write(RawHttpServer::ok(request.target));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(slow.begin(), slow.end(), [](const auto &reply) { return reply->isFinished(); }) &&
               std::all_of(urgent.begin(), urgent.end(),
                           [](const auto &reply) { return reply->isFinished(); });
    }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(slow[size_t(i)]->readAll(), QStringLiteral("/slow/%1").arg(i).toLatin1());
    EXPECT_LE(server.mostOpen(), HttpNetwork::kMaxConnectionsPerOrigin);
}
