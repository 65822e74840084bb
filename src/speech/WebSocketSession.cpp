#include "speech/WebSocketSession.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "net/ConnectionRace.h"
#include "net/HostResolver.h"
#include "net/ProxyTunnel.h"
#include "net/TunnelProxy.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslSocket>

#include <utility>

using namespace std::chrono_literals;

namespace daloro {

namespace {

using Frames = WebSocketFrames::Event;

// How long a closed socket may take to finish its closing handshake before it is dropped.
constexpr auto kCloseGrace = 5s;
// The most one read takes off the socket once it is open, and the most the socket keeps unread:
// the pongs to one read are then bounded too (backlogHolds).
constexpr qint64 kReadBytes = 64 * 1024;

QString translated(const char *sentence)
{
    return QCoreApplication::translate("WebSocketError", sentence);
}

// Bytes written to `socket` and not yet handed to the system: over TLS those not yet encrypted
// and the encrypted ones waiting.
qint64 waitingToLeave(const QAbstractSocket *socket)
{
    if (!socket)
        return 0;
    const auto *tls = qobject_cast<const QSslSocket *>(socket);
    return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// The end of the head at the front of `input` (just past its blank line), or -1 while it has none.
// Lines may end in CRLF or a bare LF.
qsizetype headEnd(const QByteArray &input)
{
    qsizetype lineStart = 0;
    for (qsizetype at = input.indexOf('\n'); at >= 0; at = input.indexOf('\n', lineStart)) {
        const qsizetype length = at - lineStart;
        if (length == 0 || (length == 1 && input.at(lineStart) == '\r'))
            return at + 1;
        lineStart = at + 1;
    }
    return -1;
}

// Whether the comma-separated `value` holds `token`, ignoring case.
bool holdsToken(const QByteArray &value, QByteArrayView token)
{
    for (const QByteArray &each : value.split(',')) {
        if (each.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

WebSocketError cancelled()
{
    return WebSocketError::transport(QAbstractSocket::OperationError,
                                     translated("The connection was closed."));
}

WebSocketError timedOut()
{
    return WebSocketError::transport(
        QAbstractSocket::SocketTimeoutError,
        translated(QT_TRANSLATE_NOOP("WebSocketError", "The connection timed out.")));
}

} // namespace

WebSocketSession::WebSocketSession(QUrl url, QString initialMessage, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_url(std::move(url))
    , m_initialMessage(std::move(initialMessage))
    , m_environment(ProxyEnvironment::system())
    , m_resolver(std::make_shared<SystemResolver>())
    , m_lastAudioSent(clock.now())
{}

WebSocketSession::~WebSocketSession()
{
    if (m_socket)
        QObject::disconnect(m_socket, nullptr, this, nullptr);
    if (m_race)
        m_race->disconnect(this);
}

void WebSocketSession::setResolver(std::shared_ptr<const HostResolver> resolver)
{
    m_resolver = resolver ? std::move(resolver) : std::make_shared<SystemResolver>();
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

qint64 WebSocketSession::backlogBytes() const
{
    return waitingToLeave(m_socket);
}

QCoro::Task<std::optional<WebSocketError>>
WebSocketSession::waitUntil(quint64 attempt, Clock::Duration deadline, std::function<bool()> ready)
{
    QPointer<WebSocketSession> self(this);
    while (true) {
        if (!self || m_attempt != attempt)
            co_return cancelled();
        if (m_connectError)
            co_return m_connectError;
        if (ready())
            co_return std::nullopt;
        if (m_clock.now() >= deadline)
            co_return timedOut();
        co_await waitForSignal(m_clock, deadline, this, &WebSocketSession::socketEvent);
    }
}

QCoro::Task<Result<void, WebSocketError>> WebSocketSession::open()
{
    close();
    const quint64 attempt = ++m_attempt;
    QPointer<WebSocketSession> self(this);
    m_phase = Phase::connecting;
    m_connectError.reset();
    m_input.clear();
    m_reader.reset();
    m_lastAudioSent = m_clock.now();
    m_unansweredSince.reset();
    m_sendFailing = false;
    const auto deadline = m_clock.now() + m_handshakeTimeout;

    // Fails the attempt and leaves nothing of it behind.
    const auto failWith = [&](WebSocketError error) -> Result<void, WebSocketError> {
        if (self && m_attempt == attempt) {
            dropRace();
            discard(m_socket);
            m_connectError.reset();
        }
        return fail(std::move(error));
    };

    const QString scheme = m_url.scheme().toLower();
    const bool tls = scheme == QLatin1String("wss");
    if (!tls && scheme != QLatin1String("ws")) {
        qCCritical(Log::speech).noquote() << "WebSocket: not a WebSocket address:" << scheme;
        co_return failWith(WebSocketError::transport(
            QAbstractSocket::UnsupportedSocketOperationError,
            translated(QT_TRANSLATE_NOOP("WebSocketError", "Couldn't connect to speech recognition."))));
    }
    const Result<QNetworkProxy, QString> proxy = TunnelProxy::forUrl(m_environment, m_url);
    if (!proxy) {
        // Never direct instead, as no request goes direct then.
        qCWarning(Log::speech).noquote() << "WebSocket: not connecting:" << proxy.error();
        //: Error of the speech connection when the proxy set in the system's settings or environment
        //: is of a kind the program cannot use. The argument says which proxy and why, in English.
        co_return failWith(WebSocketError::transport(
            QAbstractSocket::UnsupportedSocketOperationError,
            QCoreApplication::translate("WebSocketError", "The proxy that is set cannot be used: %1")
                .arg(proxy.error())));
    }
    m_proxy = *proxy;
    const auto port = quint16(m_url.port(tls ? 443 : 80));
    // Not owned: the race is the session's child and is stopped before the session goes, and the
    // session's clock outlives the session.
    const std::shared_ptr<const Clock> clock(std::shared_ptr<const void>(), &m_clock);
    auto *race = new ConnectionRace({m_url.host(), port, tls, *proxy}, clock, m_resolver, this);
    m_race = race;
    connect(race, &ConnectionRace::won, this,
            [this, race](QAbstractSocket *socket) { raceWon(race, socket); });
    connect(race, &ConnectionRace::lost, this,
            [this, race](QAbstractSocket::SocketError error, const QString &text) {
                raceLost(race, error, text);
            });
    race->start();

    if (auto failure = co_await waitUntil(attempt, deadline, [this] { return !m_socket.isNull(); }))
        co_return failWith(*failure);

    if (auto *secure = qobject_cast<QSslSocket *>(m_socket.data())) {
        // The certificate is checked against the service's name, never the address connected to
        // nor the proxy's, and that name goes out for the service to choose its certificate by.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!m_trustedCertificates.isEmpty())
            ssl.addCaCertificates(m_trustedCertificates);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        ssl.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        secure->setSslConfiguration(ssl);
        secure->setPeerVerifyName(m_url.host());
        secure->startClientEncryption();
        if (auto failure = co_await waitUntil(attempt, deadline, [secure = QPointer<QSslSocket>(secure)] {
                return secure && secure->isEncrypted();
            }))
            co_return failWith(*failure);
    }

    upgrade(m_socket);
    if (auto failure = co_await waitUntil(attempt, deadline, [this] { return m_reader.has_value(); }))
        co_return failWith(*failure);

    write(m_socket, WebSocketFrames::text, m_initialMessage.toUtf8());
    if (auto failure =
            co_await waitUntil(attempt, deadline, [this] { return waitingToLeave(m_socket) == 0; }))
        co_return failWith(*failure);
    m_phase = Phase::open;
    co_return {};
}

void WebSocketSession::raceWon(ConnectionRace *race, QAbstractSocket *socket)
{
    if (race != m_race) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    dropRace();
    socket->setParent(this);
    // Until the upgrade is answered the socket keeps no more than that answer may take.
    socket->setReadBufferSize(kMaxHandshakeBytes);
    m_socket = socket;
    const auto event = [this, socket] {
        if (socket == m_socket)
            Q_EMIT socketEvent();
    };
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { receive(socket); });
    connect(socket, &QAbstractSocket::bytesWritten, this, event);
    if (auto *secure = qobject_cast<QSslSocket *>(socket)) {
        connect(secure, &QSslSocket::encrypted, this, event);
        connect(secure, &QSslSocket::encryptedBytesWritten, this, event);
    }
    // The peer's close: what arrived before it is read first (a reply sent just before the close
    // is the service's last word), then the socket is lost.
    const auto peerClosed = [this, socket] {
        const QPointer<QAbstractSocket> guard(socket);
        if (socket->isOpen() && socket->bytesAvailable() > 0)
            receive(socket);
        if (guard && socket == m_socket)
            handleLoss(socket, WebSocketError::closed(WebSocketFrames::kAbnormalClosure, QString()));
    };
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket, peerClosed](QAbstractSocket::SocketError error) {
                if (socket != m_socket)
                    return;
                if (error == QAbstractSocket::RemoteHostClosedError)
                    peerClosed();
                else
                    handleLoss(socket, WebSocketError::fromSocket(error, socket->errorString()));
            });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket, peerClosed] {
        if (socket == m_socket)
            peerClosed();
    });
    Q_EMIT socketEvent();
}

void WebSocketSession::raceLost(ConnectionRace *race, QAbstractSocket::SocketError error, const QString &text)
{
    if (race != m_race)
        return;
    dropRace();
    if (m_proxy.type() == QNetworkProxy::NoProxy) {
        m_connectError = WebSocketError::transport(error, text);
    } else {
        const QString proxy = QStringLiteral("%1 (%2)").arg(
            QString::fromLatin1(ProxyTunnel::authority(m_proxy.hostName(), m_proxy.port())),
            m_proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("SOCKS5") : QStringLiteral("HTTP"));
        qCWarning(Log::speech).noquote()
            << QStringLiteral("WebSocket: no connection through the proxy %1: %2")
                   .arg(proxy, plainOutsideText(text));
        //: Error of the speech connection when the proxy in the way failed it or refused it. %1 is the
        //: proxy's address and kind, %2 what went wrong, in English.
        m_connectError = WebSocketError::transport(
            error, QCoreApplication::translate("WebSocketError",
                                               "Couldn't reach speech recognition through the proxy %1: %2")
                       .arg(proxy, text));
    }
    Q_EMIT socketEvent();
}

void WebSocketSession::dropRace()
{
    if (!m_race)
        return;
    // From the event loop: the race may be delivering its end just now.
    ConnectionRace *race = m_race;
    m_race = nullptr;
    race->disconnect(this);
    race->stop();
    race->deleteLater();
}

void WebSocketSession::upgrade(QAbstractSocket *socket)
{
    m_key = WebSocketFrames::newKey();
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    const bool tls = qobject_cast<QSslSocket *>(socket) != nullptr;
    const QByteArray host = ProxyTunnel::authority(m_url.host(), quint16(m_url.port(tls ? 443 : 80)));
    const QByteArray request =
        "GET " + target + " HTTP/1.1\r\nHost: " + host +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    socket->write(request);
    if (socket->bytesAvailable() > 0)
        receive(socket);
}

void WebSocketSession::receive(QAbstractSocket *socket)
{
    QPointer<WebSocketSession> self(this);
    QPointer<QAbstractSocket> guard(socket);
    if (socket != m_socket || (m_connectError && m_phase == Phase::connecting))
        return;
    if (!m_reader && !readHead(socket))
        return;
    if (!self || !guard || guard != m_socket)
        return;
    readFrames(socket);
    if (self && guard && guard == m_socket)
        backlogHolds(socket);
}

bool WebSocketSession::readHead(QAbstractSocket *socket)
{
    // The head is read whole before anything of it is looked at, within kMaxHandshakeBytes: the
    // socket keeps no more meanwhile (raceWon), and a head that takes more fails at once, however
    // much more the peer goes on sending.
    qsizetype end = -1;
    while (end < 0) {
        const qint64 room = kMaxHandshakeBytes - m_input.size();
        const QByteArray more = room > 0 ? socket->read(room) : QByteArray();
        m_input += more;
        end = headEnd(m_input);
        if (end >= 0)
            break;
        if (m_input.size() >= kMaxHandshakeBytes) {
            qCCritical(Log::speech).noquote()
                << QStringLiteral("WebSocket: the answer to the upgrade passed %1 bytes without ending; "
                                  "dropping the connection")
                       .arg(kMaxHandshakeBytes);
            handleLoss(socket, WebSocketError::transport(
                                   QAbstractSocket::SocketResourceError,
                                   translated(QT_TRANSLATE_NOOP(
                                       "WebSocketError",
                                       "Speech recognition answered the connection with too much data."))));
            return false;
        }
        if (more.isEmpty())
            return false;
    }
    const QByteArray head = m_input.left(end);
    m_input.remove(0, end);

    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const bool wellFormed = statusLine.size() >= 12 && statusLine.startsWith("HTTP/1.") &&
                            statusLine.at(8) == ' ' && (statusLine.size() == 12 || statusLine.at(12) == ' ');
    bool numeric = false;
    const int status = wellFormed ? statusLine.mid(9, 3).toInt(&numeric) : 0;
    // Why the answer cannot be used, in English for the log and the error; empty when it can.
    QByteArray why;
    if (!numeric || status < 100) {
        why = "no HTTP/1.x status line";
    } else if (status != 101) {
        if (status < 200 || status > 299) {
            qCWarning(Log::speech).noquote()
                << QStringLiteral("WebSocket: the upgrade was answered with HTTP %1").arg(status);
            handleLoss(socket, WebSocketError::handshake(status));
            return false;
        }
        why = "HTTP " + QByteArray::number(status) + " in place of a switch of protocols";
    }
    if (why.isEmpty()) {
        QByteArray upgrade;
        QByteArray connection;
        std::optional<QByteArray> accept;
        QByteArray unasked;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "upgrade")
                upgrade = value;
            else if (name == "connection")
                connection += value + ',';
            else if (name == "sec-websocket-accept")
                accept = accept ? *accept + ", " + value : value;
            else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol")
                unasked = line.left(colon);
        }
        if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0)
            why = "Upgrade is \"" + upgrade + "\", not websocket";
        else if (!holdsToken(connection, "upgrade"))
            why = "Connection does not say Upgrade";
        else if (!accept)
            why = "no Sec-WebSocket-Accept";
        else if (*accept != WebSocketFrames::acceptFor(m_key))
            why = "Sec-WebSocket-Accept is \"" + *accept + "\", not the answer to the key sent";
        else if (!unasked.isEmpty())
            why = unasked + " that was not asked for";
    }
    if (!why.isEmpty()) {
        const QString said = plainOutsideText(QString::fromLatin1(why));
        qCWarning(Log::speech).noquote() << "WebSocket: the upgrade failed:" << said;
        //: Error of the speech connection when the service's answer to the opening is not one the
        //: program can use. The argument says why, in English.
        handleLoss(socket, WebSocketError::transport(
                               QAbstractSocket::UnknownSocketError,
                               QCoreApplication::translate(
                                   "WebSocketError", "Speech recognition answered the connection wrongly: %1")
                                   .arg(said)));
        return false;
    }
    m_reader.emplace(kMaxMessageBytes);
    // Open: what arrives is read as it comes, a bounded read at a time.
    socket->setReadBufferSize(kReadBytes);
    Q_EMIT socketEvent();
    return true;
}

void WebSocketSession::readFrames(QAbstractSocket *socket)
{
    QPointer<WebSocketSession> self(this);
    QPointer<QAbstractSocket> guard(socket);
    bool first = true;
    while (self && guard && guard == m_socket && m_reader) {
        // What came with the head is read first.
        const QByteArray more = socket->read(kReadBytes);
        if (more.isEmpty() && !first)
            return;
        first = false;
        m_input += more;
        const QList<Frames> events = m_reader->read(m_input);
        for (const Frames &event : events) {
            if (!self || !guard || guard != m_socket)
                return;
            switch (event.kind) {
            case Frames::Kind::message:
                Q_EMIT messageReceived(event.data);
                break;
            case Frames::Kind::ping:
                write(socket, WebSocketFrames::pong, event.data);
                break;
            case Frames::Kind::pong:
                break;
            case Frames::Kind::close: {
                // Answered with its own code, as the closing handshake asks; the service then
                // closes the connection.
                closeWith(socket, event.code,
                          WebSocketError::closed(event.code, QString::fromUtf8(event.data)));
                return;
            }
            }
        }
        if (!self || !guard || guard != m_socket)
            return;
        if (const auto failure = m_reader->failure()) {
            qCWarning(Log::speech).noquote()
                << "WebSocket: the service sent" << m_reader->reason() << "; closing with" << *failure;
            closeWith(socket, *failure, WebSocketError::closed(*failure, QString()));
            return;
        }
        if (more.isEmpty())
            return;
    }
}

void WebSocketSession::closeWith(QAbstractSocket *socket, int code, const WebSocketError &error)
{
    write(socket, WebSocketFrames::close, WebSocketFrames::closePayload(code));
    if (m_phase == Phase::connecting) {
        handleLoss(socket, error);
        return;
    }
    m_socket = nullptr;
    retire(socket);
    Q_EMIT socketEvent();
    Q_EMIT closed(error);
}

bool WebSocketSession::backlogHolds(QAbstractSocket *socket)
{
    // Pings are answered as they are read, so their pongs are only seen piling up here, after each
    // read: nothing else makes the backlog grow but our own frames, which leave one at a time
    // (each waits to leave before the next is taken) and are counted at the next read. While the
    // socket is being opened, a breach fails open() (handleLoss hands it the error).
    const qint64 waiting = waitingToLeave(socket);
    if (waiting <= kMaxBacklogBytes)
        return true;
    qCCritical(Log::speech).noquote()
        << QStringLiteral("WebSocket: %1 bytes wait to leave; dropping the connection").arg(waiting);
    handleLoss(socket,
               WebSocketError::transport(
                   QAbstractSocket::SocketResourceError,
                   translated(QT_TRANSLATE_NOOP(
                       "WebSocketError", "Speech recognition sent more than the connection can answer."))));
    return false;
}

void WebSocketSession::handleLoss(QAbstractSocket *socket, const WebSocketError &error)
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

void WebSocketSession::discard(QAbstractSocket *socket)
{
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket == m_socket)
        m_socket = nullptr;
    socket->abort();
    socket->deleteLater();
}

void WebSocketSession::retire(QAbstractSocket *socket)
{
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Nothing more is read from it: it keeps no more than one read's worth until it closes.
    socket->setReadBufferSize(kReadBytes);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    m_clock.callAt(m_clock.now() + kCloseGrace, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

bool WebSocketSession::write(QAbstractSocket *socket, WebSocketFrames::Opcode opcode, QByteArrayView payload)
{
    const QByteArray frame = WebSocketFrames::clientFrame(opcode, payload);
    return socket->write(frame) == frame.size();
}

QCoro::Task<bool> WebSocketSession::waitWritten(QPointer<QAbstractSocket> socket)
{
    QPointer<WebSocketSession> self(this);
    // No time limit: a socket that takes nothing more is the recogniser's to close (its stall
    // check and its finish wait), and closing it ends this wait.
    while (self && socket && socket == m_socket && waitingToLeave(socket) > 0)
        co_await waitForSignal(m_clock, Clock::kNever, this, &WebSocketSession::socketEvent);
    co_return self &&socket &&socket == m_socket;
}

void WebSocketSession::noteSend(QAbstractSocket *socket, bool ok, const QString &why)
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
    QPointer<QAbstractSocket> socket(m_socket);
    const bool sent = write(socket, WebSocketFrames::binary, bytes);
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
    QPointer<QAbstractSocket> socket(m_socket);
    const bool sent = write(socket, WebSocketFrames::text, text.toUtf8());
    noteSend(socket, sent, socket->errorString());
    if (sent)
        co_await waitWritten(socket);
}

void WebSocketSession::close()
{
    ++m_attempt;
    dropRace();
    QAbstractSocket *socket = m_socket;
    m_reader.reset();
    m_input.clear();
    if (!socket) {
        Q_EMIT socketEvent();
        return;
    }
    QObject::disconnect(socket, nullptr, this, nullptr);
    m_socket = nullptr;
    if (m_phase == Phase::open && socket->state() == QAbstractSocket::ConnectedState) {
        // Let the close frame go out and the service answer; never keep the socket for long.
        write(socket, WebSocketFrames::close, WebSocketFrames::closePayload(WebSocketFrames::kNormalClosure));
        retire(socket);
    } else {
        socket->abort();
        socket->deleteLater();
    }
    Q_EMIT socketEvent();
}

} // namespace daloro
