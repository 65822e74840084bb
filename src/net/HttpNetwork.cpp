#include "net/HttpNetwork.h"

#include "net/HttpNetworkReply.h"

#include <QAbstractSocket>

#include <algorithm>
#include <utility>

namespace daloro {

HttpNetwork::HttpNetwork(QObject *parent)
    : HttpNetwork(std::make_shared<SystemClock>(), parent)
{}

HttpNetwork::HttpNetwork(std::shared_ptr<const Clock> clock, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_clock(std::move(clock))
{}

HttpNetwork::~HttpNetwork()
{
    for (const Idle &idle : std::exchange(m_idle, {})) {
        discard(idle.socket);
        delete idle.expiry;
    }
}

void HttpNetwork::discard(QAbstractSocket *socket)
{
    socket->disconnect();
    socket->setParent(nullptr);
    socket->abort();
    socket->deleteLater();
}

QNetworkReply *HttpNetwork::createRequest(Operation operation, const QNetworkRequest &request,
                                          QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    return new HttpNetworkReply(*this, operation, request, outgoingData);
}

QAbstractSocket *HttpNetwork::takeIdle(const QString &origin, const QSslConfiguration &ssl,
                                       Clock::Duration maxAge)
{
    const Clock::Duration now = m_clock->now();
    // The most recently used first: the one least likely to have been closed by the server.
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        if (it->origin != origin || it->ssl != ssl || now - it->answeredAt >= maxAge)
            continue;
        QAbstractSocket *socket = it->socket;
        forgetIdle(std::next(it).base());
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        discard(socket);
        return takeIdle(origin, ssl, maxAge);
    }
    return nullptr;
}

void HttpNetwork::keepIdle(const QString &origin, const QSslConfiguration &ssl, QAbstractSocket *socket)
{
    const auto kept = std::count_if(m_idle.begin(), m_idle.end(), [&](const Idle &idle) {
        return idle.origin == origin && idle.ssl == ssl;
    });
    if (kept >= kMaxIdlePerOrigin || socket->state() != QAbstractSocket::ConnectedState) {
        discard(socket);
        return;
    }
    const quint64 id = ++m_lastIdleId;
    socket->setParent(this);
    auto *expiry = new QObject(this);
    const Clock::Duration now = m_clock->now();
    m_idle.push_back({origin, ssl, socket, id, now, expiry});
    const auto drop = [this, id] { dropIdle(id); };
    connect(socket, &QAbstractSocket::readyRead, this, drop);
    connect(socket, &QAbstractSocket::disconnected, this, drop);
    connect(socket, &QAbstractSocket::errorOccurred, this, drop);
    m_clock->callAt(now + kIdleTime, expiry, drop);
}

void HttpNetwork::dropIdle(quint64 id)
{
    const auto it =
        std::find_if(m_idle.begin(), m_idle.end(), [id](const Idle &idle) { return idle.id == id; });
    if (it == m_idle.end())
        return;
    QAbstractSocket *socket = it->socket;
    forgetIdle(it);
    discard(socket);
}

void HttpNetwork::forgetIdle(std::vector<Idle>::iterator it)
{
    // From the event loop: its wait may be ringing just now.
    it->expiry->deleteLater();
    m_idle.erase(it);
}

} // namespace daloro
