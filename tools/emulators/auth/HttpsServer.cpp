/*
 * Accepts TLS connections on the loopback address, cuts the byte stream of each into HTTP requests
 * and sends back what the handler returns. adopt registers a socket in m_connections, readFrom
 * appends its bytes to that connection's buffer, takeRequest removes one whole request at a time,
 * and write sends the reply. The next request is parsed only after the handler has returned, so
 * replies on a connection keep the order of its requests. Once a connection is marked stalled,
 * nothing more is parsed on it.
 */
#include "auth/HttpsServer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace daloro::emu {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Checked against the announced Content-Length, so an oversized body is refused before it has
// arrived.
constexpr qsizetype kMaxBodyBytes = 1024 * 1024;

// The phrase is also the body text of plainError. An unlisted status still gives a well-formed
// status line, such as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

HttpResponse plainError(int status)
{
    return {status, {{"Content-Type", "text/plain"}}, reasonPhrase(status) + '\n'};
}

// NeedMore leaves the buffer as it was, to be tried again when more bytes come. readFrom turns
// Bad, TooLarge and Unsupported into 400, 413 and 501 and closes the connection.
enum class Parse { NeedMore, Done, Bad, TooLarge, Unsupported };

// Takes one request off the front of `buffer` when it is complete.
Parse takeRequest(QByteArray &buffer, RecordedRequest &request)
{
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > kMaxHeaderBytes ? Parse::TooLarge : Parse::NeedMore;
    if (headerEnd > kMaxHeaderBytes)
        return Parse::TooLarge;

    // Splitting at '\n' leaves a '\r' at the line ends; the trimmed() calls below remove it.
    const auto lines = buffer.left(headerEnd).split('\n');
    const auto requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/'))
        return Parse::Bad;

    request = {};
    request.method = requestLine[0];
    const QByteArrayView target = requestLine[1];
    const auto question = target.indexOf('?');
    // The target is split at '?' before decoding, so an encoded "%3F" stays part of the path.
    request.path = QUrl::fromPercentEncoding((question < 0 ? target : target.first(question)).toByteArray());
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.sliced(question + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon <= 0)
            return Parse::Bad;
        const auto name = lines[i].first(colon).trimmed().toLower();
        const auto value = lines[i].sliced(colon + 1).trimmed();
        // Two Content-Length headers of 5 become "5, 5", which the number check below refuses as
        // Bad.
        auto &slot = request.headers[name];
        slot = slot.isEmpty() ? value : slot + ", " + value;
    }
    // Without this check a chunked body would count as length 0, and its bytes would be read as
    // the next request.
    if (request.headers.contains("transfer-encoding"))
        return Parse::Unsupported;

    qsizetype length = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        length = request.headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Bad;
        if (length > kMaxBodyBytes)
            return Parse::TooLarge;
    }
    // The 4 is the blank-line terminator. With headerEnd 60 and length 10, the request is complete
    // at 74 bytes; anything beyond stays in the buffer as the start of the next request.
    const auto bodyStart = headerEnd + 4;
    if (buffer.size() < bodyStart + length)
        return Parse::NeedMore;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return Parse::Done;
}

bool wantsClose(const RecordedRequest &request)
{
    return request.headers.value("connection").toLower().contains("close");
}

} // namespace

HttpsServer::HttpsServer(CertifiedKey identity, Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    auto config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.privateKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_server.setSslConfiguration(config);
    // One signal drains the whole queue; nextPendingConnection returns null when it is empty,
    // which ends the loop.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection()))
            adopt(socket);
    });
}

// Deleting an open socket can emit disconnected, and the lambda from adopt would then touch
// m_connections after that member is gone.
HttpsServer::~HttpsServer()
{
    // The sockets are our children; forget them before QObject deletes them.
    for (auto &[socket, connection] : m_connections)
        socket->disconnect(this);
    m_connections.clear();
}

bool HttpsServer::listen(quint16 port)
{
    // Port 0 lets the system choose; port() then tells which one it took.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpsServer::port() const
{
    return m_server.serverPort();
}

void HttpsServer::adopt(QSslSocket *socket)
{
    // The socket arrives as a child of m_server. The map entry must exist before readFrom runs,
    // because readFrom ignores sockets it cannot find there.
    socket->setParent(this);
    m_connections.emplace(socket, Connection{});
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_connections.erase(socket);
        // The signal comes from the socket itself, so its deletion has to wait for the event loop.
        socket->deleteLater();
    });
    readFrom(socket); // bytes that arrived with the handshake
}

void HttpsServer::readFrom(QSslSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    Connection &connection = found->second;
    connection.buffer += socket->readAll();

    // Several requests may arrive in one read, so the loop goes on until the buffer holds no
    // complete one.
    while (!connection.stalled) {
        RecordedRequest request;
        switch (takeRequest(connection.buffer, request)) {
        case Parse::NeedMore:
            return;
        case Parse::Bad:
            // After a malformed request the start of the next one is unknown, so parsing ends here
            // for good.
            connection.stalled = true;
            write(socket, plainError(400), true);
            return;
        case Parse::TooLarge:
            connection.stalled = true;
            write(socket, plainError(413), true);
            return;
        case Parse::Unsupported:
            connection.stalled = true;
            write(socket, plainError(501), true);
            return;
        case Parse::Done:
            break;
        }
        const auto response = m_handler(request);
        if (!response) {
            connection.stalled = true;
            return;
        }
        // The connection is left open on purpose: the client keeps waiting for the bytes that
        // Content-Length promised.
        if (response->stallAfter) {
            connection.stalled = true;
            write(socket, *response, false);
            return;
        }
        const bool close = wantsClose(request);
        write(socket, *response, close);
        if (close) {
            connection.stalled = true;
            return;
        }
    }
}

void HttpsServer::write(QSslSocket *socket, const HttpResponse &response, bool close)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // 204 and 1xx replies have no body, so they must not announce a length.
    if (response.status != 204 && response.status >= 200)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    // With a 10-byte body and stallAfter 4, the header says 10 and 4 bytes follow.
    if (response.status != 204)
        socket->write(response.stallAfter ? response.body.left(*response.stallAfter) : response.body);
    // Qt sends the bytes still waiting to be written before it closes the connection.
    if (close)
        socket->disconnectFromHost();
}

} // namespace daloro::emu
