#pragma once

#include "core/Clock.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace daloro {

class HostResolver;
class ProxyTunnel;

// Makes the connection of one HTTP request. Without a proxy it looks the host up once and races
// its addresses as RFC 8305 ("Happy Eyeballs") describes: the first attempt at once, each next one
// kAttemptDelay after the one before or as soon as an attempt fails, the addresses taken in turns
// of the two families starting with the one the resolver put first. The first attempt that
// connects wins and the others are closed. A computer whose path of one family drops packets thus
// connects over the other within moments, instead of spending the request's time limit on the
// first address (the system's connect tries one address after another, each for up to 30 s).
//
// Through an HTTP proxy the race is run to the proxy's addresses, and the winner then asks the
// proxy for a tunnel to the host (ProxyTunnel), handing it the host's name: nothing of the host is
// resolved here. A proxy that asks for a password (407) is answered once, over a new connection,
// when the proxy's settings carry one. Through a SOCKS5 proxy Qt's own SOCKS5 engine makes the
// one connection (it reads answers of fixed sizes and answers a password request with the
// proxy's credentials); the proxy is handed the name, unless the proxy lacks
// QNetworkProxy::HostNameLookupCapability (socks5://), and then the host is looked up here and its
// addresses raced through the proxy.
//
// TLS is not the race's business: the winner is a connected socket (a QSslSocket not yet
// encrypting, for https), and whoever takes it verifies the host name, not the address.
//
// Main thread. Deleting the race closes every attempt still under way.
class ConnectionRace final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAttemptDelay{250};

    struct Target
    {
        QString host;
        quint16 port = 0;
        bool tls = false;
        // NoProxy to race the host's addresses; an HttpProxy or Socks5Proxy to go through it (its
        // user and password answer it when it asks for them).
        QNetworkProxy proxy{QNetworkProxy::NoProxy};
    };

    ConnectionRace(Target target, std::shared_ptr<const Clock> clock,
                   std::shared_ptr<const HostResolver> resolver, QObject *parent = nullptr);
    ~ConnectionRace() override;

    // Starts the race. A failure is signalled from the event loop, never from within this call;
    // a win may be, when the system connects an address at once (the receiver may stop the race
    // then, but not delete it: deleteLater()).
    void start();
    // Ends the race where it stands, without a signal: every attempt is closed.
    void stop();

    // The order in which `addresses` (as the resolver gave them) are tried: the families in turns,
    // starting with the family of the first address, each family in its own order.
    [[nodiscard]] static QList<QHostAddress> attemptOrder(const QList<QHostAddress> &addresses);

Q_SIGNALS:
    // The winner, connected (through a proxy: to the host, over the proxy's tunnel). The receiver
    // takes it over: it has no parent, and the race no longer listens to it.
    void won(QAbstractSocket *socket);
    // Every attempt failed, or the host has no address: the last failure and its text.
    void lost(QAbstractSocket::SocketError error, const QString &text);

private:
    // Through an HTTP proxy: the race is to the proxy, and the winner tunnels.
    [[nodiscard]] bool tunnels() const;
    void resolved(const QList<QHostAddress> &addresses);
    void attemptNext();
    QAbstractSocket *makeSocket();
    void attemptConnected(QAbstractSocket *socket);
    void attemptFailed(QAbstractSocket *socket);
    void tunnelFailed(QAbstractSocket::SocketError error, const QString &text,
                      const QList<QByteArray> &challenges);
    void dropTunnel();
    void win(QAbstractSocket *socket);
    // The race failed: every attempt, or the lookup.
    void lose(QAbstractSocket::SocketError error, const QString &text);
    void closeAttempts();

    Target m_target;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<const HostResolver> m_resolver;
    QList<QHostAddress> m_addresses; // still to be tried, in order
    std::vector<QAbstractSocket *> m_attempts;
    ClockAlarm m_nextAttempt;
    bool m_ended = false;
    // Through an HTTP proxy: the tunnel under way (its socket is still among m_attempts), and the
    // Proxy-Authorization its CONNECT carries, once the proxy asked for one.
    ProxyTunnel *m_tunnel = nullptr;
    QByteArray m_proxyAuthorization;
};

} // namespace daloro
