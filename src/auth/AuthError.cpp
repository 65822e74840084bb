#include "auth/AuthError.h"

#include <QCoreApplication>

namespace daloro {

AuthError AuthError::server(QString message)
{
    return {Kind::server, std::move(message)};
}

AuthError AuthError::unavailable(QString message)
{
    return {Kind::unavailable, std::move(message)};
}

AuthError AuthError::emailNotConfirmed()
{
    return {Kind::emailNotConfirmed, {}};
}

AuthError AuthError::cancelled()
{
    return {Kind::cancelled, {}};
}

AuthError AuthError::invalidCallback()
{
    return {Kind::invalidCallback, {}};
}

AuthError AuthError::signedOut()
{
    return {Kind::signedOut, {}};
}

AuthError AuthError::unexpected(QString description)
{
    return {Kind::unexpected, std::move(description)};
}

QString AuthError::message() const
{
    switch (m_kind) {
    case Kind::server:
    case Kind::unavailable:
    case Kind::unexpected:
        return m_payload;
    case Kind::emailNotConfirmed:
        //: Sign-in error: the account's e-mail address has not been confirmed yet.
        return QCoreApplication::translate("AuthError", "Confirm your email address first.");
    case Kind::cancelled:
        //: Sign-in error: the user gave up on the browser sign-in.
        return QCoreApplication::translate("AuthError", "Sign-in was cancelled.");
    case Kind::invalidCallback:
        //: Sign-in error: the link that came back from the browser or an e-mail is not usable.
        return QCoreApplication::translate("AuthError", "The sign-in link didn't work. Try again.");
    case Kind::signedOut:
        //: Error when an action needs a signed-in account and nobody is signed in.
        return QCoreApplication::translate("AuthError", "Sign in to continue.");
    }
    return m_payload;
}

bool AuthError::isTransient() const
{
    return m_kind == Kind::unavailable || m_kind == Kind::unexpected;
}

} // namespace daloro
