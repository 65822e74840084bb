#pragma once

#include "auth/AuthError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace daloro {

// The error of every product-backend call: a record of HTTP status, machine code and the user's
// message, or the token source's failure carried unchanged.
//
// Codes the client makes: "OFFLINE" (status 0: time-out or no connection), "BAD_RESPONSE"
// (status 200: an unreadable successful reply), "HTTP_<status>" (a failed reply without an error
// body), "INVALID_STREAM_ID" (status 0: a stream request refused before sending). Every other code
// is the backend's own; callers compare codes such as "ACCOUNT_DELETED", "QUOTA_EXHAUSTED",
// "STREAM_ENDED" and "STREAM_EXPIRED" exactly.
class BackendError
{
public:
    BackendError(qint64 status, QString code, QString message);
    // The token source failed: no request was sent on that attempt.
    explicit BackendError(AuthError authError);

    // The error for a reply whose status is not 2xx: the body's {"error":{"code","message"}} when
    // it has one, else "HTTP_<status>" with "Something went wrong (HTTP <status>).".
    [[nodiscard]] static BackendError fromReply(const QByteArray &body, qint64 status);
    [[nodiscard]] static BackendError timedOut();
    [[nodiscard]] static BackendError unreachable();
    [[nodiscard]] static BackendError badResponse();
    [[nodiscard]] static BackendError invalidStreamId();

    // 0 for a transport failure and for a token-source failure.
    [[nodiscard]] qint64 status() const { return m_status; }
    // Empty for a token-source failure.
    [[nodiscard]] QString code() const { return m_code; }
    // The text shown to the user: the backend's message as sent, the client's localised text, or
    // the AuthError's message.
    [[nodiscard]] QString message() const;

    // A failed reply that carried the backend's own error body (its code, not "HTTP_<status>").
    [[nodiscard]] bool isBackendsOwn() const;
    [[nodiscard]] bool isAuthError() const { return m_authError.has_value(); }
    [[nodiscard]] const std::optional<AuthError> &authError() const { return m_authError; }

    bool operator==(const BackendError &) const = default;

private:
    qint64 m_status = 0;
    QString m_code;
    QString m_message;
    std::optional<AuthError> m_authError;
};

} // namespace daloro
