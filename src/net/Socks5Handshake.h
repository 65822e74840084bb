#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

namespace daloro {

// Asks a SOCKS5 proxy (RFC 1928) for a connection to a host, on a plain connection made to the
// proxy (a QSslSocket not yet encrypting, for https): offers no authentication, and the user name
// and password of RFC 1929 when the proxy's settings carry them; then CONNECT, handing the proxy
// the host's name, or its address when `host` is one. Every answer of the proxy has a size known
// from its first bytes, and no more than that is read: what the proxy sends beyond an answer stays
// in the socket, which holds no more than kMaxAnswer unread meanwhile (and afterwards, until whoever
// takes the socket sets a read buffer size of its own), and anything there once the connection is
// made fails it (neither a TLS server nor an HTTP one speaks first).
//
// The socket is a descriptor of the system's own (its proxy is NoProxy), unlike one that Qt's
// SOCKS5 engine makes: what carries a request can then be checked as any other connection.
//
// Main thread. The socket stays its owner's; the handshake only listens to it until it ends.
class Socks5Handshake final : public QObject
{
    Q_OBJECT
public:
    // The longest answer of a proxy: a CONNECT reply naming a host of 255 bytes.
    static constexpr qint64 kMaxAnswer = 4 + 1 + 255 + 2;

    // `proxy`: its host and port name it in texts, its user and password answer it.
    Socks5Handshake(QAbstractSocket *socket, const QNetworkProxy &proxy, const QString &host, quint16 port,
                    QObject *parent = nullptr);

    // Sends the greeting. A failure is signalled from the event loop, never from within this call.
    void start();

Q_SIGNALS:
    // The proxy connected to the host: what the socket carries from now on is the host's.
    void established();
    // The proxy refused, asked for credentials it was not given or refused them, or its answer
    // could not be read. `text` names the proxy and says why, in a few words.
    void failed(QAbstractSocket::SocketError error, const QString &text);

private:
    enum class Stage {
        method,      // the method it chose: 2 bytes
        credentials, // its verdict on the user and password: 2 bytes
        reply,       // the CONNECT reply up to its address type: 4 bytes
        nameLength,  // the length of the bound name, when the reply gives a name: 1 byte
        address,     // the bound address (or name) and port that end the reply
        done,
    };

    void receive();
    // The bytes of the stage's answer are all here.
    void answered();
    void sendRequest();
    void closed();
    void socketFailed(QAbstractSocket::SocketError error);
    void end(QAbstractSocket::SocketError error, const QString &why);
    [[nodiscard]] QString proxyName() const;
    [[nodiscard]] QString targetName() const;

    QAbstractSocket *m_socket;
    QNetworkProxy m_proxy;
    QString m_host;
    quint16 m_port;
    Stage m_stage = Stage::method;
    qint64 m_needed = 2; // bytes of the stage's answer
    QByteArray m_answer;
    bool m_ended = false;
};

} // namespace daloro
