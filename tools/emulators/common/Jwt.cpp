/*
 * Builds and checks compact three-part tokens, header.claims.signature, with an HMAC-SHA256 over
 * the first two parts. Both directions share the hashing helper and base64url options, so a token
 * made by signing passes verification with the same secret until its "exp" is reached.
 * Verification goes from shape to signature to header to claims to expiry, and the first failure
 * ends it with an empty result.
 */
#include "common/Jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace daloro::emu {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray hmac(QByteArrayView data, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(data.toByteArray(), secret, QCryptographicHash::Sha256);
}

std::optional<QJsonObject> decodeObject(QByteArrayView part)
{
    // Without the abort option Qt skips characters outside the alphabet, and differently spelled
    // parts would decode to the same bytes.
    const auto decoded = QByteArray::fromBase64Encoding(part.toByteArray(),
                                                        kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Constant-time comparison, so that a signature cannot be guessed byte by byte from timings.
bool equalBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray signJwt(const QJsonObject &claims, const QByteArray &secret)
{
    const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    const QByteArray signingInput =
        QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kBase64Url) + '.' +
        QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    return signingInput + '.' + hmac(signingInput, secret).toBase64(kBase64Url);
}

std::optional<QJsonObject> verifyJwt(QByteArrayView token, const QByteArray &secret, qint64 nowSecs)
{
    const auto firstDot = token.indexOf('.');
    const auto lastDot = token.lastIndexOf('.');
    if (firstDot <= 0 || lastDot == firstDot || lastDot == token.size() - 1)
        return std::nullopt;
    const auto signingInput = token.first(lastDot);
    // Exactly two dots may occur: in "a.b.c.d" the last dot cuts off "d", and the "b.c" left after
    // the first still holds one, so the token is refused.
    if (signingInput.sliced(firstDot + 1).contains('.'))
        return std::nullopt;

    const auto signature = QByteArray::fromBase64Encoding(
        token.sliced(lastDot + 1).toByteArray(), kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    // The MAC covers the encoded text as received, so it is checked before any JSON is parsed and
    // nothing needs serialising again.
    if (!signature || !equalBytes(*signature, hmac(signingInput, secret)))
        return std::nullopt;

    const auto header = decodeObject(token.first(firstDot));
    if (!header || header->value("alg").toString() != QLatin1String("HS256"))
        return std::nullopt;
    auto claims = decodeObject(signingInput.sliced(firstDot + 1));
    if (!claims)
        return std::nullopt;
    if (claims->contains("exp")) {
        const auto exp = claims->value("exp");
        // A token expires at the very second of "exp": with nowSecs 1000, 1000 is refused and 1001
        // accepted. A non-numeric "exp" is refused, not ignored.
        if (!exp.isDouble() || static_cast<qint64>(exp.toDouble()) <= nowSecs)
            return std::nullopt;
    }
    return claims;
}

} // namespace daloro::emu
