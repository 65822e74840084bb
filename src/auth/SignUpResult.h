#pragma once

#include "auth/AuthSession.h"

#include <optional>

namespace daloro {

// What a sign-up request led to.
struct SignUpResult
{
    enum class Kind {
        signedIn,         // the account was made and signed in at once; `session` holds it
        confirmationSent, // the account was made and a confirmation e-mail sent
        existingAccount,  // the address already has a confirmed account; nothing was made or sent
    };

    Kind kind = Kind::confirmationSent;
    std::optional<AuthSession> session;

    static SignUpResult signedIn(AuthSession session) { return {Kind::signedIn, std::move(session)}; }
    static SignUpResult confirmationSent() { return {Kind::confirmationSent, std::nullopt}; }
    static SignUpResult existingAccount() { return {Kind::existingAccount, std::nullopt}; }

    bool operator==(const SignUpResult &) const = default;
};

} // namespace daloro
