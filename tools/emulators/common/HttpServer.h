#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace daloro::emu {

// One HTTP/1.1 request as the server read it off the wire.
struct HttpRequest
{
    QByteArray method;
    // The target before any "?", still percent-encoded as sent, so that an encoded "/" inside a
    // segment stays apart from the separators: "/v1/streams/a%2Fb/end". For CONNECT, the host and
    // port asked for ("api.daloro.test:443").
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;

    [[nodiscard]] QByteArray header(const QByteArray &lowerCaseName) const
    {
        return headers.value(lowerCaseName);
    }
    [[nodiscard]] bool hasHeader(const QByteArray &lowerCaseName) const
    {
        return headers.contains(lowerCaseName);
    }
    // The body read as a JSON object (empty when it is none).
    [[nodiscard]] QJsonObject json() const;
};

// What the emulators keep of the requests they received, for tests to look at.
using RecordedRequest = HttpRequest;

// What the server did with a reply whose body (or head) never ends (HttpResponse::endless), as the
// server itself saw it; shared with the test that scripted the reply. Written on the reply's own
// thread, read on any.
struct EndlessBody
{
    // Bytes of the reply, its head included, that the socket handed to the system so far (as
    // records, over TLS): what the client could have read before it closed the connection.
    std::atomic<qint64> written = 0;
    // The client closed the connection, or it failed: nothing more goes out.
    std::atomic<bool> closed = false;
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Length and Connection
    QByteArray body;
    // When set, only this many bytes of the body are sent (the Content-Length still announces all
    // of it) and the connection then hangs, as a service that stalls mid-reply would.
    std::optional<qsizetype> stallAfter = std::nullopt;
    // When set, the body is sent one byte at a time with this pause before each, as a service that
    // trickles its reply would.
    std::optional<std::chrono::milliseconds> trickle = std::nullopt;
    // When set, the reply is chunked and its body never ends: `body` first, then chunks of filler
    // as fast as the connection takes them, until the client goes away. What was written is
    // counted here. An HttpServer's own: writeHttpResponse does not send it.
    std::shared_ptr<EndlessBody> endless = nullptr;
    // With `endless`: the head never ends instead of the body. The status line and `headers`, then
    // header lines of 1 KiB as fast as the connection takes them, never the blank line that would
    // end the head; `body` is never sent.
    bool endlessHead = false;

    // `body` as "application/json" (no Content-Type on an empty 204).
    static HttpResponse json(int status, QByteArray body);
};

// Writes `response` to `socket` as the server answers a request: a stalled reply stops where
// `stallAfter` says, a trickled one goes on one byte per tick and then closes, and `close` closes
// the connection once the reply is out. Not for an endless reply. Returns whether the connection is free for
// a next request.
bool writeHttpResponse(QTcpSocket *socket, const HttpResponse &response, bool close);

// A certificate and its private key, for serving TLS.
struct CertifiedKey
{
    QSslCertificate certificate;
    QSslKey privateKey;
};

// A small HTTP/1.1 server on 127.0.0.1 for the local emulators, over plain TCP or, given a
// certificate and key, over TLS. It reads requests with a Content-Length body (chunked bodies are
// refused), keeps connections alive unless asked to close, records every complete request and
// hands it to the handler on the thread that owns the server. One request is answered at a time
// per connection: the next one is read once the handler's responder has been called. The
// responder may be called at once or later; one that is never called leaves the request
// unanswered, the connection open and further requests on it unread, as a service that hangs
// would. Test infrastructure only.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    // Answers the request it was given. Calls after the first, after the client went away or after
    // the server was destroyed do nothing.
    using Responder = std::function<void(const HttpResponse &)>;
    using Handler = std::function<void(const HttpRequest &, Responder)>;

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;

    // Plain TCP without `tls`, TLS with it.
    explicit HttpServer(Handler handler, std::optional<CertifiedKey> tls = std::nullopt,
                        QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const;

    // The largest request head and body read (kMaxHeaderBytes and kMaxBodyBytes unless set); a
    // larger request is answered with 431 or 413 and its connection closed.
    void setLimits(qsizetype maxHeaderBytes, qsizetype maxBodyBytes);
    // Whether requests are kept for requests() (yes unless set).
    void setRecording(bool recording) { m_recording = recording; }

    // Every complete request received, in order, answered or not.
    [[nodiscard]] QList<HttpRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // The connections the server reads requests on now (an endless reply's leaves it), and the most
    // it had at once.
    [[nodiscard]] int openConnections() const { return int(m_connections.size()); }
    [[nodiscard]] int mostOpenConnections() const { return m_mostOpen; }

private:
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;    // a request is with the handler, or the connection is done
        bool reading = false; // processBuffer is on the stack for this connection
    };

    void adopt(QTcpSocket *socket);
    void processBuffer(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const HttpResponse &response, bool close);
    void streamEndless(QTcpSocket *socket, const HttpResponse &response);
    void moveEndless(QTcpSocket *socket, const HttpResponse &response);

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    std::unordered_map<QTcpSocket *, Connection> m_connections;
    QList<HttpRequest> m_requests;
    qsizetype m_maxHeaderBytes = kMaxHeaderBytes;
    qsizetype m_maxBodyBytes = kMaxBodyBytes;
    bool m_recording = true;
    int m_mostOpen = 0;
    // The threads of the endless replies under way, each with its socket.
    std::vector<std::unique_ptr<QThread>> m_endless;
};

} // namespace daloro::emu
