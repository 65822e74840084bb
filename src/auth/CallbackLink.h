#pragma once

#include "auth/AuthError.h"
#include "core/Result.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace daloro {

// A link that came back through the "daloro" URL scheme, read once into what the sign-in flows
// look at. Items are taken from the query, then from the fragment read as a query; the first of
// each name counts. Texts from the link are plain bounded lines (plainOutsideText).
struct CallbackLink
{
    // Any program or page can hand us a "daloro:" link: only the sign-in callback address
    // ("daloro://auth-callback") is read; any other link carries nothing.
    [[nodiscard]] static CallbackLink read(const QUrl &url);

    // Whether the link is the sign-in callback.
    bool isCallback = false;
    // The authorisation code, or what the link carries instead: its error description as a
    // refusal, or an invalid callback.
    Result<QString, AuthError> code = fail(AuthError::invalidCallback());
    // The "message" of a link with neither a code nor an error description (an e-mail change that
    // one of its two addresses confirmed).
    std::optional<QString> message;
};

} // namespace daloro
