#pragma once

#include "net/HttpResponseReader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace daloro {

// Opens a tunnel through an HTTP proxy: on a connection made to the proxy (a QSslSocket not yet
// encrypting, for https), sends CONNECT for the host and port and reads the proxy's answer with
// HttpResponseReader, within its bounds: a proxy, or anyone on the plain link to it, that answers
// with a head that never ends is cut off at HttpResponseReader::kMaxHeadBytes, and the socket holds
// no more than that unread meanwhile. (Qt's own HTTP proxy engine reads such a head for as long as
// it comes.) A 2xx answer opens the tunnel; any other fails it, a 407 with the proxy's challenges,
// which answer() turns into the Proxy-Authorization of the next attempt.
//
// Main thread. The socket stays its owner's; the tunnel only listens to it until it ends.
class ProxyTunnel final : public QObject
{
    Q_OBJECT
public:
    // `authorization`: the Proxy-Authorization field to send, if any.
    ProxyTunnel(QAbstractSocket *socket, const QString &host, quint16 port, QByteArray authorization,
                QObject *parent = nullptr);

    // Sends CONNECT.
    void start();

    // The target of CONNECT, "host:port" (an IPv6 address in brackets, a name in its ASCII form).
    [[nodiscard]] static QByteArray authority(const QString &host, quint16 port);

    // The Proxy-Authorization that answers `challenges` (the Proxy-Authenticate fields of a 407) for
    // `authority` with `user` and `password`: Digest (MD5 or SHA-256, and their -sess forms) when the
    // proxy offers it, else Basic. Empty, with `why` set, when the proxy offers neither.
    [[nodiscard]] static QByteArray answer(const QList<QByteArray> &challenges, const QByteArray &authority,
                                           const QString &user, const QString &password, QString *why);

Q_SIGNALS:
    // The proxy opened the tunnel: what the socket carries from now on is the host's.
    void established();
    // The proxy refused, or its answer could not be read. `challenges`: the Proxy-Authenticate
    // fields of a 407 (error ProxyAuthenticationRequiredError), else none.
    void failed(QAbstractSocket::SocketError error, const QString &text, const QList<QByteArray> &challenges);

private:
    void receive();
    void closed();
    void socketFailed(QAbstractSocket::SocketError error);
    void answered();
    void end(QAbstractSocket::SocketError error, const QString &text, const QByteArray &why,
             const QList<QByteArray> &challenges = {});

    QAbstractSocket *m_socket;
    QByteArray m_authority;
    QByteArray m_authorization;
    HttpResponseReader m_reader;
    QByteArray m_input;
    bool m_ended = false;
};

} // namespace daloro
