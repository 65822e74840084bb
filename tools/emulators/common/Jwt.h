#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <optional>

namespace daloro::emu {

// The secret the local emulators share unless told otherwise. Local test infrastructure only.
inline constexpr char kDefaultJwtSecret[] = "daloro-local-emulator-secret";

// Signs `claims` as an HS256 JSON Web Token (base64url, no padding).
QByteArray signJwt(const QJsonObject &claims, const QByteArray &secret);

// Checks the HS256 signature and, when present, "exp" against nowSecs (Unix seconds). Returns the
// claims of a valid token; nothing for a malformed, wrongly signed, non-HS256 or expired one.
std::optional<QJsonObject> verifyJwt(QByteArrayView token, const QByteArray &secret, qint64 nowSecs);

} // namespace daloro::emu
