#pragma once

#include <QAbstractSocket>
#include <QString>

#include <optional>

namespace daloro {

// Why a speech-service socket could not be opened or was lost. A refused handshake carries the
// HTTP status of the refusal; every other failure carries the transport's own error and text.
class WebSocketError
{
public:
    enum class Kind {
        handshake, // the service answered the upgrade with a non-2xx, non-101 status
        transport, // anything else: refused or dropped connection, time-out, TLS, protocol
    };

    static WebSocketError handshake(qint64 status);
    // `description` is kept as one plain line of at most kMaxOutsideTextLength (OutsideText.h).
    static WebSocketError transport(QAbstractSocket::SocketError error, QString description);
    // The socket closed with WebSocket close code `closeCode` (sent by the peer, or by Qt when the
    // peer broke the protocol); `errorString` is the socket's own text, used only when it says
    // more than Qt's "Unknown error".
    static WebSocketError closed(int closeCode, const QString &errorString);
    // Reads a socket's failure: a refused handshake when its text carries an HTTP status in the
    // form refusalStatus() reads, else the transport's own error.
    static WebSocketError fromSocket(QAbstractSocket::SocketError error, const QString &errorString);

    // The status of a refused upgrade as Qt's WebSocket words it in its error text,
    // "... Unhandled http status code: 401 (Unauthorized)."; nothing for a text without a status,
    // or with a 2xx or 101 one. (The session reads the answer to its upgrade itself, and takes the
    // status from there.)
    static std::optional<qint64> refusalStatus(const QString &errorString);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] qint64 status() const { return m_status; }
    [[nodiscard]] QAbstractSocket::SocketError socketError() const { return m_socketError; }
    // The user's sentence.
    [[nodiscard]] QString message() const;

    bool operator==(const WebSocketError &) const = default;

private:
    WebSocketError(Kind kind, qint64 status, QAbstractSocket::SocketError socketError, QString description);

    Kind m_kind;
    qint64 m_status = 0;
    QAbstractSocket::SocketError m_socketError = QAbstractSocket::UnknownSocketError;
    QString m_description;
};

} // namespace daloro
