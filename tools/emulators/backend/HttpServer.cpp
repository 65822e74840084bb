/*
 * Turns raw TCP bytes into HTTP requests for a handler and writes the handler's answers back.
 * Incoming bytes collect in a buffer per connection; processBuffer takes one complete request off
 * its front, marks the connection busy and calls the handler with a responder. The responder leads
 * to respond, which clears the busy mark and calls processBuffer again, so requests sent back to
 * back are answered in order. Two socket signals drive this: readyRead feeds the buffer, and
 * disconnected drops the table entry.
 */
#include "backend/HttpServer.h"

#include <QList>

namespace daloro::emu {
inline namespace backend_emulator {

QByteArray HttpRequest::path() const
{
    // Cuts at the first '?': "/v1/a?x=1" has it at index 5 and gives "/v1/a".
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    // Cuts the sockets' signals to this object first, so that neither lambda from onNewConnection
    // touches the table during teardown.
    for (QTcpSocket *socket : m_connections.keys())
        socket->disconnect(this);
    m_server.close();
}

bool HttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void HttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_connections[socket].buffer += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // Deferred, because the socket is still emitting this very signal.
            socket->deleteLater();
        });
    }
}

void HttpServer::processBuffer(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->busy)
        return;
    QByteArray &buffer = it->buffer;

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            respond(socket, {431, {}, "text/plain"}, true);
        return;
    }

    // The lines end in "\r\n"; splitting at '\n' leaves the '\r', which the trimming below
    // removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        respond(socket, {400, {}, "text/plain"}, true);
        return;
    }
    HttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (request.headers.contains("transfer-encoding")) {
        respond(socket, {411, {}, "text/plain"}, true);
        return;
    }
    bool lengthOk = true;
    const qsizetype length = request.headers.contains("content-length")
                                 ? request.header("content-length").toLongLong(&lengthOk)
                                 : 0;
    if (!lengthOk || length < 0 || length > kMaxBodyBytes) {
        respond(socket, {413, {}, "text/plain"}, true);
        return;
    }
    // With headerEnd 50 and length 10, 64 bytes are needed. Nothing has been consumed yet, so the
    // head is simply parsed again when more bytes arrive.
    if (buffer.size() < headerEnd + 4 + length)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    // Must be set before the handler runs: a handler that answers at once clears it through
    // respond, and setting it afterwards would block the connection for good.
    it->busy = true;

    const bool close = request.header("connection").toLower() == "close";
    QPointer<QTcpSocket> guard(socket);
    auto answered = std::make_shared<bool>(false);
    m_handler(request, [this, guard, close, answered](const HttpResponse &response) {
        // The guard turns null when the socket is deleted, also when that happens along with
        // m_server, its parent. A responder that outlives the server therefore returns before it
        // uses `this`.
        if (*answered || !guard)
            return;
        *answered = true;
        respond(guard, response, close);
    });
}

void HttpServer::respond(QTcpSocket *socket, const HttpResponse &response, bool close)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // A 204 without a body carries neither of these two headers.
    if (!response.body.isEmpty() || response.status != 204) {
        out += "Content-Type: " + response.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (response.stallAfter) {
        socket->write(out + response.body.left(*response.stallAfter));
        return; // the connection stays busy: nothing more is read or answered on it
    }
    out += response.body;
    socket->write(out);
    // disconnectFromHost still sends what is queued before it closes. The connection stays out of
    // the resume step below, so further requests in its buffer are not served.
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    if (it != m_connections.end()) {
        it->busy = false;
        if (!it->buffer.isEmpty())
            processBuffer(socket);
    }
}

} // namespace backend_emulator
} // namespace daloro::emu
