// The program's HTTP client through proxies: where the proxy comes from (the environment's
// variables, read by the program itself), how an HTTP proxy's answer to CONNECT is read and a
// password it asks for given, SOCKS5 handed the name or the address, and a proxy that refuses or
// cannot be used failing the request rather than letting it go direct. (TLS through a proxy is
// checked with the certificates, in HttpSecurityTest.)
#include "LocalServices.h"
#include "RawHttpServer.h"

#include "common/Behaviour.h"
#include "common/HttpServer.h"
#include "core/Clock.h"
#include "net/HttpNetwork.h"
#include "net/HttpResponseReader.h"
#include "net/ProxyEnvironment.h"
#include "net/ProxyTunnel.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("api.daloro.test");

// A network whose resolver knows api.daloro.test as this computer, and notes what it is asked.
struct ProxiedNetwork
{
    std::shared_ptr<NamedAddresses> resolver = std::make_shared<NamedAddresses>(
        QMap<QString, QList<QHostAddress>>{{kHost, {QHostAddress::LocalHost}}});
    HttpNetwork network{std::make_shared<FakeClock>(), resolver};

    // A GET of `path` at api.daloro.test over https at `port`, waited for (a while past its time
    // limit at most).
    std::unique_ptr<QNetworkReply> get(quint16 port, const char *path = "/p")
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("https://%1:%2%3").arg(kHost).arg(port).arg(QLatin1String(path))));
        request.setTransferTimeout(60'000);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20s))
            << "no end within 20 s of a 60 s time-out";
        return reply;
    }
};

QNetworkProxy httpProxy(quint16 port, const QString &user = {}, const QString &password = {})
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port, user, password);
}

// The parameters of a Digest Proxy-Authorization, unquoted.
QMap<QByteArray, QByteArray> digestParameters(const QByteArray &authorization)
{
    static const QRegularExpression kParameter(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
    QMap<QByteArray, QByteArray> out;
    auto it = kParameter.globalMatch(QString::fromUtf8(authorization.mid(7)));
    while (it.hasNext()) {
        const auto match = it.next();
        out.insert(match.captured(1).toLatin1(),
                   (match.hasCaptured(2) ? match.captured(2) : match.captured(3)).toUtf8());
    }
    return out;
}

// Whether `authorization` answers a Digest challenge of `realm` and `nonce` for CONNECT `target`
// with `user` and `password`, checked as a proxy checks it.
bool digestAnswers(const QByteArray &authorization, const QByteArray &target, const QByteArray &realm,
                   const QByteArray &nonce, const QByteArray &user, const QByteArray &password)
{
    if (!authorization.startsWith("Digest "))
        return false;
    const auto p = digestParameters(authorization);
    const QByteArray algorithm = p.value("algorithm", "MD5").toUpper();
    const auto hashing =
        algorithm.startsWith("SHA-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
    const auto hash = [hashing](const QByteArray &text) {
        return QCryptographicHash::hash(text, hashing).toHex();
    };
    QByteArray secret = hash(user + ':' + realm + ':' + password);
    if (algorithm.endsWith("-SESS"))
        secret = hash(secret + ':' + nonce + ':' + p.value("cnonce"));
    const QByteArray request = hash("CONNECT:" + target);
    const QByteArray expected = p.contains("qop")
                                    ? hash(secret + ':' + nonce + ':' + p.value("nc") + ':' +
                                           p.value("cnonce") + ':' + p.value("qop") + ':' + request)
                                    : hash(secret + ':' + nonce + ':' + request);
    return p.value("username") == user && p.value("realm") == realm && p.value("nonce") == nonce &&
           p.value("uri") == target && p.value("response") == expected;
}

// Clears every proxy variable of this process's environment while it lives and sets the test's;
// puts back what was there when it goes.
class ProxyVariables
{
public:
    explicit ProxyVariables(const QMap<QByteArray, QByteArray> &set)
    {
        for (const char *name : kNames) {
            if (qEnvironmentVariableIsSet(name))
                m_before.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        for (auto it = set.begin(); it != set.end(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    ~ProxyVariables()
    {
        for (const char *name : kNames) {
            qunsetenv(name);
            if (m_before.contains(name))
                qputenv(name, m_before.value(name));
        }
    }
    ProxyVariables(const ProxyVariables &) = delete;
    ProxyVariables &operator=(const ProxyVariables &) = delete;

private:
    static constexpr const char *kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    QMap<QByteArray, QByteArray> m_before;
};

} // namespace

// A proxy, or anyone on the plain link to it, that answers CONNECT with "200" and header lines that
// never end is cut off at the reader's bound: the request fails at once with the reason in the log,
// the connection to the proxy closes, and no more than the bound and the socket's buffers went
// out, whether the tunnel was for https or plain http.
TEST(HttpNetworkProxy, AProxyWhoseAnswerNeverEndsIsCutOffAtTheBound)
{
    for (const char *scheme : {"https", "http"}) {
        SCOPED_TRACE(scheme);
        auto written = std::make_shared<emu::EndlessBody>();
        emu::HttpServer proxy([&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
            respond(emu::Behaviour::endlessHead(written).response());
        });
        ASSERT_TRUE(proxy.listen(0));
        ProxiedNetwork client;
        client.network.setProxy(httpProxy(proxy.port()));
        LogCapture log;
        QNetworkRequest request(QUrl(QStringLiteral("%1://%2:4443/").arg(QLatin1String(scheme), kHost)));
        request.setTransferTimeout(60'000);
        const std::unique_ptr<QNetworkReply> reply(client.network.get(request));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20s))
            << "no end within 20 s of a 60 s time-out";
        EXPECT_EQ(reply->error(), QNetworkReply::UnknownProxyError) << reply->errorString().toStdString();
        EXPECT_TRUE(
            log.contains(QStringLiteral("proxy 127.0.0.1:%1: CONNECT %2:4443 failed: a head past its bound")
                             .arg(proxy.port())
                             .arg(kHost)))
            << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(waitUntil([&] { return written->closed.load(); }, 5s))
            << written->written.load() << " bytes written and the connection still open";
        EXPECT_LE(written->written.load(), HttpResponseReader::kMaxHeadBytes + 16 * 1024 * 1024);
        EXPECT_TRUE(client.resolver->asked().isEmpty());
    }
}

// A proxy that answers 407 is asked again, once, over a new connection, with the user and password
// of the proxy's address: Digest when it offers Digest, else Basic. Without a password, or when it
// refuses the one given, or when it offers only ways this does not answer, the request fails as a
// proxy that asks for authentication, and the log says which.
TEST(HttpNetworkProxy, AProxyThatAsksForAPasswordIsAnsweredWithTheOneItsAddressCarries)
{
    const QByteArray basic = "Basic realm=\"daloro proxy\"";
    const QByteArray digest =
        "Digest realm=\"daloro proxy\", nonce=\"n0nce\", qop=\"auth,auth-int\", opaque=\"op\"";
    const struct
    {
        const char *name;
        QString user;
        QString password;
        QList<QByteArray> challenges; // one Proxy-Authenticate field each
        bool acceptsTheAnswer;
        QByteArray answeredWith; // the scheme of the second CONNECT
        QNetworkReply::NetworkError error;
        int connections;
        const char *logged;
    } cases[] = {
        {"Basic",
         QStringLiteral("daloro"),
         QStringLiteral("pa:ss wörd"),
         {basic},
         true,
         "Basic",
         QNetworkReply::NoError,
         2,
         nullptr},
        {"Digest",
         QStringLiteral("daloro"),
         QStringLiteral("pa:ss wörd"),
         {digest},
         true,
         "Digest",
         QNetworkReply::NoError,
         2,
         nullptr},
        {"Digest SHA-256-sess, offered after Basic",
         QStringLiteral("daloro"),
         QStringLiteral("secret"),
         {basic, "Digest realm=\"daloro proxy\", nonce=\"n0nce\", qop=\"auth\", algorithm=SHA-256-sess"},
         true,
         "Digest",
         QNetworkReply::NoError,
         2,
         nullptr},
        {"no password in the address",
         QString(),
         QString(),
         {basic},
         true,
         "",
         QNetworkReply::ProxyAuthenticationRequiredError,
         1,
         "asks for a password, and its address carries none"},
        {"a password the proxy refuses",
         QStringLiteral("daloro"),
         QStringLiteral("wrong"),
         {basic},
         false,
         "Basic",
         QNetworkReply::ProxyAuthenticationRequiredError,
         2,
         "refused the password of its address"},
        {"only ways not answered",
         QStringLiteral("daloro"),
         QStringLiteral("secret"),
         {"NTLM", "Negotiate"},
         true,
         "",
         QNetworkReply::ProxyAuthenticationRequiredError,
         1,
         "offers ntlm, negotiate"},
    };
    const NamedService service(kHost);
    ASSERT_TRUE(service.listening());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray target = kHost.toLatin1() + ':' + QByteArray::number(service.port());
        HttpTunnelProxy proxy;
        proxy.answer([&](const HttpTunnelProxy::Connect &request) {
            const QByteArray &given = request.authorization;
            const bool valid =
                given == "Basic " + (c.user.toUtf8() + ':' + c.password.toUtf8()).toBase64() ||
                digestAnswers(given, target, "daloro proxy", "n0nce", c.user.toUtf8(), c.password.toUtf8());
            if (valid && c.acceptsTheAnswer)
                return HttpTunnelProxy::established();
            QByteArray refusal = "HTTP/1.1 407 Proxy Authentication Required\r\n";
            for (const QByteArray &challenge : c.challenges)
                refusal += "Proxy-Authenticate: " + challenge + "\r\n";
            return refusal + "Content-Length: 0\r\n\r\n";
        });
        ASSERT_TRUE(proxy.listen());
        ProxiedNetwork client;
        client.network.setProxy(httpProxy(proxy.port(), c.user, c.password));
        LogCapture log;
        const auto reply = client.get(service.port());
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(proxy.made(), c.connections);
        ASSERT_EQ(proxy.requests().size(), c.connections);
        EXPECT_TRUE(proxy.requests().front().authorization.isEmpty());
        if (c.connections > 1) {
            EXPECT_TRUE(proxy.requests().last().authorization.startsWith(c.answeredWith + ' '));
        }
        if (c.error == QNetworkReply::NoError) {
            EXPECT_EQ(reply->readAll(), "{\"path\":\"/p\"}");
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.lines().join(u'\n').toStdString();
        }
        const QString logged = log.lines().join(u'\n');
        EXPECT_FALSE(!c.password.isEmpty() && logged.contains(c.password)) << logged.toStdString();
    }
}

// A Digest answer without "qop" (the challenge of RFC 2069's form) is fixed by its inputs: checked
// against a value worked out apart from this code.
TEST(HttpNetworkProxy, ADigestAnswerWithoutProtectionIsTheKnownOne)
{
    QString why;
    const QByteArray answer =
        ProxyTunnel::answer({"Digest realm=\"proxy\", nonce=\"abc\""}, "api.daloro.test:443",
                            QStringLiteral("daloro"), QStringLiteral("secret"), &why);
    EXPECT_EQ(digestParameters(answer).value("response"), "37caa348b918000a9765e77ba334ec51")
        << answer.constData();
    EXPECT_FALSE(answer.contains("qop"));
    EXPECT_TRUE(ProxyTunnel::answer({"Digest realm=\"p\", nonce=\"n\", algorithm=SHA-512"}, "h:1",
                                    QStringLiteral("u"), QStringLiteral("p"), &why)
                    .isEmpty());
}

// A proxy that refuses the tunnel, answers what is no answer, closes, cannot be reached, or only
// forwards plain http requests fails the request with the proxy's error; the request never goes
// direct instead: the host is never looked up here, and the service never hears of it.
TEST(HttpNetworkProxy, AProxyThatRefusesFailsTheRequestAndNothingGoesDirect)
{
    const NamedService service(kHost);
    ASSERT_TRUE(service.listening());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();

    const struct
    {
        const char *name;
        QNetworkProxy::ProxyType type;
        QByteArray answer; // of the HTTP proxy; for SOCKS5, the reply code
        bool unreachable;  // no proxy listens
        QNetworkReply::NetworkError error;
    } cases[] = {
        {"403", QNetworkProxy::HttpProxy, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", false,
         QNetworkReply::ProxyConnectionRefusedError},
        {"502", QNetworkProxy::HttpProxy, "HTTP/1.1 502 Bad Gateway\r\n\r\n", false,
         QNetworkReply::ConnectionRefusedError},
        {"no HTTP", QNetworkProxy::HttpProxy, "SSH-2.0-OpenSSH_9.2\r\n\r\n", false,
         QNetworkReply::UnknownProxyError},
        {"bytes after its answer", QNetworkProxy::HttpProxy, "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 200 OK\r\n",
         false, QNetworkReply::UnknownProxyError},
        {"a close without an answer", QNetworkProxy::HttpProxy, "", false,
         QNetworkReply::ProxyConnectionClosedError},
        {"no HTTP proxy listening",
         QNetworkProxy::HttpProxy,
         {},
         true,
         QNetworkReply::ProxyConnectionRefusedError},
        // One that only forwards plain http requests: never asked anything.
        {"a caching proxy", QNetworkProxy::HttpCachingProxy, HttpTunnelProxy::established(), false,
         QNetworkReply::UnknownProxyError},
        // A SOCKS5 proxy that refuses by its rules says so, naming itself; the host's own faults
        // are reported as a direct connection reports them.
        {"SOCKS5: not allowed", QNetworkProxy::Socks5Proxy, "\x02", false,
         QNetworkReply::ProxyConnectionRefusedError},
        {"SOCKS5: host unreachable", QNetworkProxy::Socks5Proxy, "\x04", false,
         QNetworkReply::HostNotFoundError},
        {"no SOCKS5 proxy listening",
         QNetworkProxy::Socks5Proxy,
         {},
         true,
         QNetworkReply::ProxyConnectionRefusedError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpTunnelProxy tunnel;
        tunnel.answer([&](const HttpTunnelProxy::Connect &) { return c.answer; });
        Socks5Proxy socks;
        if (!c.answer.isEmpty())
            socks.replyWith(c.answer.front());
        ASSERT_TRUE(tunnel.listen());
        ASSERT_TRUE(socks.listen());
        const bool bySocks = c.type == QNetworkProxy::Socks5Proxy;
        const quint16 port = c.unreachable ? nobody : bySocks ? socks.port() : tunnel.port();
        ProxiedNetwork client;
        client.network.setProxy(QNetworkProxy(c.type, QStringLiteral("127.0.0.1"), port));
        LogCapture log;
        const auto reply = client.get(service.port());
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        if (c.error == QNetworkReply::ProxyConnectionRefusedError && bySocks && !c.unreachable) {
            EXPECT_TRUE(reply->errorString().contains(QStringLiteral("SOCKS5 proxy 127.0.0.1:%1").arg(port)))
                << reply->errorString().toStdString();
        }
        EXPECT_TRUE(client.resolver->asked().isEmpty());
        EXPECT_TRUE(service.server().requests().isEmpty());
        if (c.type == QNetworkProxy::HttpCachingProxy) {
            EXPECT_EQ(tunnel.made(), 0);
            EXPECT_TRUE(log.contains(QLatin1String("a proxy that only forwards plain http requests")))
                << log.lines().join(u'\n').toStdString();
        }
    }
}

// A SOCKS5 proxy from the environment: socks5h:// is handed the host's name and nothing is looked
// up here; socks5:// is handed the address looked up here. A password in the address answers a
// proxy that asks for one (and a wrong one fails the request). TLS is checked for the host's name
// either way.
TEST(HttpNetworkProxy, ASocksFiveProxyIsHandedTheNameOrTheAddressAsItsSchemeSays)
{
    const NamedService service(kHost);
    ASSERT_TRUE(service.listening());
    const struct
    {
        const char *name;
        QByteArray proxyAddress; // %1: the proxy's port
        QByteArray requiredPassword;
        QNetworkReply::NetworkError error;
        QString handed; // the host the proxy was handed
        bool lookedUpHere;
    } cases[] = {
        {"socks5h", "socks5h://127.0.0.1:%1", {}, QNetworkReply::NoError, kHost, false},
        {"socks5", "socks5://127.0.0.1:%1", {}, QNetworkReply::NoError, QStringLiteral("127.0.0.1"), true},
        {"with a password", "socks5h://daloro:pa%20ss%40@127.0.0.1:%1", "pa ss@", QNetworkReply::NoError,
         kHost, false},
        {"with a wrong password", "socks5h://daloro:wrong@127.0.0.1:%1", "pa ss@",
         QNetworkReply::ProxyAuthenticationRequiredError, QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Socks5Proxy proxy;
        if (!c.requiredPassword.isEmpty())
            proxy.requireCredentials("daloro", c.requiredPassword);
        ASSERT_TRUE(proxy.listen());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("https_proxy"),
                           QString::fromLatin1(c.proxyAddress).arg(proxy.port()));
        ProxiedNetwork client;
        client.network.setProxyEnvironment(ProxyEnvironment(environment));
        const auto reply = client.get(service.port());
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(client.resolver->asked().isEmpty(), !c.lookedUpHere);
        ASSERT_FALSE(proxy.requests().isEmpty());
        if (!c.requiredPassword.isEmpty()) {
            EXPECT_EQ(proxy.requests().front().user, "daloro");
        }
        if (c.error != QNetworkReply::NoError)
            continue;
        EXPECT_EQ(proxy.requests().front().host, c.handed);
        EXPECT_EQ(proxy.requests().front().byName, !c.lookedUpHere);
        EXPECT_EQ(reply->readAll(), "{\"path\":\"/p\"}");
    }
}

// The proxy variables of the process's own environment are followed, whatever the desktop's
// settings say: a SOCKS5 proxy handed the name (socks5h://), a proxy given only in ALL_PROXY, a
// host that no_proxy names reached directly. A proxy that is set but cannot be used (SOCKS4, one
// reached over TLS, a scheme of no proxy) fails the request with that said; nothing goes direct.
TEST(HttpNetworkProxy, TheEnvironmentsProxyIsFollowedAndOneThatCannotBeUsedFailsTheRequest)
{
    const NamedService service(kHost);
    ASSERT_TRUE(service.listening());
    Socks5Proxy socks;
    ASSERT_TRUE(socks.listen());
    HttpTunnelProxy tunnel;
    ASSERT_TRUE(tunnel.listen());
    const QByteArray socksPort = QByteArray::number(socks.port());
    const QByteArray tunnelPort = QByteArray::number(tunnel.port());
    enum class Way {
        bySocks,
        byTunnel,
        direct,
        refused,
    };
    const struct
    {
        const char *name;
        QMap<QByteArray, QByteArray> variables;
        Way way;
        const char *said; // in the error, when refused
    } cases[] = {
        {"https_proxy socks5h", {{"https_proxy", "socks5h://127.0.0.1:" + socksPort}}, Way::bySocks, nullptr},
        {"ALL_PROXY alone", {{"ALL_PROXY", "http://127.0.0.1:" + tunnelPort}}, Way::byTunnel, nullptr},
        {"no scheme: http", {{"HTTPS_PROXY", "127.0.0.1:" + tunnelPort}}, Way::byTunnel, nullptr},
        {"no_proxy names the domain",
         {{"https_proxy", "socks5h://127.0.0.1:" + socksPort}, {"no_proxy", "localhost, .daloro.test"}},
         Way::direct,
         nullptr},
        {"SOCKS4", {{"HTTPS_PROXY", "socks4://127.0.0.1:" + socksPort}}, Way::refused, "a SOCKS4 proxy"},
        {"over TLS",
         {{"https_proxy", "https://127.0.0.1:" + tunnelPort}},
         Way::refused,
         "a proxy reached over TLS"},
        {"no proxy scheme",
         {{"all_proxy", "ftp://127.0.0.1:" + tunnelPort}},
         Way::refused,
         "no kind of proxy known"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype socksBefore = socks.made();
        const qsizetype tunnelBefore = tunnel.made();
        const qsizetype servedBefore = service.server().requests().size();
        const ProxyVariables variables(c.variables);
        ProxiedNetwork client;
        LogCapture log;
        const auto reply = client.get(service.port());
        EXPECT_EQ(socks.made() - socksBefore, c.way == Way::bySocks ? 1 : 0);
        EXPECT_EQ(tunnel.made() - tunnelBefore, c.way == Way::byTunnel ? 1 : 0);
        EXPECT_EQ(client.resolver->asked().isEmpty(), c.way != Way::direct);
        if (c.way != Way::refused) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            EXPECT_EQ(reply->readAll(), "{\"path\":\"/p\"}");
            continue;
        }
        EXPECT_EQ(reply->error(), QNetworkReply::UnknownProxyError);
        EXPECT_TRUE(reply->errorString().contains(QLatin1String(c.said)))
            << reply->errorString().toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.said))) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(service.server().requests().size(), servedBefore);
    }
}

// Which proxy the environment gives an address, as curl and the like read the variables.
TEST(ProxyEnvironment, ChoosesTheProxyAsCommandLineProgramsDo)
{
    using Kind = ProxyEnvironment::Choice::Kind;
    struct Expected
    {
        Kind kind;
        QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
        QString host = {};
        quint16 port = 0;
        bool handsTheName = true;
        QString user = {};
        QString password = {};
        QString variable = {};
    };
    const struct
    {
        const char *name;
        QMap<QString, QString> variables;
        const char *url;
        Expected expected;
    } cases[] = {
        // Which variable, and in which case.
        {"nothing set", {}, "https://example.com/", {Kind::unset}},
        {"https_proxy for https",
         {{"https_proxy", "http://p:3128"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 3128, true, {}, {}, "https_proxy"}},
        {"not for http", {{"https_proxy", "http://p:3128"}}, "http://example.com/", {Kind::unset}},
        {"http_proxy for http",
         {{"http_proxy", "http://p:3128"}},
         "http://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 3128, true, {}, {}, "http_proxy"}},
        {"lower case first",
         {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "low", 1, true, {}, {}, "https_proxy"}},
        {"upper case",
         {{"HTTPS_PROXY", "http://up:2"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "up", 2, true, {}, {}, "HTTPS_PROXY"}},
        {"empty counts as unset",
         {{"https_proxy", " "}, {"HTTPS_PROXY", "http://up:2"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "up", 2, true, {}, {}, "HTTPS_PROXY"}},
        {"all_proxy when the scheme's own is unset",
         {{"all_proxy", "socks5h://s:9050"}},
         "http://example.com/",
         {Kind::proxy, QNetworkProxy::Socks5Proxy, "s", 9050, true, {}, {}, "all_proxy"}},
        {"the scheme's own before all_proxy",
         {{"ALL_PROXY", "http://a:1"}, {"https_proxy", "http://h:2"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "h", 2, true, {}, {}, "https_proxy"}},
        {"HTTP_PROXY not in a CGI program",
         {{"HTTP_PROXY", "http://evil:1"}, {"REQUEST_METHOD", "GET"}},
         "http://example.com/",
         {Kind::unset}},

        // The proxy's address.
        {"no scheme is http, its port 80",
         {{"https_proxy", "p"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 80, true, {}, {}, "https_proxy"}},
        {"socks5: the address looked up here, port 1080",
         {{"https_proxy", "SOCKS5://s"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::Socks5Proxy, "s", 1080, false, {}, {}, "https_proxy"}},
        {"credentials, percent-decoded",
         {{"https_proxy", "http://us%40er:p%3Ass@p:8080/"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 8080, true, "us@er", "p:ss", "https_proxy"}},
        {"an IPv6 proxy",
         {{"https_proxy", "socks5h://[::1]:1080"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::Socks5Proxy, "::1", 1080, true, {}, {}, "https_proxy"}},
        {"https://",
         {{"https_proxy", "https://p:443"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "https_proxy"}},
        {"socks4a://",
         {{"all_proxy", "socks4a://p:1080"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "all_proxy"}},
        {"no address",
         {{"https_proxy", "http://:8080"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "https_proxy"}},
        // Decoded, a user name or password may not carry lines into the request to the proxy.
        {"a line break in the user name",
         {{"https_proxy", "http://us%0d%0aX-Evil:%201@p:3128"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "https_proxy"}},
        {"a NUL in the password",
         {{"all_proxy", "socks5h://u:p%00w@s:1080"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "all_proxy"}},
        {"a DEL in the password",
         {{"https_proxy", "http://u:p%7Fw@p:3128"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "https_proxy"}},
        {"a tab in the password",
         {{"https_proxy", "http://u:p%09w@p:3128"}},
         "https://example.com/",
         {Kind::unusable, QNetworkProxy::NoProxy, {}, 0, true, {}, {}, "https_proxy"}},

        // no_proxy, and this computer.
        {"no_proxy: the domain itself",
         {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "https://example.com/",
         {Kind::direct}},
        {"no_proxy: a host under it",
         {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "https://api.example.com/",
         {Kind::direct}},
        {"no_proxy: a leading dot",
         {{"https_proxy", "p:1"}, {"NO_PROXY", ".example.com"}},
         "https://example.com/",
         {Kind::direct}},
        {"no_proxy: a leading star",
         {{"https_proxy", "p:1"}, {"no_proxy", "*.example.com"}},
         "https://a.b.example.com/",
         {Kind::direct}},
        {"no_proxy: another domain that ends alike",
         {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "https://notexample.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 1, true, {}, {}, "https_proxy"}},
        {"no_proxy: any case, blanks, a final dot",
         {{"https_proxy", "p:1"}, {"no_proxy", " other.org ,  EXAMPLE.com "}},
         "https://Api.Example.COM./",
         {Kind::direct}},
        {"no_proxy: *", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://example.com/", {Kind::direct}},
        {"no_proxy: an address",
         {{"https_proxy", "p:1"}, {"no_proxy", "192.0.2.7"}},
         "https://192.0.2.7/",
         {Kind::direct}},
        {"no_proxy: an IPv6 address",
         {{"https_proxy", "p:1"}, {"no_proxy", "[2001:db8::1]"}},
         "https://[2001:db8::1]:8443/",
         {Kind::direct}},
        {"no_proxy: a network",
         {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "https://10.1.2.3/",
         {Kind::direct}},
        {"no_proxy: a name is in no network",
         {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 1, true, {}, {}, "https_proxy"}},
        {"no_proxy: the port named",
         {{"https_proxy", "p:1"}, {"no_proxy", "example.com:443"}},
         "https://example.com/",
         {Kind::direct}},
        {"no_proxy: another port named",
         {{"https_proxy", "p:1"}, {"no_proxy", "example.com:8443"}},
         "https://example.com/",
         {Kind::proxy, QNetworkProxy::HttpProxy, "p", 1, true, {}, {}, "https_proxy"}},
        {"no_proxy before an unusable proxy",
         {{"https_proxy", "socks4://p:1"}, {"no_proxy", "example.com"}},
         "https://example.com/",
         {Kind::direct}},
        {"this computer by name", {{"https_proxy", "p:1"}}, "https://localhost:8443/", {Kind::direct}},
        {"this computer by address", {{"all_proxy", "p:1"}}, "http://127.0.0.1:8080/", {Kind::direct}},
        {"this computer over IPv6", {{"all_proxy", "p:1"}}, "http://[::1]:8080/", {Kind::direct}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (auto it = c.variables.begin(); it != c.variables.end(); ++it)
            environment.insert(it.key(), it.value());
        const ProxyEnvironment::Choice got = ProxyEnvironment(environment).choose(QUrl(QLatin1String(c.url)));
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.variable, c.expected.variable);
        EXPECT_EQ(got.problem.isEmpty(), got.kind != Kind::unusable);
        if (got.kind != Kind::proxy)
            continue;
        EXPECT_EQ(got.proxy.type(), c.expected.type);
        EXPECT_EQ(got.proxy.hostName(), c.expected.host);
        EXPECT_EQ(got.proxy.port(), c.expected.port);
        EXPECT_EQ(got.proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability),
                  c.expected.handsTheName);
        EXPECT_EQ(got.proxy.user(), c.expected.user);
        EXPECT_EQ(got.proxy.password(), c.expected.password);
    }
}

namespace {

// A GET of `url` through `network`, waited for.
std::unique_ptr<QNetworkReply> sendAndWait(HttpNetwork &network, const QUrl &url,
                                           std::chrono::milliseconds timeLimit = 60s)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeLimit.count()));
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    EXPECT_TRUE(promptly([&] { return reply->isFinished(); }, 20s)) << "no end within 20 s";
    return reply;
}

} // namespace

// Through a SOCKS5 proxy, handed the name or the address, sequential requests to one place ride
// one connection: the connection kept between them is checked on its own descriptor, and found
// open. Once the proxy has closed it, its close not yet seen by the client (the event loop has had
// no turn since), a POST, which is never sent twice, goes over a new connection instead.
TEST(HttpNetworkProxy, ConnectionsThroughASocksFiveProxyAreKeptAndChecked)
{
    for (const char *scheme : {"socks5h", "socks5"}) {
        SCOPED_TRACE(scheme);
        RawHttpServer origin([](const RawHttpServer::Request &request, QTcpSocket *socket) {
            socket->write(RawHttpServer::ok(request.target));
        });
        ASSERT_TRUE(origin.listen());
        Socks5Proxy proxy;
        ASSERT_TRUE(proxy.listen());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("http_proxy"),
                           QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(proxy.port()));
        ProxiedNetwork client;
        client.network.setProxyEnvironment(ProxyEnvironment(environment));
        const QString base = QStringLiteral("http://%1:%2").arg(kHost).arg(origin.port());
        for (int i = 0; i < 8; ++i) {
            const auto reply = sendAndWait(client.network, QUrl(base + QStringLiteral("/%1").arg(i)));
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            EXPECT_EQ(reply->readAll(), "/" + QByteArray::number(i));
        }
        EXPECT_EQ(proxy.made(), 1);
        EXPECT_EQ(origin.made(), 1);

        proxy.closeAll();
        const std::unique_ptr<QNetworkReply> post(
            client.network.post(QNetworkRequest(QUrl(base + QStringLiteral("/note"))), QByteArray("{}")));
        // The reply looks for a connection before the client has read the close.
        QCoreApplication::sendPostedEvents(post.get(), QEvent::MetaCall);
        ASSERT_TRUE(promptly([&] { return post->isFinished(); }, 20s));
        EXPECT_EQ(post->error(), QNetworkReply::NoError) << post->errorString().toStdString();
        EXPECT_EQ(post->readAll(), "/note");
        EXPECT_EQ(proxy.made(), 2);
        ASSERT_EQ(origin.requests().size(), 9);
        EXPECT_EQ(origin.requests().last().connection, 2);
    }
}

// A connection is kept for the route it was made over: when the proxy settings change between
// requests (the desktop's may, while the program runs), each request takes a kept connection of
// its own route only (direct, one proxy, another, the same proxy with other credentials), or
// makes a new one over it.
TEST(HttpNetworkProxy, AKeptConnectionIsTakenOnlyOverTheRouteItWasMadeOver)
{
    RawHttpServer origin([](const RawHttpServer::Request &request, QTcpSocket *socket) {
        socket->write(RawHttpServer::ok(request.target));
    });
    ASSERT_TRUE(origin.listen());
    HttpTunnelProxy first;
    HttpTunnelProxy second;
    Socks5Proxy socks;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());
    ASSERT_TRUE(socks.listen());
    const QString localhost = QStringLiteral("127.0.0.1");
    const struct
    {
        const char *name;
        QNetworkProxy proxy;
    } routes[] = {
        {"direct", QNetworkProxy(QNetworkProxy::NoProxy)},
        {"first", QNetworkProxy(QNetworkProxy::HttpProxy, localhost, first.port())},
        {"first, signed in", QNetworkProxy(QNetworkProxy::HttpProxy, localhost, first.port(),
                                           QStringLiteral("u"), QStringLiteral("p"))},
        {"second", QNetworkProxy(QNetworkProxy::HttpProxy, localhost, second.port())},
        {"socks", QNetworkProxy(QNetworkProxy::Socks5Proxy, localhost, socks.port())},
    };
    // The route of each request, in turn: new ones, and again ones taken before.
    const int order[] = {0, 1, 1, 3, 0, 2, 4, 1, 0, 3, 4, 2};
    ProxiedNetwork client;
    QMap<int, int> connectionOf; // route -> the origin's connection it carries requests on
    for (size_t step = 0; step < std::size(order); ++step) {
        const int route = order[step];
        SCOPED_TRACE(testing::Message() << "request " << step << ", " << routes[route].name);
        const int proxiesBefore = first.made() + second.made() + socks.made();
        client.network.setProxy(routes[route].proxy);
        const auto reply = sendAndWait(
            client.network, QUrl(QStringLiteral("http://%1:%2/%3").arg(kHost).arg(origin.port()).arg(step)));
        ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        const int connection = origin.requests().last().connection;
        const bool taken = connectionOf.contains(route);
        if (taken) {
            EXPECT_EQ(connection, connectionOf.value(route));
            EXPECT_EQ(first.made() + second.made() + socks.made(), proxiesBefore);
            continue;
        }
        EXPECT_EQ(connection, origin.made()) << "not a new connection";
        EXPECT_EQ(first.made() + second.made() + socks.made(), proxiesBefore + (route == 0 ? 0 : 1));
        connectionOf.insert(route, connection);
    }
    EXPECT_EQ(first.made(), 2);
    EXPECT_EQ(second.made(), 1);
    EXPECT_EQ(socks.made(), 1);
}

namespace {

// A proxy of the test's own that takes connections and answers as the test says, on its own
// schedule: never, or a byte at a time.
class HostileProxy
{
public:
    // Each connection is answered with `opening` at once, then with one byte of `trickle` every
    // `every` (real time), endlessly; nothing at all when both are empty.
    explicit HostileProxy(QByteArray opening = {}, char trickle = 0,
                          std::chrono::milliseconds every = std::chrono::milliseconds(20))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, opening, trickle, every] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                client->setParent(&m_server);
                client->write(opening);
                if (trickle == 0)
                    continue;
                auto *timer = new QTimer(client);
                QObject::connect(timer, &QTimer::timeout, client,
                                 [client, trickle] { client->write(&trickle, 1); });
                timer->start(every);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

// A proxy that never answers, one that trickles an answer that never ends, and one whose tunnel
// leads to a host that never answers: the request ends at its own time limit, as canceled (what
// the callers take for a time-out), and the error and the log say which did not answer, the proxy
// or the host through it.
TEST(HttpNetworkProxy, ARequestThatTimesOutThroughAProxySaysWhatDidNotAnswer)
{
    RawHttpServer silentOrigin([](const RawHttpServer::Request &, QTcpSocket *) {});
    ASSERT_TRUE(silentOrigin.listen());
    HostileProxy mute;
    HostileProxy trickling("HTTP/1.1 200 OK\r\nX-Slow: ", 'a');
    HostileProxy muteSocks;
    HostileProxy tricklingSocks(QByteArray("\x05", 1));
    HttpTunnelProxy tunnel;
    Socks5Proxy socks;
    ASSERT_TRUE(mute.listen() && trickling.listen() && muteSocks.listen() && tricklingSocks.listen() &&
                tunnel.listen() && socks.listen());
    const QString origin = QStringLiteral("%1:%2").arg(kHost).arg(silentOrigin.port());
    enum class Silent {
        proxy,
        host,
    };
    const struct
    {
        const char *name;
        QNetworkProxy::ProxyType type;
        quint16 port;
        Silent silent;
    } cases[] = {
        {"a proxy that never answers CONNECT", QNetworkProxy::HttpProxy, mute.port(), Silent::proxy},
        {"a proxy that trickles its answer", QNetworkProxy::HttpProxy, trickling.port(), Silent::proxy},
        {"a host silent after the proxy's 200", QNetworkProxy::HttpProxy, tunnel.port(), Silent::host},
        {"a SOCKS5 proxy that never answers", QNetworkProxy::Socks5Proxy, muteSocks.port(), Silent::proxy},
        {"a SOCKS5 proxy that answers half", QNetworkProxy::Socks5Proxy, tricklingSocks.port(),
         Silent::proxy},
        {"a host silent through a SOCKS5 proxy", QNetworkProxy::Socks5Proxy, socks.port(), Silent::host},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProxiedNetwork client;
        client.network.setProxy(QNetworkProxy(c.type, QStringLiteral("127.0.0.1"), c.port));
        LogCapture log;
        // The time limit runs from the request's start, and again from each write: a silent host is
        // given time enough for the proxy to connect to it first, on a busy computer too.
        const auto reply = sendAndWait(client.network, QUrl(QStringLiteral("http://%1/").arg(origin)),
                                       c.silent == Silent::proxy ? 300ms : 1500ms);
        EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
        const QString proxy = QStringLiteral("127.0.0.1:%1").arg(c.port);
        const QString said =
            c.silent == Silent::proxy
                ? QStringLiteral("the proxy %1 did not answer").arg(proxy)
                : QStringLiteral("%1 did not answer through the proxy %2").arg(origin, proxy);
        const QString logged =
            c.silent == Silent::proxy
                ? QStringLiteral("proxy %1 did not answer the request for a connection to %2")
                      .arg(proxy, origin)
                : QStringLiteral("%1 did not answer through ").arg(origin);
        EXPECT_TRUE(reply->errorString().contains(said)) << reply->errorString().toStdString();
        EXPECT_TRUE(log.contains(logged)) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(proxy)) << log.lines().join(u'\n').toStdString();
    }
}

// A SOCKS5 proxy's answers are read by their sizes, and no further: one that answers what is no
// SOCKS5, chooses a way to sign in that was not offered, or sends more than its reply (a flood of
// it included) fails the request at once, naming the proxy, with nothing read past the bound; a
// reply that names the bound address by a host name of any length is read whole, and the host is
// reached.
TEST(HttpNetworkProxy, ASocksFiveProxysAnswersAreReadByTheirSizes)
{
    RawHttpServer origin([](const RawHttpServer::Request &request, QTcpSocket *socket) {
        socket->write(RawHttpServer::ok(request.target));
    });
    ASSERT_TRUE(origin.listen());
    const QByteArray chose = QByteArray("\x05\x00", 2);
    const QByteArray succeeded = QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38", 10);
    const struct
    {
        const char *name;
        QByteArray answer; // all of it at once, to any greeting
        QString logged;
    } hostile[] = {
        {"no SOCKS5", "HTTP/1.1 400 Bad Request\r\n\r\n", QStringLiteral("its answer is not SOCKS5")},
        {"a way to sign in not offered", QByteArray("\x05\x01", 2),
         QStringLiteral("a way to sign in that was not offered (0x01)")},
        {"bytes after its reply", chose + succeeded + "HTTP/1.1 200 OK\r\n\r\n",
         QStringLiteral("bytes came after its reply")},
        {"a flood after its reply", chose + succeeded + QByteArray(4 * 1024 * 1024, 'x'),
         QStringLiteral("bytes came after its reply")},
        {"an unknown address type", chose + QByteArray("\x05\x00\x00\x09", 4) + QByteArray(64, '\0'),
         QStringLiteral("unknown address type")},
    };
    for (const auto &c : hostile) {
        SCOPED_TRACE(c.name);
        HostileProxy proxy(c.answer);
        ASSERT_TRUE(proxy.listen());
        ProxiedNetwork client;
        client.network.setProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxy.port()));
        LogCapture log;
        const auto reply =
            sendAndWait(client.network, QUrl(QStringLiteral("http://%1:%2/").arg(kHost).arg(origin.port())));
        EXPECT_EQ(reply->error(), QNetworkReply::UnknownProxyError) << reply->errorString().toStdString();
        EXPECT_TRUE(
            reply->errorString().contains(QStringLiteral("SOCKS5 proxy 127.0.0.1:%1").arg(proxy.port())))
            << reply->errorString().toStdString();
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(origin.made(), 0);
    }

    for (const int length : {1, 40, 255}) {
        SCOPED_TRACE(length);
        Socks5Proxy proxy;
        proxy.bindName(QByteArray(length, 'b'));
        ASSERT_TRUE(proxy.listen());
        ProxiedNetwork client;
        client.network.setProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxy.port()));
        const auto reply = sendAndWait(
            client.network, QUrl(QStringLiteral("http://%1:%2/named").arg(kHost).arg(origin.port())));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), "/named");
    }
}

// A user name or password that holds a control character, however the proxy was set (the
// environment's address, percent-encoded; the program's own settings), is never sent: the request
// fails before any connection, saying why, and goes nowhere else instead.
TEST(HttpNetworkProxy, ProxyCredentialsWithAControlCharacterAreRefusedBeforeAnyConnection)
{
    RawHttpServer origin([](const RawHttpServer::Request &request, QTcpSocket *socket) {
        socket->write(RawHttpServer::ok(request.target));
    });
    ASSERT_TRUE(origin.listen());
    HttpTunnelProxy tunnel;
    Socks5Proxy socks;
    ASSERT_TRUE(tunnel.listen() && socks.listen());
    const QString tunnelAt = QStringLiteral("127.0.0.1:%1").arg(tunnel.port());
    const QString socksAt = QStringLiteral("127.0.0.1:%1").arg(socks.port());
    const struct
    {
        const char *name;
        QString variable; // https_proxy, when set
        QNetworkProxy proxy;
    } cases[] = {
        {"CR LF in the environment's user name",
         QStringLiteral("http://u%0d%0aX-Injected:%201:p@") + tunnelAt,
         {}},
        {"LF in the environment's password", QStringLiteral("http://u:p%0aw@") + tunnelAt, {}},
        {"NUL in a SOCKS5 password", QStringLiteral("socks5h://u:p%00@") + socksAt, {}},
        {"CR in the settings' user name",
         {},
         QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tunnel.port(),
                       QStringLiteral("u\r"), QStringLiteral("p"))},
        {"DEL in the settings' SOCKS5 password",
         {},
         QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socks.port(),
                       QStringLiteral("u"), QStringLiteral("p\x7f"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProxiedNetwork client;
        if (c.variable.isEmpty()) {
            client.network.setProxy(c.proxy);
        } else {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("https_proxy"), c.variable);
            client.network.setProxyEnvironment(ProxyEnvironment(environment));
        }
        LogCapture log;
        const auto reply = client.get(origin.port());
        EXPECT_EQ(reply->error(), QNetworkReply::UnknownProxyError) << reply->errorString().toStdString();
        EXPECT_TRUE(reply->errorString().contains(QLatin1String("control character")))
            << reply->errorString().toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("control character")))
            << log.lines().join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("X-Injected")));
        EXPECT_EQ(tunnel.made() + socks.made() + origin.made(), 0);
        EXPECT_TRUE(client.resolver->asked().isEmpty());
    }
}
