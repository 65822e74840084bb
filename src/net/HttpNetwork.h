#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "net/ProxyEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractSocket;

namespace daloro {

class HostResolver;
class HttpNetworkReply;

// The network access manager of the program's HTTP clients: the sign-in service, the backend and
// the update feed. Its http and https requests do not go through Qt's HTTP client but over
// connections of its own (HttpNetworkReply), which bound what a reply may send before its body
// (HttpResponseReader) and close the connection of every request that fails or is aborted. Qt's
// client reads a header block that never ends for as long as it comes, one byte per read, and keeps
// the connection of a request that failed open while it goes on reading; it has no bound to set.
// Requests of other schemes go to Qt's own implementation.
//
// The replies speak HTTP/1.1 only, check certificates as the request's SSL configuration says (the
// system's authorities and the host name unless the caller set otherwise), follow redirects under
// the no-less-safe and same-origin policies as Qt's client does (under the others a redirect ends
// the reply, with its target), honour transfer time-outs, and fail with the error codes and texts
// of Qt's client. Unlike Qt's client they ask for no compressed bodies, keep no cookies, and fail a
// chunked body whose framing is broken (Qt's client ends it there as if it were whole). A request
// through a proxy that runs out of time still fails as canceled, its text (and the log) saying
// which end did not answer: the proxy, or the host through it.
//
// A new connection races the host's addresses (ConnectionRace), or goes through the proxy that the
// manager's proxy settings give for the request: its own proxy, else its factory's, else the one
// the environment names (https_proxy, http_proxy, all_proxy and no_proxy: ProxyEnvironment), else
// the application's, which follows the desktop's settings. Only proxies that tunnel are used (HTTP
// CONNECT, SOCKS5), plain http requests included; one that is set but cannot be used (a proxy that
// only forwards, one reached over TLS, a SOCKS4 one) fails the request with that said in its error
// and in the log, and the request never goes direct instead.
//
// A connection whose response ended cleanly is kept for kIdleTime for the next request to the same
// place over the same route (direct, or through the same proxy with the same credentials: the
// proxy settings may change while the program runs), as Qt's client keeps its own: a request then
// saves the TCP and TLS handshakes. One the
// peer has closed meanwhile, or sent anything on, is never taken again. A request that may be sent
// twice without harm (GET, HEAD, PUT, DELETE, OPTIONS, TRACE) takes any connection kept, and is sent
// again over a new one if the kept one turns out closed before any byte of its answer. One that may
// not (a POST, a PATCH) is never sent again by the client (RFC 9110 §9.2.2: the server may have
// read it and then closed), and takes a kept connection only when that answered within
// kRecentAnswer: servers close idle connections after as little as a second or two (gunicorn's
// default is 2 s), and a request that leaves just as the server closes fails where a new connection
// would have carried it.
//
// At most kMaxConnectionsPerOrigin connections are open to one place (scheme, host and port), as
// with Qt's client; requests beyond them wait, in the order they were made, for one to come free,
// their time limits running meanwhile. Requests of high priority (QNetworkRequest::HighPriority) go
// first, and kKeptForUrgent of the connections are theirs alone: they never wait behind a burst of
// others (the backend's stream lease beside its line translations).
//
// Main thread: the manager, its replies and their connections live on the thread that made the
// manager, and everything runs from its event loop; nothing blocks it.
class HttpNetwork : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // How long a connection is kept unused, and how many are kept for one place.
    static constexpr std::chrono::seconds kIdleTime{30};
    static constexpr int kMaxIdlePerOrigin = 4;
    // How recently a kept connection must have answered to carry a request that is never sent
    // twice.
    static constexpr std::chrono::seconds kRecentAnswer{1};
    static constexpr int kMaxConnectionsPerOrigin = 6;
    static constexpr int kKeptForUrgent = 2;

    // With the system's clock and resolver.
    explicit HttpNetwork(QObject *parent = nullptr);
    // `clock` times the kept connections and the connection race; `resolver` looks host names up
    // (the system's when null).
    explicit HttpNetwork(std::shared_ptr<const Clock> clock,
                         std::shared_ptr<const HostResolver> resolver = nullptr, QObject *parent = nullptr);
    ~HttpNetwork() override;

    // The environment whose proxy variables the requests follow: the process's own as it was when
    // the manager was made, unless set.
    void setProxyEnvironment(ProxyEnvironment environment) { m_environment = std::move(environment); }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    friend class HttpNetworkReply;

    struct Idle
    {
        QString origin;
        std::optional<QSslConfiguration> ssl; // none for plain http
        QNetworkProxy route;                  // NoProxy: direct
        QAbstractSocket *socket = nullptr;
        quint64 id = 0;
        Clock::Duration answeredAt{};
        // The context of the wait that drops it at the end of kIdleTime; goes with the entry.
        QObject *expiry = nullptr;
    };

    // The connections to one place that requests hold (being made or carrying a request), of
    // normal and of high priority, and the requests waiting for one.
    struct Origin
    {
        int normal = 0;
        int urgent = 0;
        std::deque<QPointer<HttpNetworkReply>> waiting;

        // Whether a request of this priority may hold one more.
        [[nodiscard]] bool hasRoom(bool forUrgent) const;
    };

    // Whether `reply` may hold one of `origin`'s connections now. Yes: it holds one until it calls
    // release() (with the same priority). No: it waits, and once one is free it holds it and its
    // start() is called again.
    bool admit(HttpNetworkReply *reply, const QString &origin, bool urgent);
    void release(const QString &origin, bool urgent);
    // A kept connection to `origin` (scheme, host and port) made with `ssl` (none for plain
    // http) over `route` (NoProxy: direct; else through that proxy, with its credentials) that
    // answered less than `maxAge` ago, still open, or null. The caller takes it over.
    QAbstractSocket *takeIdle(const QString &origin, const std::optional<QSslConfiguration> &ssl,
                              const QNetworkProxy &route, Clock::Duration maxAge);
    // Closes kept connections to `origin` until one more may be opened there.
    void makeRoom(const QString &origin);
    // Keeps a connection whose response ended cleanly, with nothing more to read on it. Anything
    // that arrives on it meanwhile, or its close, drops it.
    void keepIdle(const QString &origin, const std::optional<QSslConfiguration> &ssl,
                  const QNetworkProxy &route, QAbstractSocket *socket);
    void dropIdle(quint64 id);
    void forgetIdle(std::vector<Idle>::iterator it);
    void admitWaiting(const QString &origin);
    // The proxy a request to `url` goes through (NoProxy for none), as the manager's proxy settings
    // give it; or why it can go through none: the settings give only proxies that the replies
    // cannot tunnel through, or the proxy's user name or password holds a control character.
    [[nodiscard]] Result<QNetworkProxy, QString> proxyFor(const QUrl &url) const;
    // The same, before the proxy's credentials are checked.
    [[nodiscard]] Result<QNetworkProxy, QString> configuredProxyFor(const QUrl &url) const;
    [[nodiscard]] const std::shared_ptr<const Clock> &clock() const { return m_clock; }
    [[nodiscard]] const std::shared_ptr<const HostResolver> &resolver() const { return m_resolver; }
    // Closes a connection at once and deletes it from the event loop: the connection may be
    // delivering a signal just now (the last copy of a client can go in a slot of a reply's signal,
    // and its manager and that reply with it).
    static void discard(QAbstractSocket *socket);

    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<const HostResolver> m_resolver;
    ProxyEnvironment m_environment;
    std::vector<Idle> m_idle;
    quint64 m_lastIdleId = 0;
    std::map<QString, Origin> m_origins;
};

} // namespace daloro
