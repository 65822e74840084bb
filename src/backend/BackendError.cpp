#include "backend/BackendError.h"

#include "core/OutsideText.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace daloro {

BackendError::BackendError(qint64 status, QString code, QString message)
    : m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
{}

BackendError::BackendError(AuthError authError)
    : m_authError(std::move(authError))
{}

BackendError BackendError::fromReply(const QByteArray &body, qint64 status)
{
    //: The argument is an HTTP status code
    const auto fallbackText = [status] {
        return QCoreApplication::translate("BackendError", "Something went wrong (HTTP %1).").arg(status);
    };
    const auto fallbackCode = [status] { return QStringLiteral("HTTP_") + QString::number(status); };
    // The error body is read with plain keys: {"error": {"code": "...", "message": "..."}}; both
    // members are required strings, anything else is ignored.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        if (error.isObject()) {
            const QJsonValue code = error.toObject().value(QLatin1String("code"));
            const QJsonValue message = error.toObject().value(QLatin1String("message"));
            // Both are outside text that reaches the log and the user: one plain bounded line. A
            // member that holds nothing once cleaned (empty, blanks, controls) says nothing: callers
            // compare codes and show messages, so each falls back to the status's own.
            if (code.isString() && message.isString()) {
                QString cleanCode = plainOutsideText(code.toString());
                QString cleanMessage = plainOutsideText(message.toString());
                return BackendError(status, cleanCode.isEmpty() ? fallbackCode() : std::move(cleanCode),
                                    cleanMessage.isEmpty() ? fallbackText() : std::move(cleanMessage));
            }
        }
    }
    return BackendError(status, fallbackCode(), fallbackText());
}

BackendError BackendError::timedOut()
{
    return BackendError(0, QStringLiteral("OFFLINE"),
                        QCoreApplication::translate("BackendError", "The server took too long to answer."));
}

BackendError BackendError::unreachable()
{
    return BackendError(
        0, QStringLiteral("OFFLINE"),
        QCoreApplication::translate("BackendError", "Can't reach Tovi? Check your internet connection."));
}

BackendError BackendError::badResponse()
{
    return BackendError(
        200, QStringLiteral("BAD_RESPONSE"),
        QCoreApplication::translate("BackendError", "The server sent an unexpected response."));
}

BackendError BackendError::invalidStreamId()
{
    // Only reachable when a caller passes an id the backend never gave; the user sees the same
    // sentence as for an unreadable reply.
    return BackendError(
        0, QStringLiteral("INVALID_STREAM_ID"),
        QCoreApplication::translate("BackendError", "The server sent an unexpected response."));
}

bool BackendError::isBackendsOwn() const
{
    // The client's own codes come with status 0 (transport, token) or 200 (an unreadable success).
    return !m_authError && m_status >= 300 && m_code != QStringLiteral("HTTP_") + QString::number(m_status);
}

QString BackendError::message() const
{
    return m_authError ? m_authError->message() : m_message;
}

} // namespace daloro
