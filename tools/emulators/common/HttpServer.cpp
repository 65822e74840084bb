#include "common/HttpServer.h"

#include "common/SelfSignedCertificate.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace daloro::emu {

QJsonObject HttpRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpResponse HttpResponse::json(int status, QByteArray body)
{
    HttpResponse response{status, {}, std::move(body)};
    if (status != 204 || !response.body.isEmpty())
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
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
    case 302:
        return "Found";
    case 303:
        return "See Other";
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
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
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

// What reading the front of a connection's buffer gave: a request, or a status to refuse with.
enum class Parse { NeedMore, Done, Bad, HeadTooLarge, BodyTooLarge, Unsupported };

int refusalStatus(Parse parse)
{
    switch (parse) {
    case Parse::HeadTooLarge:
        return 431;
    case Parse::BodyTooLarge:
        return 413;
    case Parse::Unsupported:
        return 501;
    default:
        return 400;
    }
}

// Takes one request off the front of `buffer` when it is complete.
Parse takeRequest(QByteArray &buffer, HttpRequest &request, qsizetype maxHeaderBytes, qsizetype maxBodyBytes)
{
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > maxHeaderBytes ? Parse::HeadTooLarge : Parse::NeedMore;
    if (headerEnd > maxHeaderBytes)
        return Parse::HeadTooLarge;

    const auto lines = buffer.left(headerEnd).split('\n');
    const auto requestLine = lines.first().trimmed().split(' ');
    // A path, or for CONNECT (a test's server playing a proxy) the host and port asked for.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") ||
        !(requestLine[1].startsWith('/') || requestLine[0] == "CONNECT"))
        return Parse::Bad;

    request = {};
    request.method = requestLine[0];
    const QByteArrayView target = requestLine[1];
    const auto question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.first(question));
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.sliced(question + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon <= 0)
            return Parse::Bad;
        const auto name = lines[i].first(colon).trimmed().toLower();
        const auto value = lines[i].sliced(colon + 1).trimmed();
        auto &slot = request.headers[name];
        slot = slot.isEmpty() ? value : slot + ", " + value;
    }
    if (request.headers.contains("transfer-encoding"))
        return Parse::Unsupported;

    qsizetype length = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        length = request.headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Bad;
        if (length > maxBodyBytes)
            return Parse::BodyTooLarge;
    }
    const auto bodyStart = headerEnd + 4;
    if (buffer.size() < bodyStart + length)
        return Parse::NeedMore;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return Parse::Done;
}

bool wantsClose(const HttpRequest &request)
{
    return request.header("connection").toLower().contains("close");
}

} // namespace

HttpServer::HttpServer(Handler handler, std::optional<CertifiedKey> tls, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(serverTlsConfiguration(*tls));
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // A TLS connection becomes pending once its handshake is done, a plain one at once.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            adopt(socket);
    });
}

HttpServer::~HttpServer()
{
    for (const auto &thread : m_endless) {
        thread->quit();
        thread->wait();
    }
    // The sockets are our children; forget them before QObject deletes them.
    for (auto &[socket, connection] : m_connections)
        socket->disconnect(this);
    m_connections.clear();
}

bool HttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

void HttpServer::setLimits(qsizetype maxHeaderBytes, qsizetype maxBodyBytes)
{
    m_maxHeaderBytes = maxHeaderBytes;
    m_maxBodyBytes = maxBodyBytes;
}

void HttpServer::adopt(QTcpSocket *socket)
{
    socket->setParent(this);
    m_connections.emplace(socket, Connection{});
    m_mostOpen = std::max(m_mostOpen, openConnections());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        found->second.buffer += socket->readAll();
        processBuffer(socket);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_connections.erase(socket);
        socket->deleteLater();
    });
    // Bytes that arrived before the connection was taken (with the handshake, for TLS).
    m_connections[socket].buffer += socket->readAll();
    processBuffer(socket);
}

void HttpServer::processBuffer(QTcpSocket *socket)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end() || found->second.reading)
        return;
    found->second.reading = true;
    // A responder called from within the handler only clears `busy`; this loop then reads on, so
    // that requests sent back to back do not nest calls.
    for (;;) {
        // Looked up afresh each turn: answering with a close can drop the connection at once.
        found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection &connection = found->second;
        if (connection.busy) {
            connection.reading = false;
            return;
        }
        HttpRequest request;
        const Parse parse = takeRequest(connection.buffer, request, m_maxHeaderBytes, m_maxBodyBytes);
        if (parse == Parse::NeedMore) {
            connection.reading = false;
            return;
        }
        connection.busy = true;
        if (parse != Parse::Done) {
            connection.reading = false;
            respond(socket, plainError(refusalStatus(parse)), true);
            return;
        }
        if (m_recording)
            m_requests.append(request);
        const bool close = wantsClose(request);
        auto answered = std::make_shared<bool>(false);
        m_handler(request, [server = QPointer<HttpServer>(this), guard = QPointer<QTcpSocket>(socket), close,
                            answered](const HttpResponse &response) {
            if (*answered || !server || !guard)
                return;
            *answered = true;
            server->respond(guard, response, close);
        });
    }
}

void HttpServer::respond(QTcpSocket *socket, const HttpResponse &response, bool close)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return; // the client went away
    if (response.endless && response.status >= 200 && response.status != 204) {
        streamEndless(socket, response);
        return;
    }
    if (!writeHttpResponse(socket, response, close))
        return;
    found->second.busy = false;
    processBuffer(socket); // does nothing when called from within the handler
}

namespace {

// The status line and the scripted header fields, without the line that ends the head.
QByteArray replyHeadStart(const HttpResponse &response)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    return out;
}

QByteArray replyHead(const HttpResponse &response, bool close)
{
    const bool bodiless = response.status == 204 || response.status < 200;
    QByteArray out = replyHeadStart(response);
    if (response.endless)
        out += "Transfer-Encoding: chunked\r\n";
    else if (!bodiless)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close && !response.stallAfter && !response.endless)
        out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

QByteArray chunked(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// A block of filler large enough to fill what the system takes in one write: a chunk of the body, or
// 1 KiB header lines of the head.
constexpr qsizetype kFillerBytes = 1024 * 1024;

QByteArray endlessFiller(bool head)
{
    if (!head)
        return chunked(QByteArray(kFillerBytes, ' '));
    QByteArray lines;
    lines.reserve(kFillerBytes);
    while (lines.size() < kFillerBytes) {
        const QByteArray name = "X-Filler-" + QByteArray::number(lines.size() / 1024) + ": ";
        lines += name + QByteArray(1024 - name.size() - 2, 'a') + "\r\n";
    }
    return lines;
}

// Keeps `socket` fed with `filler` on the thread it now lives on, for as long as it stands, counting
// in `tally` what it hands to the system (encrypted, over TLS). Runs on that thread.
void feedEndless(QTcpSocket *socket, const QByteArray &start, const QByteArray &filler,
                 const std::shared_ptr<EndlessBody> &tally)
{
    // A few blocks wait in the socket at any time, so that the writing never waits on this side.
    constexpr qint64 kWaiting = 4 * kFillerBytes;
    // Over TLS what waits is counted, and what left is reported, once encrypted: a QSslSocket's
    // own bytesWritten() tells only that bytes were encrypted into its buffer.
    auto *tls = qobject_cast<QSslSocket *>(socket);
    const auto waiting = [socket, tls] {
        return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    };
    const auto topUp = [socket, filler, waiting] {
        while (socket->state() == QAbstractSocket::ConnectedState && waiting() < kWaiting)
            socket->write(filler);
    };
    const auto wrote = [tally, topUp](qint64 bytes) {
        tally->written += bytes;
        topUp();
    };
    if (tls)
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, wrote);
    else
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, wrote);
    const auto gone = [tally] {
        tally->closed = true;
        QThread::currentThread()->quit();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, gone);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, gone);
    socket->write(start);
    topUp();
}

} // namespace

void HttpServer::streamEndless(QTcpSocket *socket, const HttpResponse &response)
{
    // The socket leaves the server for a thread of its own, which writes as fast as the system
    // takes the bytes, whatever this thread is doing (a test's client may share it): nothing more
    // is read or answered on it. The thread ends when the client goes, or with the server; the
    // socket goes with the thread.
    m_connections.erase(socket);
    socket->disconnect(this);
    // It moves on the next turn of this thread's loop: this may run in a slot of the socket's own
    // readyRead, and a QSslSocket goes on with its connection after its slots return; moved
    // already, it would switch its notifiers from a thread that no longer owns them, which Qt
    // refuses ("Socket notifiers cannot be enabled or disabled from another thread").
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<QTcpSocket>(socket), response] {
            if (guard)
                moveEndless(guard, response);
        },
        Qt::QueuedConnection);
}

void HttpServer::moveEndless(QTcpSocket *socket, const HttpResponse &response)
{
    if (socket->state() != QAbstractSocket::ConnectedState) {
        response.endless->closed = true;
        socket->deleteLater();
        return;
    }
    socket->setParent(nullptr);
    auto thread = std::make_unique<QThread>();
    connect(thread.get(), &QThread::finished, socket, &QObject::deleteLater);
    socket->moveToThread(thread.get());
    QByteArray start = response.endlessHead ? replyHeadStart(response) : replyHead(response, false);
    if (!response.body.isEmpty() && !response.endlessHead)
        start += chunked(response.body);
    QMetaObject::invokeMethod(
        socket,
        [socket, start, filler = endlessFiller(response.endlessHead), tally = response.endless] {
            feedEndless(socket, start, filler, tally);
        },
        Qt::QueuedConnection);
    thread->start();
    m_endless.push_back(std::move(thread));
}

bool writeHttpResponse(QTcpSocket *socket, const HttpResponse &response, bool close)
{
    Q_ASSERT(!response.endless);
    const bool bodiless = response.status == 204 || response.status < 200;
    QByteArray out = replyHead(response, close);
    if (!bodiless && !response.trickle)
        out += response.stallAfter ? response.body.left(*response.stallAfter) : response.body;
    socket->write(out);
    if (response.stallAfter)
        return false; // the connection stays busy: nothing more is read or answered on it
    if (response.trickle && !bodiless) {
        // One byte per tick; the timer goes with the socket. The connection stays busy meanwhile
        // and is closed at the end.
        auto *timer = new QTimer(socket);
        auto left = std::make_shared<QByteArray>(response.body);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            if (left->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(left->left(1));
            left->remove(0, 1);
        });
        timer->start(*response.trickle);
        return false;
    }
    if (close) {
        socket->disconnectFromHost();
        return false;
    }
    return true;
}

} // namespace daloro::emu
