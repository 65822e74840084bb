#include "net/ConnectionRace.h"

#include "core/Log.h"
#include "net/HostResolver.h"
#include "net/ProxyTunnel.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace daloro {

namespace {

// Closes an attempt at once and deletes it from the event loop (it may be delivering a signal).
void closeAttempt(QAbstractSocket *socket, QObject *listener)
{
    socket->disconnect(listener);
    socket->abort();
    socket->deleteLater();
}

} // namespace

ConnectionRace::ConnectionRace(Target target, std::shared_ptr<const Clock> clock,
                               std::shared_ptr<const HostResolver> resolver, QObject *parent)
    : QObject(parent)
    , m_target(std::move(target))
    , m_clock(std::move(clock))
    , m_resolver(std::move(resolver))
{}

ConnectionRace::~ConnectionRace()
{
    dropTunnel();
    closeAttempts();
}

QList<QHostAddress> ConnectionRace::attemptOrder(const QList<QHostAddress> &addresses)
{
    QList<QHostAddress> first;
    QList<QHostAddress> other;
    for (const QHostAddress &address : addresses) {
        const auto family = address.protocol();
        if (family != QAbstractSocket::IPv4Protocol && family != QAbstractSocket::IPv6Protocol)
            continue;
        (first.isEmpty() || family == first.front().protocol() ? first : other).append(address);
    }
    QList<QHostAddress> order;
    for (qsizetype i = 0; i < std::max(first.size(), other.size()); ++i) {
        if (i < first.size())
            order.append(first.at(i));
        if (i < other.size())
            order.append(other.at(i));
    }
    return order;
}

bool ConnectionRace::tunnels() const
{
    return m_target.proxy.type() == QNetworkProxy::HttpProxy;
}

void ConnectionRace::start()
{
    const QNetworkProxy &proxy = m_target.proxy;
    if (proxy.type() == QNetworkProxy::Socks5Proxy &&
        proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability)) {
        // The proxy is handed the name and resolves it: this computer may not even see the host.
        QAbstractSocket *socket = makeSocket();
        socket->setProxy(proxy);
        socket->connectToHost(m_target.host, m_target.port);
        return;
    }
    // The race is to the host's addresses, or to the HTTP proxy's. An address needs no lookup: its
    // attempt starts now, as a socket's own connect would.
    const QString place = tunnels() ? proxy.hostName() : m_target.host;
    const QHostAddress literal(place);
    if (!literal.isNull()) {
        resolved({literal});
        return;
    }
    m_resolver->lookUp(place, this, [this](const QList<QHostAddress> &addresses) { resolved(addresses); });
}

void ConnectionRace::stop()
{
    m_ended = true;
    m_nextAttempt.drop();
    m_addresses.clear();
    dropTunnel();
    closeAttempts();
}

void ConnectionRace::dropTunnel()
{
    if (!m_tunnel)
        return;
    // From the event loop: the tunnel may be delivering its end just now.
    ProxyTunnel *tunnel = std::exchange(m_tunnel, nullptr);
    tunnel->disconnect(this);
    for (QAbstractSocket *socket : m_attempts)
        socket->disconnect(tunnel);
    tunnel->deleteLater();
}

void ConnectionRace::resolved(const QList<QHostAddress> &addresses)
{
    if (m_ended)
        return;
    m_addresses = attemptOrder(addresses);
    if (m_addresses.isEmpty()) {
        m_ended = true;
        lose(QAbstractSocket::HostNotFoundError, QStringLiteral("Host not found"));
        return;
    }
    attemptNext();
}

void ConnectionRace::attemptNext()
{
    if (m_ended || m_addresses.isEmpty())
        return;
    const QHostAddress address = m_addresses.takeFirst();
    QAbstractSocket *socket = makeSocket();
    // Straight to the host or to the HTTP proxy; through a SOCKS5 proxy that is handed addresses.
    socket->setProxy(m_target.proxy.type() == QNetworkProxy::Socks5Proxy
                         ? m_target.proxy
                         : QNetworkProxy(QNetworkProxy::NoProxy));
    if (m_addresses.isEmpty())
        m_nextAttempt.drop();
    else
        m_nextAttempt.set(*m_clock, m_clock->now() + kAttemptDelay, [this] { attemptNext(); });
    socket->connectToHost(address, tunnels() ? m_target.proxy.port() : m_target.port);
}

QAbstractSocket *ConnectionRace::makeSocket()
{
    QAbstractSocket *socket = m_target.tls ? static_cast<QAbstractSocket *>(new QSslSocket(this))
                                           : static_cast<QAbstractSocket *>(new QTcpSocket(this));
    m_attempts.push_back(socket);
    connect(socket, &QAbstractSocket::connected, this, [this, socket] { attemptConnected(socket); });
    // Queued, so that an attempt that fails within connectToHost() is seen once that call has
    // returned, never in the middle of starting the next (nor of start()).
    connect(
        socket, &QAbstractSocket::errorOccurred, this, [this, socket] { attemptFailed(socket); },
        Qt::QueuedConnection);
    return socket;
}

void ConnectionRace::attemptConnected(QAbstractSocket *socket)
{
    const auto it = std::find(m_attempts.begin(), m_attempts.end(), socket);
    if (m_ended || it == m_attempts.end())
        return;
    // An attempt no longer connected by now failed.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        attemptFailed(socket);
        return;
    }
    m_ended = true;
    m_nextAttempt.drop();
    m_addresses.clear();
    socket->disconnect(this);
    m_attempts.erase(it);
    closeAttempts();
    if (!tunnels()) {
        win(socket);
        return;
    }
    // Connected to the proxy: the socket stays among the attempts, to be closed with the race,
    // while the tunnel is asked for.
    m_attempts.push_back(socket);
    m_tunnel = new ProxyTunnel(socket, m_target.host, m_target.port, m_proxyAuthorization, this);
    connect(m_tunnel, &ProxyTunnel::established, this, [this, socket] {
        dropTunnel();
        std::erase(m_attempts, socket);
        win(socket);
    });
    connect(m_tunnel, &ProxyTunnel::failed, this, &ConnectionRace::tunnelFailed);
    m_tunnel->start();
}

void ConnectionRace::tunnelFailed(QAbstractSocket::SocketError error, const QString &text,
                                  const QList<QByteArray> &challenges)
{
    dropTunnel();
    closeAttempts();
    const QNetworkProxy &proxy = m_target.proxy;
    if (error != QAbstractSocket::ProxyAuthenticationRequiredError || !m_proxyAuthorization.isEmpty() ||
        proxy.user().isEmpty()) {
        if (error == QAbstractSocket::ProxyAuthenticationRequiredError) {
            qCWarning(Log::account).noquote()
                << (proxy.user().isEmpty()
                        ? QStringLiteral("proxy %1:%2 asks for a password, and its address carries none")
                        : QStringLiteral("proxy %1:%2 refused the password of its address"))
                       .arg(proxy.hostName())
                       .arg(proxy.port());
        }
        m_ended = true;
        Q_EMIT lost(error, text);
        return;
    }
    // Asked for a password that the proxy's address carries: once more, answering the challenge, over
    // a new connection (the proxy may close this one after its answer, and an answer's body would be
    // in the way).
    QString why;
    m_proxyAuthorization =
        ProxyTunnel::answer(challenges, ProxyTunnel::authority(m_target.host, m_target.port), proxy.user(),
                            proxy.password(), &why);
    if (m_proxyAuthorization.isEmpty()) {
        qCWarning(Log::account).noquote() << QStringLiteral("proxy %1:%2 asks for a password: %3")
                                                 .arg(proxy.hostName())
                                                 .arg(proxy.port())
                                                 .arg(why);
        m_ended = true;
        Q_EMIT lost(error, text);
        return;
    }
    m_ended = false;
    start();
}

void ConnectionRace::win(QAbstractSocket *socket)
{
    m_ended = true;
    socket->disconnect(this);
    socket->setParent(nullptr);
    Q_EMIT won(socket);
}

void ConnectionRace::lose(QAbstractSocket::SocketError error, const QString &text)
{
    m_ended = true;
    m_nextAttempt.drop();
    // A race to an HTTP proxy failed to reach the proxy: said as Qt's HTTP proxy engine says it.
    if (tunnels()) {
        switch (error) {
        case QAbstractSocket::HostNotFoundError:
            Q_EMIT lost(QAbstractSocket::ProxyNotFoundError, QStringLiteral("Proxy server not found"));
            return;
        case QAbstractSocket::ConnectionRefusedError:
            Q_EMIT lost(QAbstractSocket::ProxyConnectionRefusedError,
                        QStringLiteral("Proxy connection refused"));
            return;
        case QAbstractSocket::SocketTimeoutError:
            Q_EMIT lost(QAbstractSocket::ProxyConnectionTimeoutError,
                        QStringLiteral("Proxy server connection timed out"));
            return;
        default:
            break;
        }
    }
    Q_EMIT lost(error, text);
}

void ConnectionRace::attemptFailed(QAbstractSocket *socket)
{
    const auto it = std::find(m_attempts.begin(), m_attempts.end(), socket);
    if (m_ended || it == m_attempts.end())
        return;
    const QAbstractSocket::SocketError error = socket->error();
    const QString text = socket->errorString();
    m_attempts.erase(it);
    closeAttempt(socket, this);
    if (!m_addresses.isEmpty()) {
        // The next address at once: waiting out the delay would gain nothing.
        attemptNext();
        return;
    }
    if (!m_attempts.empty())
        return;
    lose(error, text);
}

void ConnectionRace::closeAttempts()
{
    for (QAbstractSocket *socket : std::exchange(m_attempts, {}))
        closeAttempt(socket, this);
}

} // namespace daloro
