#pragma once

#include "core/Clock.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QAbstractSocket;

namespace daloro {

class HttpNetworkReply;

// The network access manager of the program's HTTP clients: the sign-in service, the backend and
// the update feed. Its http and https requests do not go through Qt's HTTP client but over
// connections of its own (HttpNetworkReply), which bound what a reply may send before its body
// (HttpResponseReader) and close the connection of every request that fails or is aborted. Qt's
// client reads a header block that never ends for as long as it comes, one byte per read, and keeps
// the connection of a request that failed open while it goes on reading; it has no bound to set.
// Requests of other schemes go to Qt's own implementation.
//
// The replies speak HTTP/1.1 only, check certificates as the request's SSL configuration says
// (the system's authorities and the host name unless the caller set otherwise), follow redirects
// under the no-less-safe and same-origin policies as Qt's client does (under the others a redirect
// ends the reply, with its target), honour transfer time-outs, and fail with the error codes and
// texts of Qt's client. Unlike Qt's client they ask for no compressed bodies, keep no cookies, and
// fail a chunked body whose framing is broken (Qt's client ends it there as if it were whole).
//
// A connection whose response ended cleanly is kept for kIdleTime for the next request to the same
// place, as Qt's client keeps its own: a request then saves the TCP and TLS handshakes. A request
// that may be sent twice without harm (GET, HEAD, PUT, DELETE, OPTIONS, TRACE) takes any connection
// kept, and is sent again over a new one if the kept one turns out closed before any byte of its
// answer. One that may not (a POST, a PATCH) is never sent again by the client (RFC 9110 §9.2.2:
// the server may have read it and then closed), and takes a kept connection only when that
// answered within kRecentAnswer: an older one may have been closed by the server just as the
// request leaves (many servers keep an idle connection for a few seconds only), and the request
// would then fail where a new connection would have carried it.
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
    // How recently a kept connection must have answered to carry a request that is never sent twice.
    static constexpr std::chrono::seconds kRecentAnswer{2};

    // With the system's clock.
    explicit HttpNetwork(QObject *parent = nullptr);
    // `clock` times the kept connections.
    explicit HttpNetwork(std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~HttpNetwork() override;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    friend class HttpNetworkReply;

    struct Idle
    {
        QString origin;
        QSslConfiguration ssl;
        QAbstractSocket *socket = nullptr;
        quint64 id = 0;
        Clock::Duration answeredAt{};
        // The context of the wait that drops it at the end of kIdleTime; goes with the entry.
        QObject *expiry = nullptr;
    };

    // A connection kept for `origin` (scheme, host and port) and made with `ssl` (a null
    // configuration for plain http) that answered less than `maxAge` ago, still open, or null. The
    // caller takes it over.
    QAbstractSocket *takeIdle(const QString &origin, const QSslConfiguration &ssl, Clock::Duration maxAge);
    // Keeps a connection whose response ended cleanly, with nothing more to read on it. Anything
    // that arrives on it meanwhile, or its close, drops it.
    void keepIdle(const QString &origin, const QSslConfiguration &ssl, QAbstractSocket *socket);
    void dropIdle(quint64 id);
    void forgetIdle(std::vector<Idle>::iterator it);
    // Closes a connection at once and deletes it from the event loop: the connection may be
    // delivering a signal just now (the last copy of a client can go in a slot of a reply's signal,
    // and its manager and that reply with it).
    static void discard(QAbstractSocket *socket);

    std::shared_ptr<const Clock> m_clock;
    std::vector<Idle> m_idle;
    quint64 m_lastIdleId = 0;
};

} // namespace daloro
