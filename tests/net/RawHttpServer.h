#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>

namespace daloro::test {

// A server on this computer that reads HTTP/1.1 requests (a head and a Content-Length body) and
// leaves each answer to the test, byte for byte: a reply as no well-behaved server would send it,
// a close without one, silence. It counts the connections made to it. Main thread.
class RawHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray head;
        QByteArray body;
        int connection = 0;   // 1 for the first connection made, 2 for the next, ...
        int onConnection = 0; // 1 for the first request on its connection, ...
    };
    // Answers `request` on `socket` (or not): writes, closes, or leaves it.
    using Handler = std::function<void(const Request &request, QTcpSocket *socket)>;

    explicit RawHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                adopt(socket);
        });
    }

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        return m_server.listen(address, port);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }
    // Connections open now, the most that were open at once, and all that were made.
    [[nodiscard]] int open() const { return int(m_open.size()); }
    [[nodiscard]] int mostOpen() const { return m_mostOpen; }
    [[nodiscard]] int made() const { return m_made; }

    // A 200 reply carrying `body`, framed by its length.
    [[nodiscard]] static QByteArray ok(const QByteArray &body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    struct Connection
    {
        int index = 0;
        int requests = 0;
        QByteArray buffer;
    };

    void adopt(QTcpSocket *socket)
    {
        socket->setParent(&m_server);
        m_open[socket] = Connection{++m_made, 0, {}};
        m_mostOpen = std::max(m_mostOpen, open());
        QObject::connect(socket, &QTcpSocket::readyRead, &m_server, [this, socket] { read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this, socket] {
            m_open.erase(socket);
            socket->deleteLater();
        });
    }

    void read(QTcpSocket *socket)
    {
        const auto found = m_open.find(socket);
        if (found == m_open.end())
            return;
        Connection &connection = found->second;
        connection.buffer += socket->readAll();
        for (;;) {
            const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            request.head = connection.buffer.left(end + 4);
            const QList<QByteArray> words = request.head.left(request.head.indexOf("\r\n")).split(' ');
            request.method = words.value(0);
            request.target = words.value(1);
            qsizetype length = 0;
            for (const QByteArray &line : request.head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (connection.buffer.size() < end + 4 + length)
                return;
            request.body = connection.buffer.mid(end + 4, length);
            connection.buffer.remove(0, end + 4 + length);
            request.connection = connection.index;
            request.onConnection = ++connection.requests;
            m_requests.append(request);
            m_handler(request, socket);
            if (!m_open.contains(socket))
                return;
        }
    }

    Handler m_handler;
    QTcpServer m_server;
    std::map<QTcpSocket *, Connection> m_open;
    QList<Request> m_requests;
    int m_mostOpen = 0;
    int m_made = 0;
};

} // namespace daloro::test
