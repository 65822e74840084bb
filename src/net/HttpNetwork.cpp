#include "net/HttpNetwork.h"

#include "net/HostResolver.h"
#include "net/HttpNetworkReply.h"
#include "net/TunnelProxy.h"

#include <QAbstractSocket>
#include <QNetworkProxyFactory>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace daloro {

namespace {

// Whether the system has seen the peer close `socket`, or bytes arrive on it, that this side has
// not read (the event loop has had no turn since): either way it carries no request. A close that
// is still on its way is not seen; a request that may not go twice takes only a connection that
// answered within kRecentAnswer for that reason.
bool closedOrSpoken(const QAbstractSocket &socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return true;
    char byte = 0;
    const ssize_t peeked = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

// Whether two proxies are one route: the same proxy, asked the same way, with the same credentials.
bool sameRoute(const QNetworkProxy &a, const QNetworkProxy &b)
{
    const auto byName = [](const QNetworkProxy &proxy) {
        return proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability);
    };
    if (a.type() != b.type())
        return false;
    if (a.type() == QNetworkProxy::NoProxy)
        return true;
    return a.hostName().compare(b.hostName(), Qt::CaseInsensitive) == 0 && a.port() == b.port() &&
           a.user() == b.user() && a.password() == b.password() && byName(a) == byName(b);
}

} // namespace

HttpNetwork::HttpNetwork(QObject *parent)
    : HttpNetwork(std::make_shared<SystemClock>(), std::make_shared<SystemResolver>(), parent)
{}

HttpNetwork::HttpNetwork(std::shared_ptr<const Clock> clock, std::shared_ptr<const HostResolver> resolver,
                         QObject *parent)
    : QNetworkAccessManager(parent)
    , m_clock(std::move(clock))
    , m_resolver(resolver ? std::move(resolver) : std::make_shared<SystemResolver>())
    , m_environment(ProxyEnvironment::system())
{}

HttpNetwork::~HttpNetwork()
{
    // Qt's part of the manager deletes the replies it still owns after this part is gone: they must
    // not come back to it.
    for (HttpNetworkReply *reply : findChildren<HttpNetworkReply *>(Qt::FindDirectChildrenOnly))
        reply->m_network = nullptr;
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

bool HttpNetwork::Origin::hasRoom(bool forUrgent) const
{
    return normal + urgent < kMaxConnectionsPerOrigin &&
           (forUrgent || normal < kMaxConnectionsPerOrigin - kKeptForUrgent);
}

bool HttpNetwork::admit(HttpNetworkReply *reply, const QString &origin, bool urgent)
{
    Origin &place = m_origins[origin];
    // Requests already waiting go first; an urgent one waits only behind urgent ones.
    const bool waitingAhead = std::any_of(
        place.waiting.begin(), place.waiting.end(), [urgent](const QPointer<HttpNetworkReply> &each) {
            return each && !each->isFinished() && (!urgent || each->isUrgent());
        });
    if (place.hasRoom(urgent) && !waitingAhead) {
        ++(urgent ? place.urgent : place.normal);
        return true;
    }
    place.waiting.emplace_back(reply);
    return false;
}

void HttpNetwork::release(const QString &origin, bool urgent)
{
    const auto it = m_origins.find(origin);
    if (it == m_origins.end())
        return;
    --(urgent ? it->second.urgent : it->second.normal);
    admitWaiting(origin);
}

void HttpNetwork::admitWaiting(const QString &origin)
{
    const auto found = m_origins.find(origin);
    if (found == m_origins.end())
        return;
    Origin &place = found->second;
    for (;;) {
        std::erase_if(place.waiting,
                      [](const QPointer<HttpNetworkReply> &each) { return !each || each->isFinished(); });
        // The first urgent request that waits, else the first of the others, if it has room.
        auto next = std::find_if(place.waiting.begin(), place.waiting.end(),
                                 [](const QPointer<HttpNetworkReply> &each) { return each->isUrgent(); });
        if (next == place.waiting.end() || !place.hasRoom(true))
            next = std::find_if(place.waiting.begin(), place.waiting.end(),
                                [](const QPointer<HttpNetworkReply> &each) { return !each->isUrgent(); });
        if (next == place.waiting.end() || !place.hasRoom((*next)->isUrgent()))
            break;
        HttpNetworkReply *reply = next->data();
        place.waiting.erase(next);
        ++(reply->isUrgent() ? place.urgent : place.normal);
        reply->m_holdsConnection = true;
        // From the event loop: whoever released the connection is still in the middle of its end.
        QMetaObject::invokeMethod(reply, &HttpNetworkReply::start, Qt::QueuedConnection);
    }
    if (place.normal + place.urgent == 0 && place.waiting.empty())
        m_origins.erase(found);
}

QAbstractSocket *HttpNetwork::takeIdle(const QString &origin, const std::optional<QSslConfiguration> &ssl,
                                       const QNetworkProxy &route, Clock::Duration maxAge)
{
    const Clock::Duration now = m_clock->now();
    // The most recently used first: the one least likely to have been closed by the server.
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        if (it->origin != origin || it->ssl != ssl || !sameRoute(it->route, route) ||
            now - it->answeredAt >= maxAge)
            continue;
        QAbstractSocket *socket = it->socket;
        forgetIdle(std::next(it).base());
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0 &&
            !closedOrSpoken(*socket))
            return socket;
        discard(socket);
        return takeIdle(origin, ssl, route, maxAge);
    }
    return nullptr;
}

void HttpNetwork::makeRoom(const QString &origin)
{
    const auto place = m_origins.find(origin);
    const int held = place == m_origins.end() ? 0 : place->second.normal + place->second.urgent;
    auto kept =
        std::count_if(m_idle.begin(), m_idle.end(), [&](const Idle &idle) { return idle.origin == origin; });
    // The longest unused first.
    while (held + kept > kMaxConnectionsPerOrigin && kept > 0) {
        const auto oldest = std::find_if(m_idle.begin(), m_idle.end(),
                                         [&](const Idle &idle) { return idle.origin == origin; });
        dropIdle(oldest->id);
        --kept;
    }
}

void HttpNetwork::keepIdle(const QString &origin, const std::optional<QSslConfiguration> &ssl,
                           const QNetworkProxy &route, QAbstractSocket *socket)
{
    const auto kept = std::count_if(m_idle.begin(), m_idle.end(), [&](const Idle &idle) {
        return idle.origin == origin && idle.ssl == ssl && sameRoute(idle.route, route);
    });
    if (kept >= kMaxIdlePerOrigin || socket->state() != QAbstractSocket::ConnectedState) {
        discard(socket);
        return;
    }
    const quint64 id = ++m_lastIdleId;
    socket->setParent(this);
    auto *expiry = new QObject(this);
    const Clock::Duration now = m_clock->now();
    m_idle.push_back({origin, ssl, route, socket, id, now, expiry});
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

Result<QNetworkProxy, QString> HttpNetwork::proxyFor(const QUrl &url) const
{
    Result<QNetworkProxy, QString> chosen = configuredProxyFor(url);
    if (chosen && ProxyEnvironment::holdsControlCharacter(*chosen)) {
        return fail(
            QStringLiteral("the proxy settings name %1:%2 with a user name or password that holds a control "
                           "character")
                .arg(chosen->hostName())
                .arg(chosen->port()));
    }
    return chosen;
}

Result<QNetworkProxy, QString> HttpNetwork::configuredProxyFor(const QUrl &url) const
{
    if (proxy().type() != QNetworkProxy::DefaultProxy)
        return TunnelProxy::firstUsable({proxy()});
    if (proxyFactory())
        return TunnelProxy::firstUsable(proxyFactory()->queryProxy(QNetworkProxyQuery(url)));
    return TunnelProxy::forUrl(m_environment, url);
}

} // namespace daloro
