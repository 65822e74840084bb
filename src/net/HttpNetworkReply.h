#pragma once

#include "net/HttpResponseReader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <optional>

namespace daloro {

class ConnectionRace;
class HttpNetwork;

// One http or https request of an HttpNetwork, over a connection of its own or one the manager kept:
// a QNetworkReply as Qt's HTTP client gives it to its callers (status, reason phrase and header
// fields, redirect target, the body as it comes, errors with their codes and texts, abort), read
// within HttpResponseReader's bounds.
//
// The connection is closed as soon as the reply fails, is aborted or is deleted, and whenever the
// peer sent more than the response (a redirect followed before its body ended included); only a
// connection whose response ended cleanly goes back to the manager. What the connection reads
// ahead of the caller is bounded by the socket's own read buffer and, once the body comes, by the
// reply's read buffer size: the peer then waits on TCP's flow control. An endless head is thus cut
// off with no more than kHeadReadBuffer read beyond its bound (twice that over TLS: the socket
// holds it encrypted and decrypted). A response that cannot be read fails as Qt's client fails it
// ("Connection closed"), and the log says why.
//
// The request body is read from the device once, when the reply is made, kept for a resend (a
// redirect that keeps it, or a kept connection that the server had closed under a request that may
// be sent twice), and overwritten with zeros when the reply ends. The copies written to the socket
// are the socket's and the TLS layer's.
//
// Main thread (the manager's).
class HttpNetworkReply final : public QNetworkReply
{
    Q_OBJECT
public:
    // How much is read off the connection at a time.
    static constexpr qint64 kReadChunk = 64 * 1024;
    // What the socket itself may hold unread (decrypted, and again encrypted, over TLS): while the
    // head comes, no more than the head may take; then enough for a body to come at speed.
    static constexpr qint64 kHeadReadBuffer = HttpResponseReader::kMaxHeadBytes;
    static constexpr qint64 kBodyReadBuffer = 1024 * 1024;

    HttpNetworkReply(HttpNetwork &network, QNetworkAccessManager::Operation operation,
                     const QNetworkRequest &request, QIODevice *outgoingData);
    ~HttpNetworkReply() override;

    void abort() override;
    void close() override;
    [[nodiscard]] qint64 bytesAvailable() const override;
    [[nodiscard]] bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

    // The reply failed because its head (status line and header fields) went past
    // HttpResponseReader::kMaxHeadBytes.
    [[nodiscard]] bool headTooLarge() const { return m_headTooLarge; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    friend class HttpNetwork;

    // Fails the request, before any connection, when its method or a header field cannot be sent as
    // it stands; returns whether it did.
    bool refusedUnsendable();
    // Takes a connection (kept, or made anew) for the request as it stands, or waits for the
    // manager to make room for one.
    void start();
    // The transfer time-out: aborts the reply, saying, through a proxy, which end did not answer.
    void timedOut();
    // Aborts the reply with `text` as its error (OperationCanceledError).
    void cancel(const QString &text);
    void connected(QAbstractSocket *socket);
    void attach(QAbstractSocket *socket);
    void send();
    void receive();
    // Runs the reader over what was read; false once the reply ended or left this connection.
    bool advance();
    // The final head arrived; false once the reply ended or left this connection.
    bool headArrived();
    bool redirect();
    void peerClosed();
    void socketFailed(QAbstractSocket::SocketError error, const QString &text);
    void readerFailed();
    void complete();
    // The request's address as the log shows it: no user, query or fragment.
    [[nodiscard]] QString where() const;
    void fail(QNetworkReply::NetworkError code, const QString &text);
    void finish();
    void scheduleReceive();
    void restartTransferTimer();
    void dropConnection();
    void keepConnection();
    // Gives the manager back the place among the origin's connections that the reply held.
    void releaseConnection();
    void stopRace();
    void wipeBody();
    // Emits a signal of the reply and tells whether the reply is still there: a slot may delete it
    // (along with its manager, when the last copy of a client goes in that slot).
    template<typename Emit> bool survives(Emit emitSignal);
    [[nodiscard]] bool isUrgent() const;
    // The method may be sent twice without harm (RFC 9110 §9.2.2).
    [[nodiscard]] bool isIdempotent() const;

    QPointer<HttpNetwork> m_network;
    QNetworkRequest m_request; // as sent now: its address and headers follow the redirects
    QByteArray m_method;
    QByteArray m_outgoing;
    bool m_hasOutgoing = false;
    int m_redirectsLeft = 0;
    QNetworkRequest::RedirectPolicy m_policy = QNetworkRequest::NoLessSafeRedirectPolicy;

    QString m_origin;
    std::optional<QSslConfiguration> m_ssl;        // none for plain http
    QNetworkProxy m_route{QNetworkProxy::NoProxy}; // the proxy the connection goes through, or none
    bool m_holdsConnection = false;                // one of the origin's places (HttpNetwork::admit)
    ConnectionRace *m_race = nullptr;
    QAbstractSocket *m_socket = nullptr;
    bool m_reused = false;
    bool m_resent = false;
    HttpResponseReader m_reader;
    QByteArray m_input; // read off the connection, not yet taken by the reader
    QByteArray m_body;  // the body, not yet read by the caller
    bool m_receiveQueued = false;
    bool m_headTooLarge = false;
    QTimer m_transferTimer;
};

} // namespace daloro
