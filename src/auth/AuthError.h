#pragma once

#include <QString>

#include <utility>

namespace daloro {

// A failure of the sign-in service or of the session's tokens. Every case carries a complete
// sentence for the user (`message()`), localised. Only `unavailable` and `unexpected` are
// transient: the request may succeed later and nothing is wrong with the account.
class AuthError
{
public:
    enum class Kind {
        server,            // the service refused the request; the payload is its message
        unavailable,       // the service could not be reached, did not answer, or limits the rate
        emailNotConfirmed, // the account's address is not confirmed yet
        cancelled,         // the user gave up on the browser sign-in
        invalidCallback,   // a callback link is not ours or carries neither a code nor an error
        signedOut,         // no session, or its renewal was refused
        unexpected,        // not the service's answer: e.g. a 2xx reply that does not read
    };

    static AuthError server(QString message);
    static AuthError unavailable(QString message);
    static AuthError emailNotConfirmed();
    static AuthError cancelled();
    static AuthError invalidCallback();
    static AuthError signedOut();
    // A failure that is not the service's answer (e.g. an unreadable 2xx reply).
    static AuthError unexpected(QString description);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The message text of server, unavailable and unexpected; empty for the other cases.
    [[nodiscard]] QString payload() const { return m_payload; }
    // The sentence shown to the user.
    [[nodiscard]] QString message() const;
    [[nodiscard]] bool isTransient() const;

    bool operator==(const AuthError &) const = default;

private:
    AuthError(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {}

    Kind m_kind;
    QString m_payload;
};

} // namespace daloro
