#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace daloro {

// The signed-in session: the service's tokens, when the access token runs out, and who it is.
// Kept in the keyring as JSON (toJson/fromJson); the keys are the field names and "expiresAt" is
// seconds since 2001-01-01T00:00:00Z, with fraction.
struct AuthSession
{
    QString accessToken;
    QString refreshToken;
    // Computed on this device when the token reply arrived, never read from the token.
    QDateTime expiresAt;
    QString email;
    std::optional<QString> name;

    [[nodiscard]] QByteArray toJson() const;
    // Needs the first four keys with the right types; "name" may be missing or null.
    [[nodiscard]] static std::optional<AuthSession> fromJson(const QByteArray &json);

    // The account's id, lower-case canonical UUID, read from the access token's "sub" claim. The
    // signature and expiry of the token are not checked here.
    [[nodiscard]] std::optional<QString> userId() const;

    bool operator==(const AuthSession &) const = default;
};

} // namespace daloro
