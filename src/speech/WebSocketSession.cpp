#include "speech/WebSocketSession.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace daloro {

namespace {
// How long a closed socket may take to finish its closing handshake before it is dropped.
constexpr auto kCloseGrace = 5s;

// The socket a QWebSocket writes through and reads from: a QTcpSocket for ws, a QSslSocket for
// wss, which Qt makes as the QWebSocket's direct child when it opens (6.4 and later alike) and
// does not show otherwise. The bounds are read there, because QWebSocket's own count of what
// waits to leave is that socket's bytesToWrite(), which over TLS holds only what is not yet
// encrypted: QSslSocket encrypts what it is given on the next turn of the event loop and keeps
// the result in its own TCP socket, out of that count, so the pongs of a peer that pings and
// reads nothing would pile up unseen. Bounding what makes the pongs instead is not open to us:
// QWebSocket reads and answers each ping as it arrives and cannot be told to stop reading.
// Looked up rather than kept, as it lives and dies with its QWebSocket. Null should a later Qt
// make it otherwise: open() then refuses the connection, since it could bound nothing, and the
// tests that flood a socket over TLS fail.
QAbstractSocket *transportOf(const QWebSocket *socket)
{
    return socket ? socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Bytes written to `socket` and not yet handed to the system.
qint64 waitingToLeave(const QWebSocket *socket)
{
    const QAbstractSocket *transport = transportOf(socket);
    if (!transport)
        return socket ? socket->bytesToWrite() : 0;
    const auto *tls = qobject_cast<const QSslSocket *>(transport);
    return transport->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

} // namespace

WebSocketSession::WebSocketSession(QUrl url, QString initialMessage, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_url(std::move(url))
    , m_initialMessage(std::move(initialMessage))
    , m_lastAudioSent(clock.now())
{}

WebSocketSession::~WebSocketSession()
{
    if (m_socket)
        QObject::disconnect(m_socket, nullptr, this, nullptr);
}

Clock::Duration WebSocketSession::sinceLastAudio() const
{
    // A frame waiting to leave (the peer or the network takes nothing) is audio being handed over
    // right now: the keepalive has no reason to go, and a service that gives no replies meanwhile
    // is stalled.
    if (m_audioInFlight > 0)
        return Clock::Duration::zero();
    return m_clock.now() - m_lastAudioSent;
}

Clock::Duration WebSocketSession::unansweredFor() const
{
    return m_unansweredSince ? m_clock.now() - *m_unansweredSince : Clock::Duration::zero();
}

void WebSocketSession::watch(QWebSocket *socket)
{
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            Q_EMIT socketEvent();
    });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        if (socket == m_socket)
            Q_EMIT socketEvent();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            Q_EMIT messageReceived(text.toUtf8());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &bytes) {
        if (socket == m_socket)
            Q_EMIT messageReceived(bytes);
    });
    // Qt 6.4 names this signal error(); errorOccurred() came later.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (socket == m_socket)
                    handleLoss(socket, WebSocketError::fromSocket(error, socket->errorString()));
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            handleLoss(socket, WebSocketError::closed(socket->closeCode(), socket->errorString()));
    });
}

void WebSocketSession::handleLoss(QWebSocket *socket, const WebSocketError &error)
{
    if (m_phase == Phase::connecting) {
        // open() is waiting: it reports the first failure and discards the socket itself.
        if (!m_connectError)
            m_connectError = error;
        Q_EMIT socketEvent();
        return;
    }
    discard(socket);
    Q_EMIT socketEvent();
    Q_EMIT closed(error);
}

void WebSocketSession::discard(QWebSocket *socket)
{
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket == m_socket)
        m_socket = nullptr;
    socket->abort();
    socket->deleteLater();
}

QCoro::Task<Result<void, WebSocketError>> WebSocketSession::open()
{
    close();
    QPointer<WebSocketSession> self(this);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    // Until the upgrade is answered the socket keeps no more than an answer may take; the limit is
    // lifted once the socket is open (watchTransport).
    socket->setReadBufferSize(kMaxHandshakeBytes);
    if (!m_trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = socket->sslConfiguration();
        ssl.addCaCertificates(m_trustedCertificates);
        socket->setSslConfiguration(ssl);
    }
    m_socket = socket;
    m_phase = Phase::connecting;
    m_connectError.reset();
    m_lastAudioSent = m_clock.now();
    m_unansweredSince.reset();
    m_sendFailing = false;
    watch(socket);
    QPointer<QWebSocket> guard(socket);
    const auto deadline = m_clock.now() + m_handshakeTimeout;

    // Fails the attempt and leaves no socket behind.
    const auto failWith = [&](WebSocketError error) -> Result<void, WebSocketError> {
        if (self && guard && m_socket == guard)
            discard(guard);
        return fail(std::move(error));
    };
    const auto cancelled = [] {
        return WebSocketError::transport(QAbstractSocket::OperationError,
                                         QStringLiteral("The connection was closed."));
    };
    const auto timedOut = [] {
        return WebSocketError::transport(QAbstractSocket::SocketTimeoutError,
                                         QStringLiteral("The connection timed out."));
    };

    socket->open(QNetworkRequest(m_url));
    if (!m_connectError && !watchTransport(socket)) {
        qCCritical(Log::speech)
            << "WebSocket: the socket under the connection cannot be found; not opening it";
        co_return failWith(WebSocketError::transport(
            QAbstractSocket::UnsupportedSocketOperationError,
            QCoreApplication::translate("WebSocketError", "Couldn't connect to speech recognition.")));
    }
    while (true) {
        if (!self || !guard || m_socket != guard)
            co_return failWith(cancelled());
        if (m_connectError)
            co_return failWith(*m_connectError);
        if (guard->state() == QAbstractSocket::ConnectedState)
            break;
        if (m_clock.now() >= deadline)
            co_return failWith(timedOut());
        co_await waitForSignal(m_clock, deadline, this, &WebSocketSession::socketEvent);
    }

    guard->sendTextMessage(m_initialMessage);
    while (true) {
        if (!self || !guard || m_socket != guard)
            co_return failWith(cancelled());
        if (m_connectError)
            co_return failWith(*m_connectError);
        if (waitingToLeave(guard) == 0)
            break;
        if (m_clock.now() >= deadline)
            co_return failWith(timedOut());
        co_await waitForSignal(m_clock, deadline, this, &WebSocketSession::socketEvent);
    }
    m_phase = Phase::open;
    co_return {};
}

qint64 WebSocketSession::backlogBytes() const
{
    return waitingToLeave(m_socket);
}

bool WebSocketSession::watchTransport(QWebSocket *socket)
{
    QAbstractSocket *transport = transportOf(socket);
    if (!transport)
        return false;
    // Connected after QWebSocket's own reader (made with the transport in open()), so this runs
    // once that has taken what came: the pongs to the pings in it are written by then.
    connect(transport, &QIODevice::readyRead, this, [this, socket, transport] {
        if (socket != m_socket || m_connectError || !backlogHolds(socket))
            return;
        // Qt leaves the answer to the upgrade in the socket until its blank line has come, and
        // takes it whole only then (the tests hold it to that); meanwhile the socket holds at most
        // kMaxHandshakeBytes (open() set it so). A full buffer without the end of the head is a
        // head too long: left alone, Qt would wait for a line end until the time limit, keeping
        // all that comes and scanning it at every arrival.
        if (m_phase != Phase::connecting || socket->state() == QAbstractSocket::ConnectedState)
            return;
        if (transport->bytesAvailable() < kMaxHandshakeBytes ||
            transport->peek(kMaxHandshakeBytes).contains("\r\n\r\n"))
            return;
        qCCritical(Log::speech).noquote()
            << QStringLiteral("WebSocket: the answer to the upgrade passed %1 bytes without ending; "
                              "dropping the connection")
                   .arg(kMaxHandshakeBytes);
        handleLoss(socket, WebSocketError::transport(
                               QAbstractSocket::SocketResourceError,
                               QCoreApplication::translate(
                                   "WebSocketError",
                                   "Speech recognition answered the connection with too much data.")));
    });
    // Open: a message may take up to kMaxMessageBytes, and what arrives is read as it comes. (Qt
    // reads a frame only once all of it is in the socket, so the socket's own buffer cannot be
    // bounded below a message; a read takes what the system holds.)
    connect(socket, &QWebSocket::connected, socket, [socket] { socket->setReadBufferSize(0); });
    return true;
}

bool WebSocketSession::backlogHolds(QWebSocket *socket)
{
    // Pings are answered inside QWebSocket as they are read and announce nothing, so their pongs
    // are only seen piling up here, after each read (watchTransport): nothing else makes the
    // backlog grow but our own frames, which leave one at a time (each waits to leave before the
    // next is taken) and are counted at the next read. While the socket is being opened, a breach
    // fails open() (handleLoss hands it the error).
    const qint64 waiting = waitingToLeave(socket);
    if (waiting <= kMaxBacklogBytes)
        return true;
    qCCritical(Log::speech).noquote()
        << QStringLiteral("WebSocket: %1 bytes wait to leave; dropping the connection").arg(waiting);
    handleLoss(socket,
               WebSocketError::transport(
                   QAbstractSocket::SocketResourceError,
                   QCoreApplication::translate(
                       "WebSocketError", "Speech recognition sent more than the connection can answer.")));
    return false;
}

QCoro::Task<bool> WebSocketSession::waitWritten(QPointer<QWebSocket> socket)
{
    QPointer<WebSocketSession> self(this);
    // No time limit: a socket that takes nothing more is the recogniser's to close (its stall
    // check and its finish wait), and closing it ends this wait.
    while (self && socket && socket == m_socket && waitingToLeave(socket) > 0)
        co_await waitForSignal(m_clock, Clock::kNever, this, &WebSocketSession::socketEvent);
    co_return self &&socket &&socket == m_socket;
}

void WebSocketSession::noteSend(QWebSocket *socket, bool ok, const QString &why)
{
    if (ok) {
        m_sendFailing = false;
        return;
    }
    if (socket != m_socket || m_sendFailing)
        return;
    m_sendFailing = true;
    qCCritical(Log::speech).noquote() << "WebSocket send failed:" << plainOutsideText(why);
}

QCoro::Task<> WebSocketSession::sendAudio(QByteArray bytes)
{
    m_lastAudioSent = m_clock.now();
    if (!m_unansweredSince)
        m_unansweredSince = m_lastAudioSent;
    if (!m_socket || m_phase != Phase::open)
        co_return;
    QPointer<WebSocketSession> self(this);
    QPointer<QWebSocket> socket(m_socket);
    const bool sent = socket->sendBinaryMessage(bytes) == bytes.size();
    noteSend(socket, sent, socket->errorString());
    if (!sent)
        co_return;
    ++m_audioInFlight;
    co_await waitWritten(socket);
    if (self)
        --m_audioInFlight;
}

QCoro::Task<> WebSocketSession::send(QString text)
{
    if (!m_socket || m_phase != Phase::open)
        co_return;
    QPointer<QWebSocket> socket(m_socket);
    const auto size = text.toUtf8().size();
    const bool sent = socket->sendTextMessage(text) == size;
    noteSend(socket, sent, socket->errorString());
    if (sent)
        co_await waitWritten(socket);
}

void WebSocketSession::close()
{
    QWebSocket *socket = m_socket;
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    m_socket = nullptr;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        // Let the close frame go out and the peer answer; never keep the socket for long.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        m_clock.callAt(m_clock.now() + kCloseGrace, socket, [socket] { socket->deleteLater(); });
    } else {
        socket->abort();
        socket->deleteLater();
    }
    Q_EMIT socketEvent();
}

} // namespace daloro
