#pragma once

// Services on this computer for the HTTP client's tests: a resolver that knows the test's names, a
// TLS service whose certificate names one host, and proxies (HTTP CONNECT and SOCKS5) that tunnel
// to 127.0.0.1 whatever host they are asked for, each scriptable to answer as a hostile or a
// strict proxy would. Main thread.

#include "common/HttpServer.h"
#include "common/SelfSignedCertificate.h"
#include "net/HostResolver.h"
#include "support/TrustedCertificate.h"

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <functional>
#include <memory>
#include <optional>

namespace daloro::test {

// A resolver that knows the names the test gives it, and notes every name it is asked for.
class NamedAddresses final : public HostResolver
{
public:
    explicit NamedAddresses(QMap<QString, QList<QHostAddress>> names)
        : m_names(std::move(names))
    {}

    void lookUp(const QString &host, QObject *context, Done done) const override
    {
        m_asked.append(host);
        QMetaObject::invokeMethod(
            context, [done = std::move(done), addresses = m_names.value(host)] { done(addresses); },
            Qt::QueuedConnection);
    }

    [[nodiscard]] const QStringList &asked() const { return m_asked; }

private:
    QMap<QString, QList<QHostAddress>> m_names;
    mutable QStringList m_asked;
};

// A service over TLS on 127.0.0.1 whose certificate names `name` alone (no address), trusted by
// this process while it lives unless told otherwise. It answers every request with its path.
class NamedService
{
public:
    enum class Trust {
        trusted,
        untrusted,
    };

    explicit NamedService(const QString &name, Trust trust = Trust::trusted)
        : m_identity(emu::makeSelfSignedCertificate(name.toLatin1()))
    {
        if (!m_identity)
            return;
        if (trust == Trust::trusted)
            m_trusted = std::make_unique<TrustedCertificate>(m_identity->certificate);
        m_server = std::make_unique<emu::HttpServer>(
            [](const emu::HttpRequest &request, const emu::HttpServer::Responder &respond) {
                respond(emu::HttpResponse::json(200, "{\"path\":\"" + request.path.toLatin1() + "\"}"));
            },
            m_identity);
        m_listening = m_server->listen(0);
    }

    [[nodiscard]] bool listening() const { return m_listening; }
    [[nodiscard]] quint16 port() const { return m_server->port(); }
    [[nodiscard]] const emu::HttpServer &server() const { return *m_server; }

private:
    std::optional<emu::CertifiedKey> m_identity;
    std::unique_ptr<TrustedCertificate> m_trusted;
    std::unique_ptr<emu::HttpServer> m_server;
    bool m_listening = false;
};

namespace detail {

// Carries bytes both ways between a client of a proxy and the connection the proxy made for it,
// `pending` (what the client sent past its request) first; either side's close closes the other.
inline void relay(QTcpSocket *client, QTcpSocket *upstream, QByteArray pending)
{
    QObject::connect(upstream, &QTcpSocket::connected, client,
                     [upstream, pending] { upstream->write(pending); });
    QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(client->readAll());
    });
    QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
        if (client->bytesAvailable() > 0)
            upstream->write(client->readAll());
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, client,
                     [client, upstream] { client->write(upstream->readAll()); });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    QObject::connect(client, &QTcpSocket::disconnected, upstream,
                     [upstream] { upstream->disconnectFromHost(); });
}

// The listening side shared by the proxies: adopts each connection, counts them, and deletes each
// once closed.
class ProxyListener
{
public:
    explicit ProxyListener(std::function<void(QTcpSocket *client)> adopt)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, adopt] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                ++m_made;
                client->setParent(&m_server);
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                adopt(client);
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // Connections made to the proxy, and those open now.
    [[nodiscard]] int made() const { return m_made; }
    [[nodiscard]] int open() const { return int(m_server.findChildren<QTcpSocket *>().size()); }
    // Closes every connection clients made to the proxy, at once.
    void closeAll()
    {
        for (QTcpSocket *client : m_server.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            client->abort();
    }

private:
    QTcpServer m_server;
    int m_made = 0;
};

} // namespace detail

// An HTTP proxy that tunnels (CONNECT) to 127.0.0.1, at the port asked for, whatever host it is
// asked for; it notes each CONNECT as it came. The answer to each is the test's to give
// (answer()); by default it opens the tunnel.
class HttpTunnelProxy
{
public:
    struct Connect
    {
        QByteArray target;        // "host:port" as asked
        QByteArray authorization; // its Proxy-Authorization, if any
        QByteArray head;          // the whole request head
        int connection = 0;       // 1 for the first connection made to the proxy, ...
    };
    // The answer's head for `request`, written as it stands; a 2xx one opens the tunnel, any other
    // is followed by the close of the connection (an empty one: the close alone). Null: no answer,
    // the connection left open.
    using Answer = std::function<QByteArray(const Connect &request)>;

    static QByteArray established() { return "HTTP/1.1 200 Connection established\r\n\r\n"; }

    HttpTunnelProxy()
        : m_listener([this](QTcpSocket *client) { adopt(client); })
    {}

    bool listen() { return m_listener.listen(); }
    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    [[nodiscard]] int made() const { return m_listener.made(); }
    [[nodiscard]] int open() const { return m_listener.open(); }
    void answer(Answer answer) { m_answer = std::move(answer); }

    [[nodiscard]] const QList<Connect> &requests() const { return m_requests; }
    [[nodiscard]] QStringList targets() const
    {
        QStringList out;
        for (const Connect &each : m_requests)
            out.append(QString::fromLatin1(each.target));
        return out;
    }

private:
    void adopt(QTcpSocket *client)
    {
        const int connection = m_listener.made();
        // Until the head of the CONNECT is whole: then the relay, or nobody, reads.
        auto head = std::make_shared<std::optional<QByteArray>>(QByteArray());
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, head, connection] {
            if (!head->has_value())
                return;
            QByteArray &bytes = **head;
            bytes += client->readAll();
            const qsizetype end = bytes.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Connect request;
            request.head = bytes.left(end + 4);
            request.target = request.head.left(request.head.indexOf("\r\n")).split(' ').value(1);
            request.connection = connection;
            for (const QByteArray &line : request.head.split('\n')) {
                if (line.toLower().startsWith("proxy-authorization:"))
                    request.authorization = line.mid(20).trimmed();
            }
            const QByteArray rest = bytes.mid(end + 4);
            head->reset();
            m_requests.append(request);
            const QByteArray answer = m_answer ? m_answer(request) : established();
            if (answer.isNull())
                return;
            client->write(answer);
            if (!answer.startsWith("HTTP/1.1 2") && !answer.startsWith("HTTP/1.0 2")) {
                client->disconnectFromHost();
                return;
            }
            auto *upstream = new QTcpSocket(client);
            detail::relay(client, upstream, rest);
            upstream->connectToHost(
                QHostAddress::LocalHost,
                quint16(request.target.mid(request.target.lastIndexOf(':') + 1).toUInt()));
        });
    }

    detail::ProxyListener m_listener;
    Answer m_answer;
    QList<Connect> m_requests;
};

// A SOCKS5 proxy (RFC 1928, with the username and password of RFC 1929 when asked to) that
// connects to 127.0.0.1, at the port asked for, whatever host or address it is asked for. It notes
// each request: the host as the client gave it (a name, or an address), and the credentials.
class Socks5Proxy
{
public:
    struct Request
    {
        QString host;        // the name or the address asked for
        bool byName = false; // the client handed over a name
        quint16 port = 0;
        QByteArray user; // with the password method
        QByteArray password;
    };

    Socks5Proxy()
        : m_listener([this](QTcpSocket *client) { adopt(client); })
    {}

    bool listen() { return m_listener.listen(); }
    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    [[nodiscard]] int made() const { return m_listener.made(); }
    // Closes the proxy's end of every connection made to it.
    void closeAll() { m_listener.closeAll(); }
    // Asks every client for this user and password (method 2), and refuses any other.
    void requireCredentials(QByteArray user, QByteArray password)
    {
        m_user = std::move(user);
        m_password = std::move(password);
    }
    // Answers every request with this reply code (0 succeeds; 2 "not allowed by the rule set",
    // 5 "connection refused", ...).
    void replyWith(char code) { m_reply = code; }
    // Names the address the proxy bound by this host name in its replies (an IPv4 address, 0.0.0.0,
    // unless set).
    void bindName(QByteArray name) { m_boundName = std::move(name); }

    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }

private:
    enum class Stage {
        greeting,
        credentials,
        request,
        relaying,
    };

    void adopt(QTcpSocket *client)
    {
        auto stage = std::make_shared<Stage>(Stage::greeting);
        auto buffer = std::make_shared<QByteArray>();
        auto request = std::make_shared<Request>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [=, this] {
            if (*stage == Stage::relaying)
                return;
            *buffer += client->readAll();
            advance(client, *stage, *buffer, *request);
        });
    }

    // Takes what it can of `buffer`, stage by stage.
    void advance(QTcpSocket *client, Stage &stage, QByteArray &buffer, Request &request)
    {
        const auto fail = [client](const QByteArray &answer) {
            client->write(answer);
            client->disconnectFromHost();
        };
        for (;;) {
            switch (stage) {
            case Stage::greeting: {
                if (buffer.size() < 2 || buffer.size() < 2 + uchar(buffer.at(1)))
                    return;
                const QByteArray methods = buffer.mid(2, uchar(buffer.at(1)));
                buffer.remove(0, 2 + methods.size());
                const char wanted = m_user.isNull() ? '\x00' : '\x02';
                if (!methods.contains(wanted)) {
                    fail(QByteArray("\x05\xff", 2));
                    return;
                }
                client->write(QByteArray("\x05", 1) + wanted);
                stage = m_user.isNull() ? Stage::request : Stage::credentials;
                break;
            }
            case Stage::credentials: {
                if (buffer.size() < 2)
                    return;
                const int userLength = uchar(buffer.at(1));
                if (buffer.size() < 3 + userLength ||
                    buffer.size() < 3 + userLength + uchar(buffer.at(2 + userLength)))
                    return;
                request.user = buffer.mid(2, userLength);
                request.password = buffer.mid(3 + userLength, uchar(buffer.at(2 + userLength)));
                buffer.remove(0, 3 + userLength + request.password.size());
                if (request.user != m_user || request.password != m_password) {
                    m_requests.append(request);
                    fail(QByteArray("\x01\x01", 2));
                    return;
                }
                client->write(QByteArray("\x01\x00", 2));
                stage = Stage::request;
                break;
            }
            case Stage::request: {
                if (buffer.size() < 5)
                    return;
                const char type = buffer.at(3);
                const int length = type == '\x01' ? 4 : type == '\x04' ? 16 : 1 + uchar(buffer.at(4));
                if (buffer.size() < 4 + length + 2)
                    return;
                const QByteArray address = buffer.mid(4, length);
                request.byName = type == '\x03';
                if (request.byName) {
                    request.host = QString::fromLatin1(address.mid(1));
                } else {
                    request.host =
                        type == '\x01'
                            ? QHostAddress(qFromBigEndian<quint32>(address.constData())).toString()
                            : QHostAddress(reinterpret_cast<const quint8 *>(address.constData())).toString();
                }
                request.port = qFromBigEndian<quint16>(buffer.constData() + 4 + length);
                buffer.remove(0, 4 + length + 2);
                m_requests.append(request);
                const QByteArray reply =
                    QByteArray("\x05", 1) + m_reply +
                    (m_boundName.isEmpty()
                         ? QByteArray("\x00\x01\x00\x00\x00\x00", 6)
                         : QByteArray("\x00\x03", 2) + char(m_boundName.size()) + m_boundName) +
                    QByteArray("\x00\x00", 2);
                if (m_reply != '\x00') {
                    fail(reply);
                    return;
                }
                stage = Stage::relaying;
                auto *upstream = new QTcpSocket(client);
                QObject::connect(upstream, &QTcpSocket::connected, client,
                                 [client, reply] { client->write(reply); });
                detail::relay(client, upstream, std::exchange(buffer, {}));
                upstream->connectToHost(QHostAddress::LocalHost, request.port);
                return;
            }
            case Stage::relaying:
                return;
            }
        }
    }

    detail::ProxyListener m_listener;
    QByteArray m_user;
    QByteArray m_password;
    char m_reply = '\x00';
    QByteArray m_boundName;
    QList<Request> m_requests;
};

} // namespace daloro::test
