#include "speech/WebSocketSession.h"
#include "core/OutsideText.h"
#include "speech/ChunkQueue.h"

#include "SocketWrites.h"
#include "SpeechRig.h"
#include "common/Jwt.h"
#include "speech/SpeechEmulator.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using daloro::emu::SpeechEmulator;

namespace daloro {
namespace {

using test::startMessage;

// The most bytes TCP lets wait in the system for one direction of a connection: the receiver's
// buffer and the sender's at the largest they may grow to. What a peer got to send beyond what the
// client took and kept sits there.
qint64 loopbackBufferBytes()
{
    const auto largest = [](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return qint64(0);
        return file.read(256).simplified().split(' ').value(2).toLongLong();
    };
    return largest(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem")) +
           largest(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
}

// A session to `speech` that trusts its certificate, on `clock`.
std::unique_ptr<WebSocketSession> sessionTo(const SpeechEmulator &speech, const Clock &clock)
{
    auto session = std::make_unique<WebSocketSession>(speech.url(), startMessage(), clock);
    session->addTrustedCertificates({speech.certificate()});
    return session;
}

// A backlog a client that looks at it never reaches: a test of one that does not stops there.
constexpr qint64 kFarPastTheBound = 8 * WebSocketSession::kMaxBacklogBytes;
// The receive buffer the flood tests give the client's connection: what one read can take.
constexpr int kReceiveBuffer = 64 * 1024;

// The connection of `session`, made by open(): being connected, or the session's own once it is.
QAbstractSocket *transportOf(const WebSocketSession &session)
{
    return session.findChild<QAbstractSocket *>();
}

// Gives the connection `session` is making (open() was called) a receive buffer of kReceiveBuffer,
// so that a read takes no more than that. Returns the most that may then wait to leave when the
// backlog is looked at: the bound, and the pongs to one read, three times its pings at the most.
qint64 holdReads(const WebSocketSession &session)
{
    QAbstractSocket *transport = transportOf(session);
    if (!transport)
        return -1;
    transport->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBuffer);
    // The system doubles what is set, for its own keeping.
    const qint64 receiveBuffer =
        transport->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toLongLong();
    return receiveBuffer > 0 && receiveBuffer <= 2 * kReceiveBuffer
               ? WebSocketSession::kMaxBacklogBytes + 3 * receiveBuffer
               : -1;
}

// What waited to leave when the session dropped its connection for the backlog, as it logged it;
// -1 when it did not.
qint64 droppedBacklog(const test::LogCapture &log)
{
    static const QRegularExpression dropped(QStringLiteral("WebSocket: (\\d+) bytes wait to leave"));
    qint64 waited = -1;
    for (const QString &line : log.lines()) {
        if (const auto match = dropped.match(line); match.hasMatch())
            waited = match.captured(1).toLongLong();
    }
    return waited;
}

class WebSocketSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(speech.listen(0)); }

    SystemClock clock;
    SpeechEmulator speech;
};

TEST_F(WebSocketSessionTest, SendsTheStartMessageFirstThenFramesInOrderAndClosesNormally)
{
    WebSocketSession session(speech.url(), startMessage(), clock);
    QList<QByteArray> received;
    QObject::connect(&session, &WebSocketSession::messageReceived, &session,
                     [&](const QByteArray &bytes) { received.append(bytes); });
    speech.script(0, {{SpeechEmulator::Trigger::afterStart, 0, SpeechEmulator::Action::reply,
                       QJsonObject{{QStringLiteral("note"), QStringLiteral("h\u00e9llo")}}}});

    const auto connected = test::runTask(session.open());
    ASSERT_TRUE(connected.has_value());
    ASSERT_TRUE(connected->ok()) << connected->error().message().toStdString();
    EXPECT_TRUE(session.hasSocket());

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, char('a' + i)))));
    ASSERT_TRUE(test::runTask(session.send(QStringLiteral("{\"type\":\"keepalive\"}"))));
    ASSERT_TRUE(test::waitUntil([&] { return speech.frames().size() == 5 && !received.isEmpty(); }));

    const auto &frames = speech.frames();
    EXPECT_EQ(frames[0].kind, SpeechEmulator::FrameKind::start);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[size_t(i + 1)].kind, SpeechEmulator::FrameKind::audio);
        EXPECT_EQ(frames[size_t(i + 1)].data, QByteArray(3200, char('a' + i)));
    }
    EXPECT_EQ(frames[4].kind, SpeechEmulator::FrameKind::keepalive);
    // A text reply reaches the owner as its UTF-8 bytes.
    EXPECT_EQ(received.first(), QStringLiteral("{\"note\":\"h\u00e9llo\"}").toUtf8());

    session.close();
    EXPECT_FALSE(session.hasSocket());
    ASSERT_TRUE(test::waitUntil([&] { return speech.openConnections() == 0; }));
    EXPECT_EQ(speech.connections()[0].closeCode, 1000);
}

// Each audio frame leaves in one write to the socket, its header (2 bytes, the 2-byte length and
// the 4-byte mask) and its 3,200 bytes together, as a plain WebSocket client writes them; a frame
// written in two pieces would double the program's writes while listening.
TEST_F(WebSocketSessionTest, EachAudioFrameLeavesInOneWrite)
{
    WebSocketSession session(speech.url(), startMessage(), clock);
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    const test::SocketWrites writes(speech.port());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, char('a' + i)))));
    ASSERT_TRUE(test::waitUntil([&] { return speech.frames().size() == 6; }));
    EXPECT_EQ(writes.sizes(), QList<qint64>(5, 3208));
}

TEST_F(WebSocketSessionTest, RefusedHandshakesCarryTheirStatusAndLeaveNoSocket)
{
    struct Case
    {
        int status;
        QString message;
    };
    const Case cases[] = {
        {401, QStringLiteral("Speech recognition refused the connection. Try again.")},
        {403, QStringLiteral("Speech recognition refused the connection. Try again.")},
        {429, QStringLiteral("Speech recognition is busy. Try again in a moment.")},
        {503, QStringLiteral("Couldn't connect to speech recognition (HTTP 503).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        speech.refuseHandshakes(c.status);
        WebSocketSession session(speech.url(), startMessage(), clock);
        QSignalSpy closed(&session, &WebSocketSession::closed);
        const auto connected = test::runTask(session.open());
        ASSERT_TRUE(connected.has_value());
        ASSERT_FALSE(connected->ok());
        EXPECT_EQ(connected->error(), WebSocketError::handshake(c.status));
        EXPECT_EQ(connected->error().message(), c.message);
        EXPECT_FALSE(session.hasSocket());
        // A failed connect is reported by open() alone, never as a loss.
        QCoreApplication::processEvents();
        EXPECT_EQ(closed.count(), 0);
    }
    EXPECT_EQ(speech.refusedHandshakes(), 4);
    EXPECT_TRUE(speech.connections().empty());
}

TEST_F(WebSocketSessionTest, AHandshakeThatNeverCompletesTimesOutAndLeavesNoSocket)
{
    // Accepts the TCP connection, reads the upgrade and never answers it.
    speech.scriptHandshakes(emu::Behaviour::silence());
    FakeClock fake;
    WebSocketSession session(speech.url(), startMessage(), fake);
    session.setHandshakeTimeout(200ms);
    auto opening = session.open();
    ASSERT_TRUE(test::waitUntil([&] { return fake.waitsUntil(200ms); }));
    fake.advance(199ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.waitsUntil(200ms)) << "still waiting for the upgrade";
    fake.advance(1ms);
    const auto connected = test::runTask(std::move(opening));
    ASSERT_TRUE(connected.has_value());
    ASSERT_FALSE(connected->ok());
    EXPECT_EQ(connected->error().kind(), WebSocketError::Kind::transport);
    EXPECT_EQ(connected->error().socketError(), QAbstractSocket::SocketTimeoutError);
    EXPECT_FALSE(session.hasSocket());
    EXPECT_TRUE(speech.connections().empty());
}

TEST_F(WebSocketSessionTest, ReadsTheRefusalStatusOnlyFromAFailedUpgrade)
{
    EXPECT_EQ(WebSocketError::refusalStatus(QStringLiteral(
                  "QWebSocketPrivate::processHandshake: Unhandled http status code: 429 (Too Many "
                  "Requests).")),
              429);
    EXPECT_EQ(WebSocketError::refusalStatus(QStringLiteral("Unhandled http status code: 101 (Switching)")),
              std::nullopt);
    EXPECT_EQ(WebSocketError::refusalStatus(QStringLiteral("Unhandled http status code: 204 (No Content)")),
              std::nullopt);
    EXPECT_EQ(WebSocketError::refusalStatus(QStringLiteral("Connection refused")), std::nullopt);
    // Anything but a refused upgrade passes through as the transport's own failure.
    const auto refused = WebSocketError::fromSocket(QAbstractSocket::ConnectionRefusedError,
                                                    QStringLiteral("Connection refused"));
    EXPECT_EQ(refused.kind(), WebSocketError::Kind::transport);
    EXPECT_EQ(refused.message(), QStringLiteral("Connection refused"));
}

TEST_F(WebSocketSessionTest, ConnectReplacesTheOpenSocketAndTheOldOneNeverReportsALoss)
{
    WebSocketSession session(speech.url(), startMessage(), clock);
    QSignalSpy closed(&session, &WebSocketSession::closed);
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    ASSERT_TRUE(
        test::waitUntil([&] { return speech.connections().size() == 2 && speech.openConnections() == 1; }));
    EXPECT_EQ(speech.connections()[0].closeCode, 1000);
    EXPECT_TRUE(speech.connections()[1].open);
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(WebSocketSessionTest, ReportsTheLossOfTheOpenSocketOnce)
{
    speech.script(0, {{SpeechEmulator::Trigger::afterFrames, 1, SpeechEmulator::Action::drop, {}, 0}});
    WebSocketSession session(speech.url(), startMessage(), clock);
    QSignalSpy closed(&session, &WebSocketSession::closed);
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    const QPointer<QAbstractSocket> socket = transportOf(session);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, 'x'))));
    ASSERT_TRUE(test::waitUntil([&] { return closed.count() >= 1; }));
    // Once the lost socket is gone, nothing of it can report again.
    ASSERT_TRUE(test::waitUntil([&] { return socket.isNull(); }));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(session.hasSocket());
    // Without a socket audio is dropped, yet it still counts as sent for the keepalive clock.
    const auto before = session.sinceLastAudio();
    ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, 'y'))));
    EXPECT_LE(session.sinceLastAudio(), before);
}

TEST_F(WebSocketSessionTest, UnansweredTimeStartsWithTheFirstFrameAfterAReplyAndEndsWithTheNextReply)
{
    speech.setAcknowledgeEvery(0);
    speech.script(0, {{SpeechEmulator::Trigger::afterFrames, 3, SpeechEmulator::Action::reply,
                       SpeechEmulator::tokens({})}});
    FakeClock fake;
    WebSocketSession session(speech.url(), startMessage(), fake);
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    EXPECT_EQ(session.unansweredFor(), Clock::Duration::zero());
    fake.advance(10ms);
    EXPECT_EQ(session.unansweredFor(), Clock::Duration::zero()) << "nothing sent, nothing unanswered";
    ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, 'a'))));
    fake.advance(30ms);
    const auto afterFirst = session.unansweredFor();
    EXPECT_EQ(afterFirst, 30ms);
    ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, 'b'))));
    // A later frame does not restart the count.
    EXPECT_EQ(session.unansweredFor(), afterFirst);
    QSignalSpy replies(&session, &WebSocketSession::messageReceived);
    ASSERT_TRUE(test::runTask(session.sendAudio(QByteArray(3200, 'c'))));
    ASSERT_TRUE(test::waitUntil([&] { return replies.count() == 1; }));
    // A message answers only once its owner has read it as a reply.
    EXPECT_EQ(session.unansweredFor(), afterFirst);
    session.noteAnswered();
    EXPECT_EQ(session.unansweredFor(), Clock::Duration::zero());
}

TEST_F(WebSocketSessionTest, AFrameStillWaitingToLeaveIsAudioBeingHandedOverNow)
{
    FakeClock fake;
    WebSocketSession session(speech.url(), startMessage(), fake);
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    fake.advance(1s);
    EXPECT_EQ(session.sinceLastAudio(), 1s) << "since the open";
    // The frame is handed to the socket and leaves once the event loop writes it out: until then
    // the audio counts as flowing, however long it waits (a peer that reads nothing keeps it
    // there for good, and the stall check must see audio going out, not a quiet source).
    auto sending = session.sendAudio(QByteArray(3200, 'a'));
    ASSERT_GT(session.backlogBytes(), 0);
    fake.advance(2s);
    EXPECT_EQ(session.sinceLastAudio(), Clock::Duration::zero());
    ASSERT_TRUE(test::runTask(std::move(sending)));
    EXPECT_EQ(session.backlogBytes(), 0);
    EXPECT_EQ(session.sinceLastAudio(), 2s) << "since the frame was handed over";
}

TEST_F(WebSocketSessionTest, AClosedConnectionSaysWhyNotUnknownError)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"frame too large",
         test::RawWebSocketPeer::header(0x1, quint64(WebSocketSession::kMaxMessageBytes) + 1),
         QStringLiteral("Speech recognition sent a message that is too large.")},
        {"invalid UTF-8", test::RawWebSocketPeer::frame(0x1, QByteArray("\xc3\x28 caf\xe9")),
         QStringLiteral("Speech recognition sent text that is not valid UTF-8.")},
        {"closed by the peer with a code",
         test::RawWebSocketPeer::frame(0x8, QByteArray("\x03\xf3overloaded", 12)),
         QStringLiteral("Speech recognition closed the connection (code 1011).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::RawWebSocketPeer peer;
        WebSocketSession session(peer.url(), startMessage(), clock);
        std::vector<QString> closed;
        QObject::connect(&session, &WebSocketSession::closed, &session,
                         [&](const WebSocketError &error) { closed.push_back(error.message()); });
        ASSERT_TRUE(test::runTask(session.open()).value().ok());
        ASSERT_TRUE(test::waitUntil([&] { return peer.upgraded() == 1; }));
        peer.write(c.bytes);
        ASSERT_TRUE(test::waitUntil([&] { return closed.size() == 1; }));
        EXPECT_EQ(closed[0], c.message);
        EXPECT_FALSE(session.hasSocket());
    }
}

// A peer that floods pings and reads nothing, once the socket is open: each ping is answered with a
// pong the peer never takes, they pile up on our side, and the read that takes them past the bound
// drops the connection. The clock stands still throughout: no timer does it.
TEST_F(WebSocketSessionTest, APeerThatFloodsPingsAndReadsNothingIsALostConnection)
{
    test::RawWebSocketPeer peer(true);
    FakeClock held;
    test::LogCapture log;
    WebSocketSession session(peer.url(), startMessage(), held);
    std::vector<QString> closed;
    QObject::connect(&session, &WebSocketSession::closed, &session,
                     [&](const WebSocketError &error) { closed.push_back(error.message()); });
    auto opening = session.open();
    const qint64 mostBacklog = holdReads(session);
    ASSERT_GT(mostBacklog, 0);
    ASSERT_TRUE(test::runTask(std::move(opening)).value().ok());
    const QByteArray pings = test::RawWebSocketPeer::frame(0x9, QByteArray(125, 'p')).repeated(4000);
    // Up to 60 s on a loaded machine; a client that never looks is stopped well past the bound.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (closed.empty() && session.backlogBytes() <= WebSocketSession::kMaxBacklogBytes)
                peer.write(pings);
            return !closed.empty() || session.backlogBytes() > kFarPastTheBound;
        },
        60s))
        << "nothing came of the flood";
    ASSERT_EQ(closed.size(), 1U) << session.backlogBytes() << " bytes wait to leave and the socket stays";
    EXPECT_EQ(closed[0], QStringLiteral("Speech recognition sent more than the connection can answer."));
    EXPECT_FALSE(session.hasSocket());
    const qint64 waited = droppedBacklog(log);
    EXPECT_GT(waited, WebSocketSession::kMaxBacklogBytes);
    EXPECT_LE(waited, mostBacklog);
}

// The same flood from the end of the handshake, from the speech emulator, the clock standing still.
// When the pongs pile up behind the start message, the opening waits for it and fails with the
// loss's error (no loss is reported for a socket that never opened); when the start message got
// out first (the answer to the upgrade is read in small pieces, so the pongs of the pings right
// behind it leave at once), the open socket is lost to the flood.
//
// The flooding peer shares this thread. On a machine starved enough that one side's turn of the
// loop takes seconds, Qt's own limit on a frame left incomplete for 5 s of real time can close
// the connection before the pongs reach the bound; such a run shows nothing about the bound, so
// the flood is tried again on a new connection, and the last try must show it.
TEST_F(WebSocketSessionTest, APingFloodWhileOpeningFailsTheOpeningOrTheOpenSocket)
{
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE(attempt);
        speech.script(
            attempt,
            {{SpeechEmulator::Trigger::afterHandshake, 0, SpeechEmulator::Action::floodPings, {}, 1000}});
        FakeClock held;
        test::LogCapture log;
        WebSocketSession session(speech.url(), startMessage(), held);
        std::vector<QString> closed;
        QObject::connect(&session, &WebSocketSession::closed, &session,
                         [&](const WebSocketError &error) { closed.push_back(error.message()); });
        auto opened = std::make_shared<std::optional<Result<void, WebSocketError>>>();
        auto opening =
            session.open().then([opened](Result<void, WebSocketError> result) { *opened = result; });
        const qint64 mostBacklog = holdReads(session);
        ASSERT_GT(mostBacklog, 0);
        const auto failed = [&] { return (opened->has_value() && !(*opened)->ok()) || !closed.empty(); };
        ASSERT_TRUE(
            test::waitUntil([&] { return failed() || session.backlogBytes() > kFarPastTheBound; }, 60s));
        ASSERT_TRUE(failed()) << session.backlogBytes() << " bytes wait to leave and the session goes on";
        ASSERT_TRUE(opened->has_value());
        const QString why = (*opened)->ok() ? closed.front() : (*opened)->error().message();
        if (attempt + 1 < kTries && why == QStringLiteral("The connection was closed.")) {
            EXPECT_FALSE(session.hasSocket());
            ASSERT_TRUE(test::waitUntil([&] { return speech.openConnections() == 0; }, 60s));
            continue;
        }
        EXPECT_EQ(why, QStringLiteral("Speech recognition sent more than the connection can answer."));
        EXPECT_EQ(closed.size(), (*opened)->ok() ? 1U : 0U);
        EXPECT_FALSE(session.hasSocket());
        EXPECT_EQ(session.backlogBytes(), 0);
        EXPECT_LE(droppedBacklog(log), mostBacklog);
        EXPECT_TRUE(test::waitUntil([&] { return speech.openConnections() == 0; }, 60s));
        return;
    }
}

// The backlog is looked at as data comes, not by the clock: with the clock held, a flood of pings
// right behind the answer to the upgrade, from a peer that reads nothing, fails the opening once
// the pongs pass the bound, and no more than the bound and the pongs of one read waited then (the
// figure the drop logs). The pings are empty, so that each pong is three times its ping (6 bytes
// for 2), and the peer's receive buffer and the client's send buffer are as small as they go: the
// pongs to the first read cannot leave with the start message, and the opening never sees all it
// wrote gone.
TEST(WebSocketSessionFloodTest, APingFloodFailsTheOpeningAtTheBoundWhileTheClockStandsStill)
{
    test::RawWebSocketPeer peer(true);
    peer.shrinkReceiveBuffers();
    peer.floodAfterUpgrade(test::RawWebSocketPeer::frame(0x9, {}).repeated(32 * 1024));
    FakeClock held;
    test::LogCapture log;
    WebSocketSession session(peer.url(), startMessage(), held);
    QSignalSpy closed(&session, &WebSocketSession::closed);
    auto opened = std::make_shared<std::optional<Result<void, WebSocketError>>>();
    auto opening = session.open().then([opened](Result<void, WebSocketError> result) { *opened = result; });
    // The socket is being connected: its buffers are set before the connection is made.
    const qint64 mostBacklog = holdReads(session);
    ASSERT_GT(mostBacklog, 0);
    QAbstractSocket *transport = transportOf(session);
    transport->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1);
    ASSERT_LT(transport->socketOption(QAbstractSocket::SendBufferSizeSocketOption).toInt(), 16 * 1024);

    ASSERT_TRUE(test::promptly(
        [&] { return opened->has_value() || session.backlogBytes() > kFarPastTheBound; }, 60s));
    ASSERT_TRUE(opened->has_value()) << session.backlogBytes()
                                     << " bytes wait to leave and the opening goes on";
    ASSERT_FALSE((*opened)->ok()) << "the start message and everything behind it left";
    EXPECT_EQ((*opened)->error().message(),
              QStringLiteral("Speech recognition sent more than the connection can answer."));
    EXPECT_EQ(closed.count(), 0) << "a socket that never opened is not lost";
    EXPECT_FALSE(session.hasSocket());
    EXPECT_EQ(session.backlogBytes(), 0);
    const qint64 waited = droppedBacklog(log);
    EXPECT_GT(waited, WebSocketSession::kMaxBacklogBytes);
    EXPECT_LE(waited, mostBacklog);
}

// Over TLS the pongs wait as encrypted records, below the socket's plain count. The bound holds there
// too, while the socket opens and once it is open, the clock standing still: the session fails (a
// flood from the end of the handshake fails the opening, or the open socket if the start message
// got out first) with no more than the bound and the pongs of one read waiting, and the peer got to
// send no more pings than the client took up to the bound and the system's buffers hold, both ways.
TEST(WebSocketSessionTlsTest, APingFloodFailsTheSessionWhileOpeningAndOnceOpen)
{
    using Trigger = SpeechEmulator::Trigger;
    const struct
    {
        const char *name;
        Trigger trigger;
    } cases[] = {
        {"while opening: from the end of the handshake", Trigger::afterHandshake},
        {"once open: from the first audio frame", Trigger::afterFrames},
    };
    const qint64 mostSent = WebSocketSession::kMaxBacklogBytes + 2 * loopbackBufferBytes() + 4 * 1024 * 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpeechEmulator speech;
        ASSERT_TRUE(speech.listen(0, SpeechEmulator::Scheme::wss));
        speech.script(0, {{c.trigger, 1, SpeechEmulator::Action::floodPings, {}, 1000}});
        FakeClock held;
        test::LogCapture log;
        const auto session = sessionTo(speech, held);
        std::optional<QString> why;
        QObject::connect(session.get(), &WebSocketSession::closed, session.get(),
                         [&](const WebSocketError &error) { why = error.message(); });
        auto opening = session->open().then([&why](Result<void, WebSocketError> result) {
            if (!result.ok())
                why = result.error().message();
        });
        const qint64 mostBacklog = holdReads(*session);
        ASSERT_GT(mostBacklog, 0);
        // What the bound rests on: the connection over TLS is a QSslSocket, where the encrypted
        // bytes waiting to leave can be read.
        ASSERT_TRUE(qobject_cast<QSslSocket *>(transportOf(*session)));
        if (c.trigger == Trigger::afterFrames) {
            ASSERT_TRUE(test::waitUntil([&] { return session->hasSocket() || why; }, 60s));
            ASSERT_TRUE(session->hasSocket()) << why->toStdString();
            ASSERT_TRUE(test::runTask(session->sendAudio(QByteArray(3200, 'a')), 60s));
        }
        const auto sent = [&] {
            return speech.connections().empty() ? 0 : speech.connections()[0].bytesSent;
        };
        // A client that never looks is left to the flood until the peer sent more than the bound
        // lets through.
        ASSERT_TRUE(test::promptly([&] { return why || sent() > mostSent; }, 60s));
        EXPECT_EQ(why.value_or(QString()),
                  QStringLiteral("Speech recognition sent more than the connection can answer."));
        EXPECT_LE(sent(), mostSent);
        EXPECT_FALSE(session->hasSocket());
        EXPECT_EQ(session->backlogBytes(), 0);
        const qint64 waited = droppedBacklog(log);
        EXPECT_GT(waited, WebSocketSession::kMaxBacklogBytes);
        EXPECT_LE(waited, mostBacklog);
        EXPECT_TRUE(test::waitUntil([&] { return speech.openConnections() == 0; }, 60s));
    }
}

// Over TLS a frame is encrypted at once and its records wait to leave below the socket's plain count.
// Until they are gone the frame still waits to leave (the backlog, audio being handed over), and
// its wait ends when they go: here once a peer that read nothing for a while reads again.
TEST(WebSocketSessionTlsTest, AFrameLeavesWithItsLastEncryptedByte)
{
    SpeechEmulator speech;
    ASSERT_TRUE(speech.listen(0, SpeechEmulator::Scheme::wss));
    speech.script(0, {{SpeechEmulator::Trigger::afterStart, 0, SpeechEmulator::Action::stall, {}, 0}});
    // The backlog is looked at as data comes, and the stalled peer sends nothing: the frame may
    // pass its bound. The clock stands still.
    FakeClock fake;
    const auto session = sessionTo(speech, fake);
    const auto connected = test::runTask(session->open(), 60s);
    ASSERT_TRUE(connected.has_value());
    ASSERT_TRUE(connected->ok()) << connected->error().message().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return speech.frames().size() == 1; }, 60s)) << "the peer stalls";
    auto *tls = qobject_cast<QSslSocket *>(transportOf(*session));
    ASSERT_TRUE(tls);

    // More than the system's buffers, both fixed in size, hold both ways: part of it cannot leave
    // while the peer stalls.
    tls->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    const qint64 sendBuffer = tls->socketOption(QAbstractSocket::SendBufferSizeSocketOption).toLongLong();
    const qint64 receiveBuffer = speech.receiveBufferBytes(0);
    ASSERT_GT(sendBuffer, 0);
    ASSERT_GT(receiveBuffer, 0);
    const QByteArray audio(sendBuffer + receiveBuffer + 1024 * 1024, 'a');
    auto sent = std::make_shared<bool>(false);
    auto sending = session->sendAudio(audio).then([sent] { *sent = true; });
    ASSERT_TRUE(test::waitUntil(
        [&] { return *sent || (tls->bytesToWrite() == 0 && tls->encryptedBytesToWrite() > 0); }, 60s));
    // Whatever reacts to the last plain bytes being encrypted has run.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(*sent);
    EXPECT_GT(session->backlogBytes(), 0);
    EXPECT_EQ(session->sinceLastAudio(), Clock::Duration::zero()) << "audio being handed over";

    speech.readAgain(0);
    ASSERT_TRUE(test::waitUntil([&] { return *sent; }, 60s))
        << session->backlogBytes() << " bytes wait to leave, " << tls->encryptedBytesToWrite()
        << " encrypted";
    EXPECT_EQ(session->backlogBytes(), 0);
    EXPECT_TRUE(session->hasSocket());
    ASSERT_TRUE(test::waitUntil([&] { return speech.frames().size() == 2; }, 60s));
    EXPECT_EQ(speech.frames()[1].data.size(), audio.size());
}

// The answer to the upgrade is bounded before the socket is open, over ws and wss: a head that
// does not end within kMaxHandshakeBytes fails the opening as soon as that much arrived (the clock
// never moves, so the time limit cannot end it), and the peer got to send no more than that and
// what the system's buffers hold. A head that ends in time, with a message right behind it, opens.
TEST(WebSocketSessionHandshakeTest, AnAnswerToTheUpgradeThatDoesNotEndFailsTheOpeningAtItsBound)
{
    const QByteArray statusLine = "HTTP/1.1 101 Switching Protocols\r\n";
    const struct
    {
        const char *name;
        QByteArray head;
        QByteArray filler;
    } heads[] = {
        {"a status line without end", "HTTP/1.1 101 ", QByteArray(64 * 1024, 'a')},
        {"a header line without end", statusLine + "X-Filler: ", QByteArray(64 * 1024, 'a')},
        {"header lines without the blank line", statusLine,
         QByteArray("X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n").repeated(1024)},
    };
    const qint64 mostSent = loopbackBufferBytes() + 4 * WebSocketSession::kMaxHandshakeBytes;
    for (const auto scheme : {SpeechEmulator::Scheme::ws, SpeechEmulator::Scheme::wss}) {
        for (const auto &h : heads) {
            SCOPED_TRACE(std::string(scheme == SpeechEmulator::Scheme::ws ? "ws: " : "wss: ") + h.name);
            SpeechEmulator speech;
            ASSERT_TRUE(speech.listen(0, scheme));
            auto written = std::make_shared<emu::EndlessBody>();
            speech.scriptRawHandshake(h.head, h.filler, written);
            FakeClock fake;
            const auto session = sessionTo(speech, fake);
            auto opened = std::make_shared<std::optional<Result<void, WebSocketError>>>();
            auto opening =
                session->open().then([opened](Result<void, WebSocketError> result) { *opened = result; });
            ASSERT_TRUE(
                test::promptly([&] { return opened->has_value() || written->written > mostSent; }, 60s));
            ASSERT_TRUE(opened->has_value()) << written->written << " bytes sent and the opening goes on";
            ASSERT_FALSE((*opened)->ok());
            EXPECT_EQ((*opened)->error().message(),
                      QStringLiteral("Speech recognition answered the connection with too much data."));
            EXPECT_FALSE(session->hasSocket());
            EXPECT_TRUE(test::waitUntil([&] { return written->closed.load(); }, 60s));
            EXPECT_LE(written->written, mostSent);
        }

        SCOPED_TRACE(scheme == SpeechEmulator::Scheme::ws ? "ws: a message right behind the head"
                                                          : "wss: a message right behind the head");
        SpeechEmulator speech;
        ASSERT_TRUE(speech.listen(0, scheme));
        const QJsonObject large{{QStringLiteral("note"), QString(256 * 1024, u'n')}};
        speech.script(0,
                      {{SpeechEmulator::Trigger::afterHandshake, 0, SpeechEmulator::Action::reply, large}});
        SystemClock clock;
        const auto session = sessionTo(speech, clock);
        QList<QByteArray> received;
        QObject::connect(session.get(), &WebSocketSession::messageReceived, session.get(),
                         [&](const QByteArray &bytes) { received.append(bytes); });
        const auto connected = test::runTask(session->open(), 60s);
        ASSERT_TRUE(connected.has_value());
        ASSERT_TRUE(connected->ok()) << connected->error().message().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }, 60s));
        EXPECT_EQ(received.first(), QJsonDocument(large).toJson(QJsonDocument::Compact));
    }
}

// A failed upgrade whose text quotes the peer (a header of its answer) says why in one plain line
// of bounded length.
TEST(WebSocketSessionHandshakeTest, AFailedUpgradeSaysWhyInOnePlainBoundedLine)
{
    SpeechEmulator speech;
    ASSERT_TRUE(speech.listen(0));
    speech.scriptRawHandshake(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
            QByteArray(4000, 'k') + "\x1b[2J\tk\r\n\r\n",
        {});
    SystemClock clock;
    WebSocketSession session(speech.url(), startMessage(), clock);
    const auto connected = test::runTask(session.open(), 60s);
    ASSERT_TRUE(connected.has_value());
    ASSERT_FALSE(connected->ok());
    const QString why = connected->error().message();
    EXPECT_TRUE(why.contains(QStringLiteral("kkkk"))) << why.toStdString();
    EXPECT_LE(why.size(), kMaxOutsideTextLength);
    EXPECT_FALSE(why.contains(u'\x1b') || why.contains(u'\t') || why.contains(u'\n')) << why.toStdString();
}

TEST(ChunkQueueTest, KeepsTheNewestFramesInOrderWhenTheConsumerLags)
{
    ChunkQueue queue(200);
    for (int i = 0; i < 250; ++i)
        queue.push(QByteArray::number(i));
    EXPECT_EQ(queue.size(), 200);
    EXPECT_EQ(queue.dropped(), 50);
    for (int i = 50; i < 250; ++i)
        EXPECT_EQ(queue.pop(), QByteArray::number(i));
    EXPECT_FALSE(queue.pop().has_value());
    EXPECT_FALSE(queue.drained());
    queue.push("last");
    queue.finish();
    queue.push("ignored");
    EXPECT_FALSE(queue.drained());
    EXPECT_EQ(queue.pop(), QByteArray("last"));
    EXPECT_TRUE(queue.drained());
}

TEST(ChunkQueueTest, WakesItsConsumerFromAnotherThread)
{
    ChunkQueue queue;
    ChunkQueueWaker waker;
    QSignalSpy woken(&waker, &ChunkQueueWaker::woken);
    queue.setWakeTarget(&waker);
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            queue.push(QByteArray(3200, 'z'));
    });
    producer.join();
    ASSERT_TRUE(test::waitUntil([&] { return woken.count() >= 1; }));
    EXPECT_EQ(queue.size(), 100);
    queue.setWakeTarget(nullptr);
}

} // namespace
} // namespace daloro
