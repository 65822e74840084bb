#pragma once

#include "core/Clock.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <QHash>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace daloro {

class HostResolver;
class ProxyTunnel;
class Socks5Handshake;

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
// when the proxy's settings carry one. Through a SOCKS5 proxy the race is run to the proxy's
// addresses too, and the winner asks the proxy for the host (Socks5Handshake), handing it the
// name; unless the proxy lacks QNetworkProxy::HostNameLookupCapability (socks5://): then the host
// is looked up here and its addresses raced through the proxy, each attempt a connection to the
// proxy's first address that asks for one of them, won once the proxy has connected to it. Either
// way every connection is a plain one of the system's (Qt's own proxy engines are never used), so
// that whoever keeps it can check it as any other. A proxy whose user name or password holds a
// control character is never connected to: the race fails at once.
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
    enum class Via {
        direct,         // the race is to the host's addresses
        httpProxy,      // to the proxy's addresses, and the winner tunnels (CONNECT)
        socksByName,    // to the proxy's addresses, and the winner asks for the host by name
        socksByAddress, // to the proxy, once for each of the host's addresses, asked for it
    };

    [[nodiscard]] Via via() const;
    [[nodiscard]] bool tunnels() const;
    // Calls `then` with the addresses of `place`: at once for an address, else once looked up.
    void lookUp(const QString &place, const std::function<void(const QList<QHostAddress> &)> &then);
    void resolved(const QList<QHostAddress> &addresses);
    void attemptNext();
    QAbstractSocket *makeSocket();
    void attemptConnected(QAbstractSocket *socket);
    void attemptFailed(QAbstractSocket *socket);
    // An attempt failed (its connection, or what its proxy answered): the next one, or the race lost.
    void attemptEnded(QAbstractSocket *socket, QAbstractSocket::SocketError error, const QString &text);
    // Connected to a SOCKS5 proxy: asks it for the host.
    void handshake(QAbstractSocket *socket);
    void dropHandshake(QAbstractSocket *socket);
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
    // Through a SOCKS5 proxy: the handshakes under way (their sockets are among m_attempts), and,
    // when the proxy is handed addresses, the proxy's address and the one each attempt asks for.
    std::map<QAbstractSocket *, Socks5Handshake *> m_handshakes;
    QHostAddress m_proxyAddress;
    QHash<QAbstractSocket *, QHostAddress> m_handedAddress;
};

} // namespace daloro
