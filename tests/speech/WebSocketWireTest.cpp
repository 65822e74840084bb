// The speech connection on the wire: the WebSocket frames the service sends and the client's
// answers, the answer to the upgrade, the proxies the connection goes through, and the race between
// the service's addresses.
#include "speech/WebSocketSession.h"

#include "SpeechRig.h"
#include "common/Behaviour.h"
#include "common/HttpServer.h"
#include "net/ConnectionRace.h"
#include "net/HttpResponseReader.h"
#include "net/LocalServices.h"
#include "speech/SpeechEmulator.h"
#include "support/FullQueue.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using daloro::emu::SpeechEmulator;

namespace daloro {
namespace {

// The service's name in these tests: the test's resolver, and the proxies, take it to 127.0.0.1.
const QString kServiceName = QStringLiteral("speech.daloro.test");

// One frame the client sent: masked as a client's must be, its payload unmasked.
struct SentFrame
{
    quint8 opcode = 0;
    bool final = false;
    bool masked = false;
    QByteArray payload;
};

// The frames in `bytes`, as a client sends them; a frame cut off at the end is left out.
QList<SentFrame> sentFrames(const QByteArray &bytes)
{
    QList<SentFrame> frames;
    qsizetype at = 0;
    while (bytes.size() - at >= 2) {
        SentFrame frame;
        frame.final = (quint8(bytes.at(at)) & 0x80) != 0;
        frame.opcode = quint8(bytes.at(at)) & 0x0F;
        frame.masked = (quint8(bytes.at(at + 1)) & 0x80) != 0;
        quint64 length = quint8(bytes.at(at + 1)) & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            length = qFromBigEndian<quint16>(bytes.constData() + at + 2);
            header = 4;
        } else if (length == 127) {
            length = qFromBigEndian<quint64>(bytes.constData() + at + 2);
            header = 10;
        }
        const qsizetype maskAt = at + header;
        if (frame.masked)
            header += 4;
        if (quint64(bytes.size() - at - header) < length)
            break;
        frame.payload = bytes.mid(at + header, qsizetype(length));
        if (frame.masked) {
            for (qsizetype i = 0; i < frame.payload.size(); ++i)
                frame.payload[i] = char(frame.payload[i] ^ bytes.at(maskAt + (i & 3)));
        }
        frames.append(frame);
        at += header + qsizetype(length);
    }
    return frames;
}

// A frame of the service's that is not the last of its message.
QByteArray fragment(quint8 opcode, const QByteArray &payload)
{
    QByteArray frame = test::RawWebSocketPeer::frame(opcode, payload);
    frame[0] = char(frame[0] & 0x7F);
    return frame;
}

QByteArray closeFrame(quint16 code, const QByteArray &reason = {})
{
    char bytes[2];
    qToBigEndian(code, bytes);
    return test::RawWebSocketPeer::frame(0x8, QByteArray(bytes, 2) + reason);
}

// A proxy setting as the environment gives it.
ProxyEnvironment proxyVariables(const QMap<QString, QString> &variables)
{
    QProcessEnvironment environment;
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    return ProxyEnvironment(environment);
}

std::shared_ptr<test::NamedAddresses> serviceResolver()
{
    return std::make_shared<test::NamedAddresses>(
        QMap<QString, QList<QHostAddress>>{{kServiceName, {QHostAddress(QHostAddress::LocalHost)}}});
}

// The service's address under its name, at the emulator's port.
QUrl namedUrl(const SpeechEmulator &speech)
{
    QUrl url = speech.url();
    url.setHost(kServiceName);
    return url;
}

// Sets the application's proxy (the desktop's, as far as the program can tell) while it lives.
class ApplicationProxy
{
public:
    explicit ApplicationProxy(const QNetworkProxy &proxy)
        : m_before(QNetworkProxy::applicationProxy())
    {
        QNetworkProxy::setApplicationProxy(proxy);
    }
    ~ApplicationProxy() { QNetworkProxy::setApplicationProxy(m_before); }
    ApplicationProxy(const ApplicationProxy &) = delete;
    ApplicationProxy &operator=(const ApplicationProxy &) = delete;

private:
    QNetworkProxy m_before;
};

// The frames of an open connection: whole messages however they were cut, control frames between
// fragments, pings answered with their own payload, and every breach of the protocol (or close of
// the service's) ending the connection with the close code it calls for, answered by a close frame
// that carries the code, and a sentence that says why.
TEST(WebSocketFraming, ReadsTheServicesFramesAndAnswersAsTheProtocolSays)
{
    using Peer = test::RawWebSocketPeer;
    const QString protocol = QStringLiteral("Speech recognition broke the connection's protocol.");
    const QString notUtf8 = QStringLiteral("Speech recognition sent text that is not valid UTF-8.");
    const QString tooLarge = QStringLiteral("Speech recognition sent a message that is too large.");
    const QString closedNormally = QStringLiteral("The connection was closed.");
    // A close frame sent without a code: the client's answer carries none either.
    constexpr int kNoCode = 1005;
    QByteArray masked = QByteArray("\x81\x85", 2) + QByteArray("\x01\x02\x03\x04", 4) + "hello";
    for (int i = 0; i < 5; ++i)
        masked[6 + i] = char(masked[6 + i] ^ masked[2 + (i & 3)]);
    const struct
    {
        const char *name;
        QByteArray sent;
        QList<QByteArray> messages; // handed on, in order
        QByteArray pong;            // the payload of the client's pong; null when none
        QString lost;               // why the connection ended; empty when it stays open
        int answeredClose;          // the code of the client's close frame; 0 when none
    } cases[] = {
        {"a text message in three fragments, a ping between them",
         fragment(0x1, "hel") + fragment(0x0, "lo ") + Peer::frame(0x9, "are you there") +
             Peer::frame(0x0, "w\xc3\xb6rld"),
         {"hello w\xc3\xb6rld"},
         "are you there",
         {},
         0},
        {"a character cut between two fragments",
         fragment(0x1, "caf\xc3") + Peer::frame(0x0, "\xa9"),
         {"caf\xc3\xa9"},
         {},
         {},
         0},
        {"binary messages of each length form",
         Peer::frame(0x2, QByteArray(125, 'a')) + Peer::frame(0x2, QByteArray(126, 'b')) +
             Peer::frame(0x2, QByteArray(70000, 'c')),
         {QByteArray(125, 'a'), QByteArray(126, 'b'), QByteArray(70000, 'c')},
         {},
         {},
         0},
        {"an empty text message after a pong nobody asked for",
         Peer::frame(0xA, "x") + Peer::frame(0x1, ""),
         {""},
         {},
         {},
         0},
        {"a masked frame", masked, {}, {}, protocol, 1002},
        {"reserved bits set", QByteArray("\xc1\x05hello", 7), {}, {}, protocol, 1002},
        {"an unknown opcode", Peer::frame(0x3, "x"), {}, {}, protocol, 1002},
        {"a continuation without a message", Peer::frame(0x0, "x"), {}, {}, protocol, 1002},
        {"a new message inside a fragmented one",
         fragment(0x1, "a") + Peer::frame(0x1, "b"),
         {},
         {},
         protocol,
         1002},
        {"a fragmented ping", fragment(0x9, "x"), {}, {}, protocol, 1002},
        {"a ping of 126 bytes", Peer::frame(0x9, QByteArray(126, 'p')), {}, {}, protocol, 1002},
        {"a frame past the size bound, its payload never sent",
         Peer::header(0x2, quint64(WebSocketSession::kMaxMessageBytes) + 1),
         {},
         {},
         tooLarge,
         1009},
        {"fragments past the size bound together",
         fragment(0x2, QByteArray(10, 'a')) +
             Peer::header(0x0, quint64(WebSocketSession::kMaxMessageBytes) - 9),
         {},
         {},
         tooLarge,
         1009},
        {"an overlong form", Peer::frame(0x1, "\xc0\xaf"), {}, {}, notUtf8, 1007},
        {"a surrogate", Peer::frame(0x1, "\xed\xa0\x80"), {}, {}, notUtf8, 1007},
        {"past U+10FFFF", Peer::frame(0x1, "\xf4\x90\x80\x80"), {}, {}, notUtf8, 1007},
        {"text that ends inside a character", Peer::frame(0x1, "caf\xc3"), {}, {}, notUtf8, 1007},
        {"a close with 1000, and a message after it",
         closeFrame(1000) + Peer::frame(0x1, "late"),
         {},
         {},
         closedNormally,
         1000},
        {"a close without a code", Peer::frame(0x8, ""), {}, {}, closedNormally, kNoCode},
        {"a close with 1011 and a reason",
         closeFrame(1011, "overloaded"),
         {},
         {},
         QStringLiteral("Speech recognition closed the connection (code 1011)."),
         1011},
        {"a close with a private code",
         closeFrame(4000),
         {},
         {},
         QStringLiteral("Speech recognition closed the connection (code 4000)."),
         4000},
        {"a close of one byte", Peer::frame(0x8, "\x03"), {}, {}, protocol, 1002},
        {"a close with a code that is never sent", closeFrame(1005), {}, {}, protocol, 1002},
        {"a close whose reason is not UTF-8", closeFrame(1000, "\xff"), {}, {}, notUtf8, 1007},
    };
    SystemClock clock;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        const QString start = test::startMessage();
        WebSocketSession session(peer.url(), start, clock);
        QList<QByteArray> messages;
        std::vector<QString> lost;
        QObject::connect(&session, &WebSocketSession::messageReceived, &session,
                         [&](const QByteArray &bytes) { messages.append(bytes); });
        QObject::connect(&session, &WebSocketSession::closed, &session,
                         [&](const WebSocketError &error) { lost.push_back(error.message()); });
        ASSERT_TRUE(test::runTask(session.open()).value().ok());
        peer.write(c.sent);
        const auto answered = [&](quint8 opcode) -> std::optional<SentFrame> {
            for (const SentFrame &frame : sentFrames(peer.received())) {
                if (frame.opcode == opcode)
                    return frame;
            }
            return std::nullopt;
        };
        if (c.lost.isEmpty()) {
            ASSERT_TRUE(test::waitUntil(
                [&] { return messages.size() >= c.messages.size() && (c.pong.isNull() || answered(0xA)); }));
            EXPECT_TRUE(lost.empty());
            EXPECT_TRUE(session.hasSocket());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !lost.empty() && answered(0x8); }));
            EXPECT_EQ(lost, std::vector<QString>{c.lost});
            EXPECT_FALSE(session.hasSocket());
            const QByteArray code = answered(0x8)->payload;
            EXPECT_EQ(code.size() >= 2 ? int(qFromBigEndian<quint16>(code.constData())) : kNoCode,
                      c.answeredClose);
        }
        EXPECT_EQ(messages, c.messages);
        if (!c.pong.isNull()) {
            EXPECT_EQ(answered(0xA)->payload, c.pong);
        }
        // Every frame the client sent is masked, and final: the start message first.
        const QList<SentFrame> sent = sentFrames(peer.received());
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.front().opcode, 0x1);
        EXPECT_EQ(sent.front().payload, start.toUtf8());
        for (const SentFrame &frame : sent)
            EXPECT_TRUE(frame.masked && frame.final);
    }
}

// The answer to the upgrade opens the socket only when it is a switch to WebSocket that answers
// the key sent, and offers nothing that was not asked for; otherwise the opening fails, saying
// why, and the start message never goes out.
TEST(WebSocketUpgrade, OpensOnlyOnASwitchThatAnswersTheKeySent)
{
    const QByteArray switching = "HTTP/1.1 101 Switching Protocols\r\n";
    const auto fields = [](const QByteArray &accept) {
        return "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n";
    };
    using Answer = std::function<QByteArray(const QByteArray &accept)>;
    const struct
    {
        const char *name;
        Answer answer;
        QString why; // in the error; empty when it opens
    } cases[] = {
        {"the right answer, its names in other cases and bare line ends",
         [](const QByteArray &accept) {
             return "HTTP/1.1 101 Switching Protocols\nupgrade: WebSocket\nconnection: keep-alive, upgrade\n"
                    "sec-websocket-accept: " +
                    accept + "\n\n";
         },
         {}},
        {"the answer to another key",
         [&](const QByteArray &) { return switching + fields("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") + "\r\n"; },
         QStringLiteral("Sec-WebSocket-Accept is \"s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\"")},
        {"no answer to the key",
         [&](const QByteArray &) { return switching + "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n"; },
         QStringLiteral("no Sec-WebSocket-Accept")},
        {"a switch to another protocol",
         [&](const QByteArray &accept) {
             return switching + "Upgrade: h2c\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
                    "\r\n\r\n";
         },
         QStringLiteral("Upgrade is \"h2c\"")},
        {"no Connection: Upgrade",
         [&](const QByteArray &accept) {
             return switching + "Upgrade: websocket\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
         },
         QStringLiteral("Connection does not say Upgrade")},
        {"an extension that was not offered",
         [&](const QByteArray &accept) {
             return switching + fields(accept) + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
         },
         QStringLiteral("Sec-WebSocket-Extensions that was not asked for")},
        {"200 in place of the switch",
         [&](const QByteArray &accept) { return "HTTP/1.1 200 OK\r\n" + fields(accept) + "\r\n"; },
         QStringLiteral("HTTP 200 in place of a switch of protocols")},
    };
    SystemClock clock;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::RawWebSocketPeer peer;
        peer.answerUpgrades(c.answer);
        WebSocketSession session(peer.url(), test::startMessage(), clock);
        const auto opened = test::runTask(session.open());
        ASSERT_TRUE(opened.has_value());
        if (c.why.isEmpty()) {
            ASSERT_TRUE(opened->ok()) << opened->error().message().toStdString();
            EXPECT_TRUE(session.hasSocket());
            ASSERT_TRUE(test::waitUntil([&] { return !sentFrames(peer.received()).isEmpty(); }));
            continue;
        }
        ASSERT_FALSE(opened->ok());
        const QString message = opened->error().message();
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("Speech recognition answered the connection wrongly: ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.why)) << message.toStdString();
        EXPECT_FALSE(session.hasSocket());
        QCoreApplication::processEvents();
        EXPECT_TRUE(peer.received().isEmpty()) << "the start message went out";
    }
}

// The speech connection takes the proxy the environment names (by the variable for its scheme,
// else all_proxy, unless no_proxy names the service), or else the application's (the desktop's):
// through an HTTP proxy's tunnel to the service's name, or a SOCKS5 proxy handed the name
// (socks5h://) or the address looked up here (socks5://). The start message and the replies then
// pass through it.
TEST(WebSocketProxy, TheSpeechConnectionGoesThroughTheProxyThatIsSet)
{
    enum class Via { tunnel, socksByName, socksByAddress, direct };
    const struct
    {
        const char *name;
        QMap<QString, QString> variables; // %1 the tunnel's port, %2 the SOCKS5 proxy's
        bool applicationProxy;            // the application's proxy is the tunnel
        Via via;
    } cases[] = {
        {"http_proxy", {{"http_proxy", "http://127.0.0.1:%1"}}, false, Via::tunnel},
        {"HTTP_PROXY without a scheme", {{"HTTP_PROXY", "127.0.0.1:%1"}}, false, Via::tunnel},
        {"all_proxy, socks5h", {{"all_proxy", "socks5h://127.0.0.1:%2"}}, false, Via::socksByName},
        {"ALL_PROXY, socks5", {{"ALL_PROXY", "socks5://127.0.0.1:%2"}}, false, Via::socksByAddress},
        {"https_proxy is not for ws", {{"https_proxy", "http://127.0.0.1:%1"}}, false, Via::direct},
        {"no_proxy names the service",
         {{"all_proxy", "http://127.0.0.1:%1"}, {"no_proxy", "localhost, .daloro.test"}},
         false,
         Via::direct},
        {"the desktop's proxy", {}, true, Via::tunnel},
        {"the environment ahead of the desktop's",
         {{"all_proxy", "socks5h://127.0.0.1:%2"}},
         true,
         Via::socksByName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpeechEmulator speech;
        ASSERT_TRUE(speech.listen(0));
        speech.script(0, {{SpeechEmulator::Trigger::afterStart, 0, SpeechEmulator::Action::reply,
                           QJsonObject{{QStringLiteral("note"), QStringLiteral("through")}}}});
        test::HttpTunnelProxy tunnel;
        test::Socks5Proxy socks;
        ASSERT_TRUE(tunnel.listen());
        ASSERT_TRUE(socks.listen());
        QMap<QString, QString> variables;
        for (auto it = c.variables.begin(); it != c.variables.end(); ++it)
            variables.insert(it.key(), QString(it.value())
                                           .replace(QLatin1String("%1"), QString::number(tunnel.port()))
                                           .replace(QLatin1String("%2"), QString::number(socks.port())));
        std::optional<ApplicationProxy> desktop;
        if (c.applicationProxy)
            desktop.emplace(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tunnel.port()));
        const auto resolver = serviceResolver();
        SystemClock clock;
        WebSocketSession session(namedUrl(speech), test::startMessage(), clock);
        session.setProxyEnvironment(proxyVariables(variables));
        session.setResolver(resolver);
        QList<QByteArray> received;
        QObject::connect(&session, &WebSocketSession::messageReceived, &session,
                         [&](const QByteArray &bytes) { received.append(bytes); });

        const auto opened = test::runTask(session.open());
        ASSERT_TRUE(opened.has_value());
        ASSERT_TRUE(opened->ok()) << opened->error().message().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(received.first(), "{\"note\":\"through\"}");
        ASSERT_EQ(speech.connections().size(), 1U);
        EXPECT_EQ(speech.connections()[0].start.value(QStringLiteral("model")).toString(),
                  QStringLiteral("stt-rt-preview"));

        const QString target = QStringLiteral("%1:%2").arg(kServiceName).arg(speech.port());
        EXPECT_EQ(tunnel.targets(), c.via == Via::tunnel ? QStringList{target} : QStringList{});
        const bool bySocks = c.via == Via::socksByName || c.via == Via::socksByAddress;
        ASSERT_EQ(socks.requests().size(), bySocks ? 1 : 0);
        if (bySocks) {
            EXPECT_EQ(socks.requests()[0].byName, c.via == Via::socksByName);
            EXPECT_EQ(socks.requests()[0].host,
                      c.via == Via::socksByName ? kServiceName : QStringLiteral("127.0.0.1"));
            EXPECT_EQ(socks.requests()[0].port, speech.port());
        }
        // The service's name is looked up here only when the connection is made here.
        const bool looksUp = c.via == Via::direct || c.via == Via::socksByAddress;
        EXPECT_EQ(resolver->asked(), looksUp ? QStringList{kServiceName} : QStringList{});
        session.close();
        ASSERT_TRUE(test::waitUntil([&] { return speech.openConnections() == 0; }));
        EXPECT_EQ(speech.connections()[0].closeCode, 1000);
    }
}

// Over TLS through a proxy, the certificate is checked against the service's name (which the
// proxy's address, 127.0.0.1, is not): one that names the service opens, one that names another
// host fails the opening before anything is sent, through either kind of proxy.
TEST(WebSocketProxy, OverTlsTheServicesNameIsCheckedThroughTheProxy)
{
    const struct
    {
        const char *name;
        QByteArray certificateName;
        bool socks;
        bool opens;
    } cases[] = {
        {"tunnel, the service's certificate", kServiceName.toLatin1(), false, true},
        {"tunnel, another host's certificate", "other.daloro.test", false, false},
        {"SOCKS5, the service's certificate", kServiceName.toLatin1(), true, true},
        {"SOCKS5, another host's certificate", "other.daloro.test", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpeechEmulator speech;
        ASSERT_TRUE(speech.listen(0, SpeechEmulator::Scheme::wss, c.certificateName));
        test::HttpTunnelProxy tunnel;
        test::Socks5Proxy socks;
        ASSERT_TRUE(tunnel.listen());
        ASSERT_TRUE(socks.listen());
        SystemClock clock;
        WebSocketSession session(namedUrl(speech), test::startMessage(), clock);
        session.addTrustedCertificates({speech.certificate()});
        session.setResolver(serviceResolver());
        session.setProxyEnvironment(
            proxyVariables({{QStringLiteral("https_proxy"),
                             c.socks ? QStringLiteral("socks5h://127.0.0.1:%1").arg(socks.port())
                                     : QStringLiteral("http://127.0.0.1:%1").arg(tunnel.port())}}));
        const auto opened = test::runTask(session.open(), 60s);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(tunnel.requests().size() + socks.requests().size(), 1);
        if (c.opens) {
            ASSERT_TRUE(opened->ok()) << opened->error().message().toStdString();
            ASSERT_TRUE(test::waitUntil([&] { return speech.frames().size() == 1; }, 60s));
            continue;
        }
        ASSERT_FALSE(opened->ok());
        EXPECT_EQ(opened->error().socketError(), QAbstractSocket::SslHandshakeFailedError)
            << opened->error().message().toStdString();
        EXPECT_FALSE(session.hasSocket());
        EXPECT_TRUE(speech.connections().empty());
    }
}

// A proxy (or anyone on the plain link to it) that answers CONNECT with a head that never ends is
// cut off at the reader's bound, the clock standing still, so that no time limit ends it: the
// opening fails naming the proxy, the connection to it closes, and no more than the bound and the
// system's buffers went out.
TEST(WebSocketProxy, AnAnswerToConnectThatNeverEndsIsCutOffAtItsBound)
{
    auto written = std::make_shared<emu::EndlessBody>();
    emu::HttpServer proxy([&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
        respond(emu::Behaviour::endlessHead(written).response());
    });
    ASSERT_TRUE(proxy.listen(0));
    FakeClock held;
    test::LogCapture log;
    WebSocketSession session(QUrl(QStringLiteral("wss://%1:4443/transcribe-websocket").arg(kServiceName)),
                             test::startMessage(), held);
    session.setResolver(serviceResolver());
    session.setProxyEnvironment(proxyVariables(
        {{QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())}}));
    const auto opened = test::runTask(session.open(), 60s);
    ASSERT_TRUE(opened.has_value()) << written->written.load() << " bytes sent and the opening goes on";
    ASSERT_FALSE(opened->ok());
    EXPECT_EQ(opened->error().message(),
              QStringLiteral("Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (HTTP): Error "
                             "communicating with HTTP proxy")
                  .arg(proxy.port()));
    EXPECT_TRUE(log.contains(QStringLiteral("a head past its bound")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(session.hasSocket());
    EXPECT_TRUE(test::waitUntil([&] { return written->closed.load(); }, 20s))
        << written->written.load() << " bytes written and the connection still open";
    EXPECT_LE(written->written.load(), HttpResponseReader::kMaxHeadBytes + 16 * 1024 * 1024);
    EXPECT_EQ(held.now(), Clock::Duration::zero());
}

// A proxy that refuses, or cannot be reached, fails the opening with an error that names it; and
// a proxy setting that cannot be used fails it before any connection is made: nothing goes
// direct, and the service's name is never looked up here.
TEST(WebSocketProxy, AProxyThatRefusesOrCannotBeUsedFailsTheConnectionAndNothingGoesDirect)
{
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();

    enum class Proxy { tunnel, socks, none };
    const struct
    {
        const char *name;
        Proxy proxy;
        QByteArray answer; // of the tunnel; for SOCKS5, its reply code
        QString variable;  // https_proxy; %1 the proxy's port
        QString why;       // the error, %1 the proxy's port
    } cases[] = {
        {"403", Proxy::tunnel, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "http://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (HTTP): Proxy denied connection"},
        {"407 with no password to give", Proxy::tunnel,
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n",
         "http://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (HTTP): Proxy requires "
         "authentication"},
        {"502", Proxy::tunnel, "HTTP/1.1 502 Bad Gateway\r\n\r\n", "http://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (HTTP): Connection refused"},
        {"a close without an answer", Proxy::tunnel, "", "http://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (HTTP): Proxy connection closed "
         "prematurely"},
        {"no HTTP proxy listening",
         Proxy::none,
         {},
         "http://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (HTTP): Proxy connection refused"},
        {"SOCKS5: not allowed", Proxy::socks, "\x02", "socks5h://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (SOCKS5): "},
        {"no SOCKS5 proxy listening",
         Proxy::none,
         {},
         "socks5h://127.0.0.1:%1",
         "Couldn't reach speech recognition through the proxy 127.0.0.1:%1 (SOCKS5): "},
        {"a SOCKS4 proxy",
         Proxy::none,
         {},
         "socks4://127.0.0.1:%1",
         "The proxy that is set cannot be used: https_proxy names socks4://127.0.0.1:%1, a SOCKS4 proxy"},
        {"a proxy reached over TLS",
         Proxy::none,
         {},
         "https://127.0.0.1:%1",
         "The proxy that is set cannot be used: https_proxy names https://127.0.0.1:%1, a proxy reached over "
         "TLS"},
        {"no address at all",
         Proxy::none,
         {},
         "http://:%1",
         "The proxy that is set cannot be used: https_proxy holds no proxy address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpTunnelProxy tunnel;
        tunnel.answer([&](const test::HttpTunnelProxy::Connect &) { return c.answer; });
        test::Socks5Proxy socks;
        if (!c.answer.isEmpty())
            socks.replyWith(c.answer.front());
        ASSERT_TRUE(tunnel.listen());
        ASSERT_TRUE(socks.listen());
        const quint16 port = c.proxy == Proxy::tunnel  ? tunnel.port()
                             : c.proxy == Proxy::socks ? socks.port()
                                                       : nobody;
        const auto resolver = serviceResolver();
        SystemClock clock;
        test::LogCapture log;
        WebSocketSession session(
            QUrl(QStringLiteral("wss://%1:%2/").arg(kServiceName).arg(service.serverPort())),
            test::startMessage(), clock);
        session.setResolver(resolver);
        session.setProxyEnvironment(proxyVariables({{QStringLiteral("https_proxy"), c.variable.arg(port)}}));
        const auto opened = test::runTask(session.open(), 60s);
        ASSERT_TRUE(opened.has_value());
        ASSERT_FALSE(opened->ok());
        const QString message = opened->error().message();
        EXPECT_TRUE(message.startsWith(c.why.arg(port))) << message.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("WebSocket: "))) << log.lines().join(u'\n').toStdString();
        EXPECT_FALSE(session.hasSocket());
        EXPECT_TRUE(resolver->asked().isEmpty());
        QCoreApplication::processEvents();
        EXPECT_FALSE(service.hasPendingConnections()) << "a connection went direct";
    }
}

// The service's addresses are raced: a first address whose path drops every packet (a full accept
// queue, which the system answers with silence) holds the connection only for the attempt delay,
// after which the next address is tried, wins and carries the stream.
TEST(WebSocketRace, AnAddressThatNeverAnswersCostsOnlyTheAttemptDelay)
{
    SpeechEmulator speech;
    ASSERT_TRUE(speech.listen(0));
    const test::FullQueue dropping("127.0.0.2", speech.port());
    ASSERT_TRUE(dropping.ok());
    if (!dropping.drops())
        GTEST_SKIP() << "this system does not say that the accept queue is full";
    FakeClock clock;
    WebSocketSession session(namedUrl(speech), test::startMessage(), clock);
    session.setProxyEnvironment(ProxyEnvironment());
    session.setResolver(std::make_shared<test::NamedAddresses>(QMap<QString, QList<QHostAddress>>{
        {kServiceName, {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QHostAddress::LocalHost)}}}));
    auto opened = std::make_shared<std::optional<Result<void, WebSocketError>>>();
    auto opening = session.open().then([opened](Result<void, WebSocketError> result) { *opened = result; });

    // The first attempt is under way and the next is due after the delay: until then nothing
    // else is tried, and nothing opens.
    const Clock::Duration next = clock.now() + ConnectionRace::kAttemptDelay;
    ASSERT_TRUE(test::waitUntil([&] { return clock.waitsUntil(next); }));
    EXPECT_EQ(session.findChildren<QAbstractSocket *>().size(), 1);
    EXPECT_FALSE(opened->has_value());
    clock.advance(ConnectionRace::kAttemptDelay);
    ASSERT_TRUE(test::waitUntil([&] { return opened->has_value(); }, 20s));
    ASSERT_TRUE((*opened)->ok()) << (*opened)->error().message().toStdString();
    EXPECT_EQ(clock.now(), ConnectionRace::kAttemptDelay);
    ASSERT_TRUE(test::waitUntil([&] { return speech.frames().size() == 1; }));
}

} // namespace
} // namespace daloro
