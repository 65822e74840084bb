#pragma once

#include "auth/SelfSignedCertificate.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslServer>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <unordered_map>

class QSslSocket;

namespace daloro::emu {

// One HTTP request as the server read it off the wire.
struct RecordedRequest
{
    QByteArray method;
    QString path; // percent-decoded, e.g. "/auth/v1/token"
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Length, set by the server
    QByteArray body;
    // When set, only this many bytes of the body are sent (the Content-Length still announces all
    // of it) and the connection then hangs, as a service that stalls mid-reply would.
    std::optional<qsizetype> stallAfter = std::nullopt;
};

// A small HTTP/1.1 server over TLS on 127.0.0.1 for local emulators. It reads requests with a
// Content-Length body (no chunked bodies), keeps connections alive unless asked to close, and
// hands every complete request to the handler on the thread that owns the server. A handler that
// returns nothing leaves the request unanswered: the connection stays open and reads no further
// requests, as a service that hangs would.
class HttpsServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<std::optional<HttpResponse>(const RecordedRequest &)>;

    HttpsServer(CertifiedKey identity, Handler handler, QObject *parent = nullptr);
    ~HttpsServer() override;

    bool listen(quint16 port);
    quint16 port() const;

private:
    struct Connection
    {
        QByteArray buffer;
        bool stalled = false; // a request was left unanswered
    };

    void adopt(QSslSocket *socket);
    void readFrom(QSslSocket *socket);
    static void write(QSslSocket *socket, const HttpResponse &response, bool close);

    QSslServer m_server;
    Handler m_handler;
    std::unordered_map<QSslSocket *, Connection> m_connections;
};

} // namespace daloro::emu
