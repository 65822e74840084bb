#include "speech/WebSocketError.h"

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
    return WebSocketError(Kind::handshake, status, QAbstractSocket::ConnectionRefusedError, {});
}

WebSocketError WebSocketError::transport(QAbstractSocket::SocketError error, QString description)
{
    return WebSocketError(Kind::transport, 0, error, std::move(description));
}

std::optional<qint64> WebSocketError::refusalStatus(const QString &errorString)
{
    static const QRegularExpression pattern(QStringLiteral("http status code: (\\d{3})\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(errorString);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 status = match.captured(1).toLongLong();
    if (status == 101 || (status >= 200 && status <= 299))
        return std::nullopt;
    return status;
}

WebSocketError WebSocketError::fromSocket(QAbstractSocket::SocketError error, const QString &errorString)
{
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
