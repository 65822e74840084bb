/*
 * Turns the ways a speech socket can fail into one value that yields the user's sentence. A
 * failure reported as socket text goes through fromSocket(), which looks for an HTTP status before
 * settling for a transport error; a close goes through closed(), which picks a sentence by its
 * code and ends as a transport error. A transport failure's text is fixed when the value is made,
 * while message() words a refused handshake from its status each time it is asked.
 */
#include "speech/WebSocketError.h"

#include "core/OutsideText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <utility>

namespace daloro {

WebSocketError::WebSocketError(Kind kind, qint64 status, QAbstractSocket::SocketError socketError,
                               QString description)
    : m_kind(kind)
    , m_status(status)
    , m_socketError(socketError)
    , m_description(std::move(description))
{}

WebSocketError WebSocketError::handshake(qint64 status)
{
    // The description stays empty because message() builds the sentence from the status; the
    // socket error is the same for every refusal.
    return WebSocketError(Kind::handshake, status, QAbstractSocket::ConnectionRefusedError, {});
}

WebSocketError WebSocketError::transport(QAbstractSocket::SocketError error, QString description)
{
    // Qt's texts may quote what the peer sent (a header of the answer to the upgrade), and the
    // text is shown and logged: one plain bounded line.
    return WebSocketError(Kind::transport, 0, error, plainOutsideText(description));
}

WebSocketError WebSocketError::closed(int closeCode, const QString &errorString)
{
    // QT_TRANSLATE_NOOP marks each literal for extraction where it stands; this looks the
    // translation up at run time, since lupdate can't extract a variable.
    const auto text = [](const char *sentence) {
        return QCoreApplication::translate("WebSocketError", sentence);
    };
    QString description;
    switch (closeCode) {
    case 1000: // normal
    case 1001: // going away
    case 1005: // no code given
    case 1006: // no close frame: the connection dropped
        // Qt leaves "Unknown error" as the text of a socket that had none.
        description = errorString.isEmpty() || errorString == QLatin1String("Unknown error")
                          ? text(QT_TRANSLATE_NOOP("WebSocketError", "The connection was closed."))
                          : errorString;
        break;
    case 1002:
        description =
            text(QT_TRANSLATE_NOOP("WebSocketError", "Speech recognition broke the connection's protocol."));
        break;
    case 1007:
        description = text(
            QT_TRANSLATE_NOOP("WebSocketError", "Speech recognition sent text that is not valid UTF-8."));
        break;
    case 1009:
        description =
            text(QT_TRANSLATE_NOOP("WebSocketError", "Speech recognition sent a message that is too large."));
        break;
    default:
        //: The argument is the WebSocket close code, a number
        description = QCoreApplication::translate("WebSocketError",
                                                  "Speech recognition closed the connection (code %1).")
                          .arg(closeCode);
    }
    // Every close code ends as RemoteHostClosedError, so only the text tells a 1002 from a 1009.
    return transport(QAbstractSocket::RemoteHostClosedError, description);
}

std::optional<qint64> WebSocketError::refusalStatus(const QString &errorString)
{
    // The word boundary after three digits keeps a longer number such as 4010 from being read as
    // 401.
    static const QRegularExpression pattern(QStringLiteral("http status code: (\\d{3})\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(errorString);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 status = match.captured(1).toLongLong();
    // A 101 or 2xx is no refusal, so fromSocket() then keeps the socket's own error and text.
    if (status == 101 || (status >= 200 && status <= 299))
        return std::nullopt;
    return status;
}

WebSocketError WebSocketError::fromSocket(QAbstractSocket::SocketError error, const QString &errorString)
{
    // For example, "http status code: 429" becomes a handshake failure of 429 and the socket's own
    // error and text are dropped; message() then says the service is busy.
    if (const auto status = refusalStatus(errorString))
        return handshake(*status);
    return transport(error, errorString);
}

QString WebSocketError::message() const
{
    if (m_kind == Kind::transport)
        return m_description;
    if (m_status == 401 || m_status == 403)
        return QCoreApplication::translate("WebSocketError",
                                           "Speech recognition refused the connection. Try again.");
    if (m_status == 429)
        return QCoreApplication::translate("WebSocketError",
                                           "Speech recognition is busy. Try again in a moment.");
    //: The argument is an HTTP status code
    return QCoreApplication::translate("WebSocketError", "Couldn't connect to speech recognition (HTTP %1).")
        .arg(m_status);
}

} // namespace daloro
