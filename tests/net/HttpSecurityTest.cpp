// The program's HTTP client where a fault would hand something to the wrong party or let a peer
// hold the program: certificates, redirects and the credentials they carry, requests that would
// say more than their caller set, and heads of too many fields.
#include "LocalServices.h"
#include "RawHttpServer.h"

#include "common/HttpServer.h"
#include "common/SelfSignedCertificate.h"
#include "core/Clock.h"
#include "net/HttpNetwork.h"
#include "net/HttpNetworkReply.h"
#include "net/HttpResponseReader.h"
#include "support/LogCapture.h"
#include "support/TrustedCertificate.h"
#include "support/Wait.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// Waits for the end of `reply` (a while past its time limit at most); whether it ended.
bool ends(const std::unique_ptr<QNetworkReply> &reply)
{
    return waitUntil([&] { return reply->isFinished(); }, 20s);
}

// A network that knows api.daloro.test and www.daloro.test as this computer.
struct NamingNetwork
{
    std::shared_ptr<NamedAddresses> resolver =
        std::make_shared<NamedAddresses>(QMap<QString, QList<QHostAddress>>{
            {QStringLiteral("api.daloro.test"), {QHostAddress::LocalHost}},
            {QStringLiteral("www.daloro.test"), {QHostAddress::LocalHost}},
        });
    HttpNetwork network{std::make_shared<FakeClock>(), resolver};
};

// The value of the field `name` in a raw request head, or null when the head has none.
QByteArray fieldOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// The certificate is checked through the client as the program uses it, directly and through
// either kind of proxy (the tunnel is the proxy's, the TLS session the host's): one that names
// another host, or that no trusted authority issued, fails the request before anything is sent;
// the same service with a certificate for its own name, trusted, answers (so that the failures are
// the check's, not the service's).
TEST(HttpNetworkSecurity, ACertificateForAnotherNameOrFromAnUntrustedIssuerFails)
{
    const struct
    {
        const char *name;
        QString certifiedName;
        NamedService::Trust trust;
        QNetworkReply::NetworkError error;
    } cases[] = {
        {"its own name, trusted", QStringLiteral("api.daloro.test"), NamedService::Trust::trusted,
         QNetworkReply::NoError},
        {"another name", QStringLiteral("www.daloro.test"), NamedService::Trust::trusted,
         QNetworkReply::SslHandshakeFailedError},
        {"an untrusted issuer", QStringLiteral("api.daloro.test"), NamedService::Trust::untrusted,
         QNetworkReply::SslHandshakeFailedError},
    };
    HttpTunnelProxy tunnel;
    ASSERT_TRUE(tunnel.listen());
    Socks5Proxy socks;
    ASSERT_TRUE(socks.listen());
    const QNetworkProxy ways[] = {
        QNetworkProxy(QNetworkProxy::NoProxy),
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tunnel.port()),
        QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socks.port()),
    };
    for (const auto &c : cases) {
        for (const QNetworkProxy &way : ways) {
            SCOPED_TRACE(testing::Message() << c.name << ", proxy of type " << way.type());
            const NamedService service(c.certifiedName, c.trust);
            ASSERT_TRUE(service.listening());
            NamingNetwork client;
            client.network.setProxy(way);
            const std::unique_ptr<QNetworkReply> reply(client.network.get(QNetworkRequest(
                QUrl(QStringLiteral("https://api.daloro.test:%1/secret").arg(service.port())))));
            ASSERT_TRUE(ends(reply));
            EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
            EXPECT_EQ(service.server().requests().size(), c.error == QNetworkReply::NoError ? 1 : 0);
        }
    }
    EXPECT_EQ(tunnel.requests().size(), std::size(cases));
    EXPECT_EQ(socks.requests().size(), std::size(cases));
}

// A redirect is followed as its policy says. To another origin (here another port), the fields
// that identify the person to the first one (Authorization, apikey, cookies) stay behind, as curl,
// Go and the browsers leave them; within the origin they go along. The same-origin policy follows no
// redirect elsewhere, the no-less-safe one none from https to http, and the manual one none at
// all; a refused redirect never reaches its target.
TEST(HttpNetworkSecurity, RedirectsFollowTheirPolicyAndLeaveCredentialsWithTheirOrigin)
{
    RawHttpServer elsewhere([](const RawHttpServer::Request &request, QTcpSocket *socket) {
        socket->write(RawHttpServer::ok("elsewhere " + request.target));
    });
    ASSERT_TRUE(elsewhere.listen());
    const QByteArray away = "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/landing";
    RawHttpServer first([&](const RawHttpServer::Request &request, QTcpSocket *socket) {
        const QByteArray to = request.target == "/away" ? away : "/landing";
        if (request.target == "/landing")
            socket->write(RawHttpServer::ok("first /landing"));
        else
            socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to +
                          "\r\nContent-Length: 0\r\n\r\n");
    });
    ASSERT_TRUE(first.listen());
    // A TLS service that sends every request to plain http.
    const auto identity = emu::makeSelfSignedCertificate();
    ASSERT_TRUE(identity);
    const TrustedCertificate trusted(identity->certificate);
    emu::HttpServer secure(
        [&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
            emu::HttpResponse moved;
            moved.status = 302;
            moved.headers = {{"Location", away}};
            respond(moved);
        },
        identity);
    ASSERT_TRUE(secure.listen(0));

    const QByteArray credentials[] = {"Authorization", "apikey", "Cookie"};
    const struct
    {
        const char *name;
        QString url;
        QNetworkRequest::RedirectPolicy policy;
        QNetworkReply::NetworkError error;
        QByteArray body;
        bool credentialsGo; // to where the redirect led
    } cases[] = {
        {"within the origin", QStringLiteral("http://127.0.0.1:%1/here").arg(first.port()),
         QNetworkRequest::NoLessSafeRedirectPolicy, QNetworkReply::NoError, "first /landing", true},
        {"to another origin", QStringLiteral("http://127.0.0.1:%1/away").arg(first.port()),
         QNetworkRequest::NoLessSafeRedirectPolicy, QNetworkReply::NoError, "elsewhere /landing", false},
        {"within the origin, same-origin policy",
         QStringLiteral("http://127.0.0.1:%1/here").arg(first.port()),
         QNetworkRequest::SameOriginRedirectPolicy, QNetworkReply::NoError, "first /landing", true},
        {"to another origin, same-origin policy",
         QStringLiteral("http://127.0.0.1:%1/away").arg(first.port()),
         QNetworkRequest::SameOriginRedirectPolicy, QNetworkReply::InsecureRedirectError, "", false},
        {"from https to http", QStringLiteral("https://127.0.0.1:%1/").arg(secure.port()),
         QNetworkRequest::NoLessSafeRedirectPolicy, QNetworkReply::InsecureRedirectError, "", false},
        {"manual", QStringLiteral("http://127.0.0.1:%1/away").arg(first.port()),
         QNetworkRequest::ManualRedirectPolicy, QNetworkReply::NoError, "", false},
    };
    const auto landings = [](const RawHttpServer &server) {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const RawHttpServer::Request &each) { return each.target == "/landing"; });
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto landedBefore = landings(first) + landings(elsewhere);
        NamingNetwork client;
        QNetworkRequest request{QUrl(c.url)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, c.policy);
        request.setRawHeader("Authorization", "Bearer secret-token");
        request.setRawHeader("apikey", "publishable-key");
        request.setRawHeader("Cookie", "session=secret");
        request.setRawHeader("X-Client-Info", "daloro");
        const std::unique_ptr<QNetworkReply> reply(client.network.get(request));
        ASSERT_TRUE(ends(reply));
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), c.body);
        if (c.body.isEmpty()) {
            // Not followed: the target saw nothing.
            EXPECT_EQ(landings(first) + landings(elsewhere), landedBefore);
            if (c.policy == QNetworkRequest::ManualRedirectPolicy) {
                EXPECT_EQ(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(),
                          QUrl::fromEncoded(away));
            }
            continue;
        }
        const RawHttpServer &landed = c.body.startsWith("elsewhere") ? elsewhere : first;
        ASSERT_EQ(landings(first) + landings(elsewhere), landedBefore + 1);
        const QByteArray head = landed.requests().last().head;
        for (const QByteArray &name : credentials)
            EXPECT_EQ(!fieldOf(head, name).isNull(), c.credentialsGo) << name.constData() << " in\n"
                                                                      << head.constData();
        EXPECT_EQ(fieldOf(head, "X-Client-Info"), "daloro");
    }
}

// A request whose method or a header field holds a CR, an LF or a NUL (an access token handed over
// by a service reaches a header) would say more than its caller set: a field or a request of its
// own. It is never sent, no connection is made, and the log names the field but never its value.
// A tab and bytes past ASCII are a field's own, and go as they are.
TEST(HttpNetworkSecurity, ARequestWithALineBreakInItsMethodOrAFieldIsNeverSent)
{
    const struct
    {
        const char *name;
        QByteArray method;
        QByteArray field;
        QByteArray value;
        bool sent;
    } cases[] = {
        {"CR LF in a value", "GET", "Authorization", "Bearer a\r\nX-Injected: 1", false},
        {"LF in a value", "GET", "Authorization", "Bearer a\nX-Injected: 1", false},
        {"CR in a value", "GET", "Authorization", "Bearer a\rb", false},
        {"NUL in a value", "GET", "apikey", QByteArray("key\0more", 8), false},
        {"CR LF in a name", "GET", "X-A\r\nX-Injected", "1", false},
        {"a blank in a name", "GET", "X A", "1", false},
        {"CR LF in the method", "GET / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", "X-A", "1", false},
        {"a blank in the method", "GET /other", "X-A", "1", false},
        {"a tab and bytes past ASCII in a value", "GET", "X-A", "caf\xc3\xa9\tb", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([](const RawHttpServer::Request &, QTcpSocket *socket) {
            socket->write(RawHttpServer::ok("ok"));
        });
        ASSERT_TRUE(server.listen());
        HttpNetwork network(std::make_shared<FakeClock>());
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port())));
        request.setRawHeader(c.field, c.value);
        LogCapture log;
        const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, c.method));
        ASSERT_TRUE(ends(reply));
        // Let a connection that was made anyway arrive.
        QCoreApplication::processEvents();
        if (c.sent) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            ASSERT_EQ(server.requests().size(), 1);
            EXPECT_EQ(fieldOf(server.requests().front().head, c.field), c.value);
            continue;
        }
        EXPECT_EQ(reply->error(), QNetworkReply::ProtocolInvalidOperationError);
        EXPECT_EQ(server.made(), 0);
        const QString logged = log.lines().join(u'\n');
        EXPECT_TRUE(logged.contains(QLatin1String("not sent"))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QLatin1String("Bearer a"))) << logged.toStdString();
    }
}

// A head of more fields than HttpResponseReader::kMaxFields fails as too large, with the reason in
// the log, however short its lines (copying fields into the reply costs per field). Up to the
// bound, repeated names read as one field each, joined as Qt's client joins them.
TEST(HttpNetworkSecurity, AHeadOfTooManyFieldsFailsAndRepeatedNamesReadAsOne)
{
    const auto fields = [](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += "X-F" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
        return out;
    };
    const QByteArray repeated =
        "Set-Cookie: a=1\r\nX-Multi: 1\r\nSet-Cookie: b=2\r\nx-multi: 2\r\nX-Late:\r\n"
        "X-Late: given\r\n";
    const struct
    {
        const char *name;
        QByteArray head;
        bool tooLarge;
    } cases[] = {
        {"one more than the bound", fields(int(HttpResponseReader::kMaxFields)) + "Content-Length: 2\r\n",
         true},
        {"at the bound, names repeated",
         fields(int(HttpResponseReader::kMaxFields) - 7) + repeated + "Content-Length: 2\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&](const RawHttpServer::Request &, QTcpSocket *socket) {
            socket->write("HTTP/1.1 200 OK\r\n" + c.head + "\r\nok");
        });
        ASSERT_TRUE(server.listen());
        HttpNetwork network(std::make_shared<FakeClock>());
        LogCapture log;
        const std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())))));
        ASSERT_TRUE(ends(reply));
        auto *ours = qobject_cast<HttpNetworkReply *>(reply.get());
        ASSERT_NE(ours, nullptr);
        if (c.tooLarge) {
            EXPECT_TRUE(ours->headTooLarge());
            EXPECT_EQ(reply->error(), QNetworkReply::ProtocolFailure);
            EXPECT_TRUE(
                log.contains(QStringLiteral("GET http://127.0.0.1:%1/ failed: more than 256 header fields")
                                 .arg(server.port())))
                << log.lines().join(u'\n').toStdString();
            continue;
        }
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), "ok");
        EXPECT_EQ(reply->rawHeader("set-cookie"), "a=1\nb=2");
        EXPECT_EQ(reply->rawHeader("X-Multi"), "1, 2");
        EXPECT_EQ(reply->rawHeader("X-Late"), "given");
        EXPECT_EQ(reply->rawHeader("X-F0"), "0");
        EXPECT_EQ(reply->rawHeaderList().size(), HttpResponseReader::kMaxFields - 7 + 3 + 1);
    }
}
