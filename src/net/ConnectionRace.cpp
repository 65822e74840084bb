#include "net/ConnectionRace.h"

#include "net/HostResolver.h"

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

void ConnectionRace::start()
{
    if (m_target.proxy.type() != QNetworkProxy::NoProxy) {
        // The proxy is handed the name and resolves it: this computer may not even see the host.
        QAbstractSocket *socket = makeSocket();
        socket->setProxy(m_target.proxy);
        socket->connectToHost(m_target.host, m_target.port);
        return;
    }
    // An address needs no lookup: its attempt starts now, as a socket's own connect would.
    const QHostAddress literal(m_target.host);
    if (!literal.isNull()) {
        resolved({literal});
        return;
    }
    m_resolver->lookUp(m_target.host, this,
                       [this](const QList<QHostAddress> &addresses) { resolved(addresses); });
}

void ConnectionRace::stop()
{
    m_ended = true;
    m_nextAttempt.drop();
    m_addresses.clear();
    closeAttempts();
}

void ConnectionRace::resolved(const QList<QHostAddress> &addresses)
{
    if (m_ended)
        return;
    m_addresses = attemptOrder(addresses);
    if (m_addresses.isEmpty()) {
        m_ended = true;
        Q_EMIT lost(QAbstractSocket::HostNotFoundError, QStringLiteral("Host not found"));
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
    socket->setProxy(QNetworkProxy::NoProxy);
    if (m_addresses.isEmpty())
        m_nextAttempt.drop();
    else
        m_nextAttempt.set(*m_clock, m_clock->now() + kAttemptDelay, [this] { attemptNext(); });
    socket->connectToHost(address, m_target.port);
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
    m_attempts.erase(it);
    socket->disconnect(this);
    socket->setParent(nullptr);
    closeAttempts();
    Q_EMIT won(socket);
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
    m_ended = true;
    m_nextAttempt.drop();
    Q_EMIT lost(error, text);
}

void ConnectionRace::closeAttempts()
{
    for (QAbstractSocket *socket : std::exchange(m_attempts, {}))
        closeAttempt(socket, this);
}

} // namespace daloro
