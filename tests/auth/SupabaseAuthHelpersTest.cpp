// The parts of the sign-in client that need no network: PKCE, callback links, token replies,
// the session record and the user id inside an access token.
#include "auth/AuthSession.h"
#include "auth/CallbackLink.h"
#include "auth/SupabaseAuth.h"
#include "core/Clock.h"
#include "core/OutsideText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <gtest/gtest.h>

using daloro::AppConfig;
using daloro::AuthError;
using daloro::AuthSession;
using daloro::CallbackLink;
using daloro::SupabaseAuth;

namespace {

QString tokenWithPayload(const QByteArray &payloadJson)
{
    const auto encode = [](const QByteArray &bytes) {
        return QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return encode(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.') + encode(payloadJson) +
           QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace

TEST(Pkce, ChallengeIsTheS256OfTheVerifier)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(SupabaseAuth::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, VerifiersAreFreshBase64UrlOf32Bytes)
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString verifier = SupabaseAuth::makeCodeVerifier();
        EXPECT_TRUE(alphabet.match(verifier).hasMatch()) << verifier.toStdString();
        EXPECT_TRUE(alphabet.match(SupabaseAuth::codeChallenge(verifier)).hasMatch());
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 50);
}

TEST(CallbackLinks, CodeOrErrorOfALink)
{
    struct Case
    {
        const char *url;
        std::optional<QString> code;
        AuthError error = AuthError::invalidCallback();
    };
    const Case cases[] = {
        {"daloro://auth-callback?code=abc-123", QStringLiteral("abc-123")},
        {"daloro://auth-callback#code=from-fragment&type=signup", QStringLiteral("from-fragment")},
        {"daloro://auth-callback?code=from-query#code=from-fragment", QStringLiteral("from-query")},
        {"daloro://auth-callback?code=a%2Bb+c", QStringLiteral("a+b+c")},
        {"daloro://auth-callback?code=&error_description=Email+link+is+invalid+or+has+expired", std::nullopt,
         AuthError::server(QStringLiteral("Email link is invalid or has expired"))},
        {"daloro://auth-callback#error=access_denied&error_description=", std::nullopt,
         AuthError::server(QString())},
        // An item without "=" has no value: nothing to report, so the link just did not work.
        {"daloro://auth-callback?error_description", std::nullopt},
        {"daloro://auth-callback?error_description&error_description=later", std::nullopt},
        {"daloro://auth-callback", std::nullopt},
        {"daloro://auth-callback?state=1", std::nullopt},
        {"https://auth-callback?code=abc", std::nullopt},
        // Only the callback address counts, not any link of the scheme.
        {"daloro://settings?code=abc", std::nullopt},
        {"daloro:auth-callback?code=abc", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = CallbackLink::read(QUrl(QString::fromLatin1(c.url))).code;
        if (c.code) {
            ASSERT_TRUE(result.ok()) << c.url;
            EXPECT_EQ(result.value(), *c.code) << c.url;
        } else {
            ASSERT_FALSE(result.ok()) << c.url;
            EXPECT_EQ(result.error(), c.error) << c.url;
        }
    }
}

TEST(CallbackLinks, OutsideTextIsOnePlainBoundedLine)
{
    const QString longText(5000, QLatin1Char('x'));
    const QUrl url(QStringLiteral("daloro://auth-callback?error_description=") +
                   QString::fromLatin1(
                       QUrl::toPercentEncoding(QStringLiteral("Line one\nline\u202Etwo\t<b>") + longText)));
    const auto result = CallbackLink::read(url).code;
    ASSERT_FALSE(result.ok());
    const QString shown = result.error().message();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Line one line two <b>xxx"))) << shown.toStdString();
    EXPECT_EQ(shown.size(), daloro::kMaxOutsideTextLength);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));

    // Characters beyond the basic plane are printable text too, kept whole even at the cut.
    EXPECT_EQ(daloro::plainOutsideText(QStringLiteral("No access \U0001F512 for \U00020BB7")),
              QStringLiteral("No access \U0001F512 for \U00020BB7"));
    QString atCut(daloro::kMaxOutsideTextLength - 2, QLatin1Char('y'));
    atCut.append(QStringLiteral("\U0001F512\U0001F512"));
    const QString cut = daloro::plainOutsideText(atCut);
    EXPECT_LE(cut.size(), daloro::kMaxOutsideTextLength);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("y\u2026"))) << cut.toStdString();
}

TEST(CallbackLinks, MessageOfAnEmailChangeLink)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"daloro://auth-callback?message=Confirmation+link+accepted.+Please+proceed",
         QStringLiteral("Confirmation link accepted. Please proceed")},
        {"daloro://auth-callback#message=Half+way", QStringLiteral("Half way")},
        {"daloro://auth-callback?message=x&code=abc", std::nullopt},
        {"daloro://auth-callback?message=x&error_description=bad", std::nullopt},
        {"daloro://auth-callback?message", std::nullopt},
        {"daloro://auth-callback", std::nullopt},
        {"daloro://elsewhere?message=Confirmed", std::nullopt},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(CallbackLink::read(QUrl(QString::fromLatin1(url))).message, expected) << url;
}

TEST(CallbackLinks, GoogleAuthorizeAddress)
{
    const SupabaseAuth auth(AppConfig(QUrl(QStringLiteral("https://api.example.com/")),
                                      QUrl(QStringLiteral("https://auth.example.com/base/")), QString()),
                            std::make_shared<daloro::SystemClock>());
    const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    const QUrl url = auth.googleAuthorizeUrl(verifier);
    EXPECT_EQ(url.host(), QStringLiteral("auth.example.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/base/auth/v1/authorize"));
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("provider"), QStringLiteral("google")},
        {QStringLiteral("redirect_to"), QStringLiteral("daloro://auth-callback")},
        {QStringLiteral("code_challenge"), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM")},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
    };
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), expected.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].first, expected[i].first);
        EXPECT_EQ(items[i].second, expected[i].second);
    }
}

TEST(TokenReply, BecomesASession)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    for (const char *expiresIn : {"3600", "3600.0"}) {
        const QByteArray body = QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":)") +
                                expiresIn +
                                R"(,"token_type":"bearer","user":{"email":"ann@example.com",
                                   "user_metadata":{"full_name":"Ann Lee","name":"ann"}}})";
        const auto session = SupabaseAuth::decodeSession(body, before);
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(session->accessToken, QStringLiteral("a"));
        EXPECT_EQ(session->refreshToken, QStringLiteral("r"));
        EXPECT_EQ(session->email, QStringLiteral("ann@example.com"));
        EXPECT_EQ(session->name, QStringLiteral("Ann Lee"));
        const qint64 lifetime = before.secsTo(session->expiresAt);
        EXPECT_GE(lifetime, 3599);
        EXPECT_LE(lifetime, 3601);
    }
}

TEST(TokenReply, OptionalPartsAndFailures)
{
    const auto decode = [](const char *json) {
        return SupabaseAuth::decodeSession(QByteArray(json), QDateTime::currentDateTimeUtc());
    };
    const auto noUser = decode(R"({"access_token":"a","refresh_token":"r","expires_in":60})");
    ASSERT_TRUE(noUser.ok());
    EXPECT_EQ(noUser->email, QString());
    EXPECT_EQ(noUser->name, std::nullopt);

    const auto nullFullName = decode(
        R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"user_metadata":{"full_name":null,"name":"Bo"}}})");
    ASSERT_TRUE(nullFullName.ok());
    EXPECT_EQ(nullFullName->name, QStringLiteral("Bo"));

    const auto emptyFullName = decode(
        R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"user_metadata":{"full_name":"","name":"Bo"}}})");
    ASSERT_TRUE(emptyFullName.ok());
    EXPECT_EQ(emptyFullName->name, QString());

    // A lifetime beyond any clock still reads: far in the future, or already over.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto endless = decode(R"({"access_token":"a","refresh_token":"r","expires_in":1e300})");
    ASSERT_TRUE(endless.ok());
    EXPECT_TRUE(endless->expiresAt.isValid());
    EXPECT_GT(endless->expiresAt, now.addYears(10));
    const auto over = decode(R"({"access_token":"a","refresh_token":"r","expires_in":-1e300})");
    ASSERT_TRUE(over.ok());
    EXPECT_TRUE(over->expiresAt.isValid());
    EXPECT_LT(over->expiresAt, now);

    for (const char *bad :
         {R"({"refresh_token":"r","expires_in":60})", R"({"access_token":"a","expires_in":60})",
          R"({"access_token":"a","refresh_token":"r","expires_in":"60"})", R"({"msg":"Confirmation sent"})",
          "not json", "[]"}) {
        const auto failed = decode(bad);
        ASSERT_FALSE(failed.ok()) << bad;
        // Not the service's answer: a renewal treats it as passing, the forms show its text.
        EXPECT_EQ(failed.error().kind(), AuthError::Kind::unexpected) << bad;
        EXPECT_TRUE(failed.error().isTransient());
        EXPECT_FALSE(failed.error().message().isEmpty());
    }
}

TEST(TokenReply, AFailureNamesTheKeyPath)
{
    const QByteArray longToken(SupabaseAuth::kMaxTokenLength + 1, 'a');
    const std::pair<QByteArray, const char *> cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"user_metadata":{"name":5}}})",
         "reply.user.user_metadata.name: expected a string"},
        {R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":[]})",
         "reply.user: expected an object"},
        {R"({"access_token":")" + longToken + R"(","refresh_token":"r","expires_in":60})",
         "reply.access_token: too long"},
        {R"({"access_token":"a","refresh_token":null,"expires_in":60})", "reply.refresh_token: null"},
        {"not json", "reply: not JSON"},
    };
    for (const auto &[body, error] : cases) {
        const auto session = SupabaseAuth::readSession(body, QDateTime::currentDateTimeUtc());
        ASSERT_FALSE(session.ok()) << error;
        EXPECT_EQ(session.error(), QString::fromLatin1(error));
    }
}

TEST(AuthSessionRecord, JsonRoundTripAndRequiredKeys)
{
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(1800);
    session.email = QStringLiteral("ann@example.com");
    session.name = QStringLiteral("Ann");
    EXPECT_EQ(AuthSession::fromJson(session.toJson()), session);

    session.name.reset();
    const QByteArray nameless = session.toJson();
    EXPECT_FALSE(QJsonDocument::fromJson(nameless).object().contains(QStringLiteral("name")));
    EXPECT_EQ(AuthSession::fromJson(nameless), session);

    // The stored date counts seconds from the start of 2001, UTC.
    const auto fixed = AuthSession::fromJson(
        R"({"accessToken":"a","refreshToken":"r","expiresAt":86400.5,"email":"e","name":null,"extra":1})");
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->expiresAt,
              QDateTime::fromString(QStringLiteral("2001-01-02T00:00:00.500Z"), Qt::ISODateWithMs));
    EXPECT_EQ(fixed->name, std::nullopt);

    for (const char *bad :
         {R"({"accessToken":"a","refreshToken":"r","expiresAt":1})",
          R"({"accessToken":"a","refreshToken":"r","expiresAt":"1","email":"e"})",
          R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"email":"e","name":5})", "{", ""})
        EXPECT_EQ(AuthSession::fromJson(bad), std::nullopt) << bad;
}

TEST(AuthSessionRecord, UserIdFromTheAccessToken)
{
    const auto idOf = [](const QString &token) {
        AuthSession session;
        session.accessToken = token;
        return session.userId();
    };
    const QString lower = QStringLiteral("5f1c9a2e-8b3d-4c6f-9e0a-1b2c3d4e5f60");
    EXPECT_EQ(
        idOf(tokenWithPayload(R"({"sub":"5f1c9a2e-8b3d-4c6f-9e0a-1b2c3d4e5f60","role":"authenticated"})")),
        lower);
    EXPECT_EQ(idOf(tokenWithPayload(R"({"sub":"5F1C9A2E-8B3D-4C6F-9E0A-1B2C3D4E5F60"})")), lower);
    // A payload two characters short of a multiple of four decodes once padded.
    const QString padded = tokenWithPayload(R"({"sub":"5f1c9a2e-8b3d-4c6f-9e0a-1b2c3d4e5f60"})");
    EXPECT_EQ(padded.split(QLatin1Char('.'))[1].size() % 4, 2);
    EXPECT_EQ(idOf(padded), lower);
    // Base64url characters ("-" and "_") are read.
    EXPECT_EQ(idOf(tokenWithPayload(R"({"sub":"5f1c9a2e-8b3d-4c6f-9e0a-1b2c3d4e5f60","x":"??>>"})")), lower);

    const QString good = tokenWithPayload(R"({"sub":"5f1c9a2e-8b3d-4c6f-9e0a-1b2c3d4e5f60"})");
    const QStringList parts = good.split(QLatin1Char('.'));
    for (const QString &bad : {parts[0] + QLatin1Char('.') + parts[1], good + QStringLiteral(".more"),
                               tokenWithPayload(R"({"role":"anon"})"), tokenWithPayload(R"({"sub":42})"),
                               tokenWithPayload(R"({"sub":"not-a-uuid"})"),
                               tokenWithPayload(R"({"sub":"{5f1c9a2e-8b3d-4c6f-9e0a-1b2c3d4e5f60}"})"),
                               parts[0] + QStringLiteral(".!!!.") + parts[2], QString()})
        EXPECT_EQ(idOf(bad), std::nullopt) << bad.toStdString();
    // Empty pieces are dropped before counting.
    EXPECT_EQ(idOf(parts[0] + QStringLiteral("..") + parts[1] + QLatin1Char('.') + parts[2]), lower);
}
