#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

// The auth emulator has HTTP types of the same names (RecordedRequest, HttpResponse) in
// daloro::emu; this inline namespace keeps the two sets apart, in one file and across the link.
namespace daloro::emu {
inline namespace backend_emulator {

// One HTTP/1.1 request as it arrived. Header names are lower-cased; a repeated header keeps its
// last value.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // the request target as sent: percent-encoded path and optional query
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    // The target without its query, still percent-encoded.
    [[nodiscard]] QByteArray path() const;
    [[nodiscard]] QByteArray header(const QByteArray &lowerCaseName) const
    {
        return headers.value(lowerCaseName);
    }
};

struct HttpResponse
{
    HttpResponse(int status_ = 200, QByteArray body_ = {}, QByteArray contentType_ = "application/json")
        : status(status_)
        , body(std::move(body_))
        , contentType(std::move(contentType_))
    {}

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // When set, only this many bytes of the body are sent although the header announces all of
    // it, and the connection then stays open: a reply that stalls halfway.
    std::optional<qsizetype> stallAfter;
};

// A small HTTP/1.1 server for the local emulators: plain TCP on 127.0.0.1, bodies framed by
// Content-Length only (chunked requests are refused), keep-alive, one request at a time per
// connection. A handler answers through the responder it is given, at once or later; a responder
// that is never called leaves the client waiting (a silent server). Test infrastructure only.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    // Call at most once; calls after the client went away do nothing.
    using Responder = std::function<void(const HttpResponse &)>;
    using Handler = std::function<void(const HttpRequest &, Responder)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;

private:
    struct Connection
    {
        QByteArray buffer;
        bool busy = false; // a request is being answered
    };

    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const HttpResponse &response, bool close);

    Handler m_handler;
    // Declared before the server: closing the server's sockets must find the table alive.
    QHash<QTcpSocket *, Connection> m_connections;
    QTcpServer m_server;
};

} // namespace backend_emulator
} // namespace daloro::emu
