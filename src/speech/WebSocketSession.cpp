#include "speech/WebSocketSession.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace daloro {

namespace {
// How long a closed socket may take to finish its closing handshake before it is dropped.
constexpr auto kCloseGrace = 5s;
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
    m_socket = socket;
    m_phase = Phase::connecting;
    m_connectError.reset();
    m_lastAudioSent = m_clock.now();
    m_unansweredSince.reset();
    m_sendFailing = false;
    watch(socket);
    // From the start: a peer may ping from the end of the handshake and read nothing, and then
    // the start message never finishes leaving while the pongs pile up behind it.
    watchBacklog(socket);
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
        if (guard->bytesToWrite() == 0)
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
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void WebSocketSession::watchBacklog(QWebSocket *socket)
{
    // Pings are answered inside QWebSocket and announce nothing, so their pongs are only seen
    // piling up here. Rung on the socket's life: a socket gone ends the watch. While the socket
    // is being opened, a breach fails open() (handleLoss hands it the error).
    QPointer<WebSocketSession> self(this);
    m_clock.callAt(m_clock.now() + kBacklogCheck, socket, [self, socket] {
        if (!self || socket != self->m_socket)
            return;
        if (socket->bytesToWrite() <= kMaxBacklogBytes) {
            self->watchBacklog(socket);
            return;
        }
        qCCritical(Log::speech).noquote()
            << QStringLiteral("WebSocket: %1 bytes wait to leave; dropping the connection")
                   .arg(socket->bytesToWrite());
        self->handleLoss(socket, WebSocketError::transport(
                                     QAbstractSocket::SocketResourceError,
                                     QCoreApplication::translate(
                                         "WebSocketError",
                                         "Speech recognition sent more than the connection can answer.")));
    });
}

QCoro::Task<bool> WebSocketSession::waitWritten(QPointer<QWebSocket> socket)
{
    QPointer<WebSocketSession> self(this);
    // No time limit: a socket that takes nothing more is the recogniser's to close (its stall
    // check and its finish wait), and closing it ends this wait.
    while (self && socket && socket == m_socket && socket->bytesToWrite() > 0)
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
    qCCritical(Log::speech).noquote() << "WebSocket send failed:" << why;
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
