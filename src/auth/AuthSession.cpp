/*
 * Turns a session into compact JSON and back, and reads the account id out of the access token.
 * Reading is all or nothing: a record with a missing or mistyped required key yields no session
 * rather than a partly filled one. The id is decoded from the token on every call, so it follows
 * whichever token the session holds.
 */
#include "auth/AuthSession.h"

#include "core/JsonReader.h"
#include "core/ReferenceDate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace daloro {

QByteArray AuthSession::toJson() const
{
    QJsonObject object{
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("refreshToken"), refreshToken},
        {QStringLiteral("expiresAt"), ReferenceDate::secondsSince(expiresAt)},
        {QStringLiteral("email"), email},
    };
    // The key is left out when there is no name, and fromJson() reads that as no name again; an
    // empty name is written and stays distinct.
    if (name)
        object.insert(QStringLiteral("name"), *name);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AuthSession> AuthSession::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    const QJsonValue mail = object.value(QStringLiteral("email"));
    const QJsonValue displayName = object.value(QStringLiteral("name"));
    if (!access.isString() || !refresh.isString() || !expires.isDouble() || !mail.isString())
        return std::nullopt;
    if (!displayName.isUndefined() && !displayName.isNull() && !displayName.isString())
        return std::nullopt;
    const auto expiresAt = ReferenceDate::fromSeconds(expires.toDouble());
    if (!expiresAt)
        return std::nullopt;
    AuthSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    session.expiresAt = *expiresAt;
    session.email = mail.toString();
    if (displayName.isString())
        session.name = displayName.toString();
    return session;
}

std::optional<QString> AuthSession::userId() const
{
    // Empty parts are dropped before counting, so a token with an empty signature has two pieces
    // and is refused.
    const QStringList pieces = accessToken.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    // Anything outside ASCII becomes bytes outside the base64 alphabet, which the decoder refuses.
    QByteArray payload = pieces.at(1).toUtf8();
    // Tokens use the URL-safe alphabet without padding, so both are converted to standard base64.
    // A payload of 43 characters gets one '='; for 44 the outer modulo turns 4 into 0.
    payload.replace('-', '+').replace('_', '/');
    payload.append(QByteArray((4 - payload.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument claims = QJsonDocument::fromJson(*decoded);
    JsonReader r(claims.isObject() ? QJsonValue(claims.object()) : QJsonValue(), QStringLiteral("claims"));
    const QUuid uuid = r.uuid(QLatin1String("sub"));
    if (!r.ok())
        return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace daloro
