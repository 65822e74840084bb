#include "net/ConnectionRace.h"

#include "core/Log.h"
#include "net/HostResolver.h"
#include "net/ProxyEnvironment.h"
#include "net/ProxyTunnel.h"
#include "net/Socks5Handshake.h"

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

ConnectionRace::Via ConnectionRace::via() const
{
    const QNetworkProxy &proxy = m_target.proxy;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
        return Via::httpProxy;
    case QNetworkProxy::Socks5Proxy:
        return proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability) ? Via::socksByName
                                                                                      : Via::socksByAddress;
    default:
        return Via::direct;
    }
}

bool ConnectionRace::tunnels() const
{
    return via() == Via::httpProxy;
}

void ConnectionRace::start()
{
    const QNetworkProxy &proxy = m_target.proxy;
    if (via() != Via::direct && ProxyEnvironment::holdsControlCharacter(proxy)) {
        // Nothing goes out: a line break would put lines of its own into the request to the proxy.
        m_ended = true;
        const QString text =
            QStringLiteral("the user name or password of proxy %1:%2 holds a control character")
                .arg(proxy.hostName())
                .arg(proxy.port());
        QMetaObject::invokeMethod(
            this, [this, text] { Q_EMIT lost(QAbstractSocket::ProxyProtocolError, text); },
            Qt::QueuedConnection);
        return;
    }
    switch (via()) {
    case Via::direct:
        lookUp(m_target.host, [this](const QList<QHostAddress> &addresses) { resolved(addresses); });
        return;
    case Via::httpProxy:
    case Via::socksByName:
        // The race is to the proxy's addresses; the proxy is handed the host's name and resolves it:
        // this computer may not even see the host.
        lookUp(proxy.hostName(), [this](const QList<QHostAddress> &addresses) { resolved(addresses); });
        return;
    case Via::socksByAddress:
        // The host's addresses are raced through the proxy, each attempt a connection to the proxy's
        // first address.
        lookUp(proxy.hostName(), [this](const QList<QHostAddress> &addresses) {
            if (m_ended)
                return;
            m_proxyAddress = attemptOrder(addresses).value(0);
            if (m_proxyAddress.isNull()) {
                lose(QAbstractSocket::ProxyNotFoundError, QStringLiteral("Proxy server not found"));
                return;
            }
            lookUp(m_target.host, [this](const QList<QHostAddress> &found) { resolved(found); });
        });
        return;
    }
}

void ConnectionRace::lookUp(const QString &place,
                            const std::function<void(const QList<QHostAddress> &)> &then)
{
    // An address needs no lookup: its attempt starts now, as a socket's own connect would.
    const QHostAddress literal(place);
    if (!literal.isNull()) {
        then({literal});
        return;
    }
    m_resolver->lookUp(place, this, then);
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
        if (via() == Via::httpProxy || via() == Via::socksByName)
            lose(QAbstractSocket::ProxyNotFoundError, QStringLiteral("Proxy server not found"));
        else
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
    // Never Qt's own proxies: whatever goes through a proxy is asked of it here, on a connection
    // whose descriptor is the system's.
    socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    if (m_addresses.isEmpty())
        m_nextAttempt.drop();
    else
        m_nextAttempt.set(*m_clock, m_clock->now() + kAttemptDelay, [this] { attemptNext(); });
    switch (via()) {
    case Via::direct:
        socket->connectToHost(address, m_target.port);
        return;
    case Via::httpProxy:
    case Via::socksByName:
        socket->connectToHost(address, m_target.proxy.port());
        return;
    case Via::socksByAddress:
        m_handedAddress[socket] = address;
        socket->connectToHost(m_proxyAddress, m_target.proxy.port());
        return;
    }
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
    if (via() == Via::socksByAddress) {
        // Connected to the proxy: the address is won once the proxy has connected to it, and the
        // other attempts go on meanwhile.
        handshake(socket);
        return;
    }
    m_nextAttempt.drop();
    m_addresses.clear();
    socket->disconnect(this);
    m_attempts.erase(it);
    closeAttempts();
    // Connected to the proxy: the socket stays among the attempts, to be closed with the race,
    // while the proxy is asked for the host.
    switch (via()) {
    case Via::direct:
        win(socket);
        return;
    case Via::socksByName:
        m_attempts.push_back(socket);
        handshake(socket);
        return;
    case Via::httpProxy:
    case Via::socksByAddress:
        break;
    }
    m_ended = true;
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

void ConnectionRace::handshake(QAbstractSocket *socket)
{
    socket->disconnect(this);
    const QString host =
        via() == Via::socksByAddress ? m_handedAddress.value(socket).toString() : m_target.host;
    auto *asking = new Socks5Handshake(socket, m_target.proxy, host, m_target.port, this);
    m_handshakes[socket] = asking;
    connect(asking, &Socks5Handshake::established, this, [this, socket] {
        dropHandshake(socket);
        std::erase(m_attempts, socket);
        m_nextAttempt.drop();
        m_addresses.clear();
        closeAttempts();
        win(socket);
    });
    connect(asking, &Socks5Handshake::failed, this,
            [this, socket](QAbstractSocket::SocketError error, const QString &text) {
                dropHandshake(socket);
                attemptEnded(socket, error, text);
            });
    asking->start();
}

void ConnectionRace::dropHandshake(QAbstractSocket *socket)
{
    const auto found = m_handshakes.find(socket);
    if (found == m_handshakes.end())
        return;
    // From the event loop: the handshake may be delivering its end just now.
    Socks5Handshake *asking = found->second;
    m_handshakes.erase(found);
    asking->disconnect(this);
    socket->disconnect(asking);
    asking->deleteLater();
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
    Q_EMIT lost(error, text);
}

void ConnectionRace::attemptFailed(QAbstractSocket *socket)
{
    if (m_ended || std::find(m_attempts.begin(), m_attempts.end(), socket) == m_attempts.end())
        return;
    QAbstractSocket::SocketError error = socket->error();
    QString text = socket->errorString();
    // Every attempt through a proxy is a connection to the proxy: said as Qt's proxy engines say it.
    if (via() != Via::direct) {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            error = QAbstractSocket::ProxyConnectionRefusedError;
            text = QStringLiteral("Proxy connection refused");
            break;
        case QAbstractSocket::SocketTimeoutError:
            error = QAbstractSocket::ProxyConnectionTimeoutError;
            text = QStringLiteral("Proxy server connection timed out");
            break;
        default:
            break;
        }
    }
    attemptEnded(socket, error, text);
}

void ConnectionRace::attemptEnded(QAbstractSocket *socket, QAbstractSocket::SocketError error,
                                  const QString &text)
{
    const auto it = std::find(m_attempts.begin(), m_attempts.end(), socket);
    if (m_ended || it == m_attempts.end())
        return;
    m_attempts.erase(it);
    m_handedAddress.remove(socket);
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
    for (QAbstractSocket *socket : std::exchange(m_attempts, {})) {
        dropHandshake(socket);
        closeAttempt(socket, this);
    }
    m_handedAddress.clear();
}

} // namespace daloro
