/*
 * Drives the auth emulator over real TLS connections and checks its replies, mails, links and
 * recorded requests. The fixture starts a fresh emulator for each of its tests, and its helpers
 * turn a method, a path and a JSON body into a finished reply through one send function. Tests
 * feed values from one reply into the next request, such as a refresh token or a callback code, so
 * the order of calls within a test matters. Users, sessions and mails live in the emulator member
 * and go away with it. The last two tests need no server: one exercises the JWT helpers, the other
 * compares the configured key with the emulator's default.
 */
#include "auth/AuthEmulator.h"
#include "common/Jwt.h"
#include "core/AppConfig.h"

#include "support/Wait.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using daloro::emu::AuthEmulator;
using daloro::emu::signJwt;
using daloro::emu::verifyJwt;

namespace {

// RFC 7636, appendix B.
constexpr char kRfcVerifier[] = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Unpadded base64url of the SHA-256 of the verifier above, so the two must change together.
constexpr char kRfcChallenge[] = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Holds what a finished request gave, copied out before the QNetworkReply is destroyed. Without an
// HTTP response status is 0, because an unset attribute converts to 0; error then tells the
// reason.
struct Reply
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // Parses the body again on each call. An empty or malformed body gives an empty object, so
    // looking up a field in it yields an empty value rather than a crash.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Empty when the reply carries no error_code, so comparing it with an expected code also fails
    // on a successful reply.
    QString errorCode() const { return json().value("error_code").toString(); }
};

class AuthEmulatorTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test talks to an emulator that is
    // not listening.
    void SetUp() override { ASSERT_TRUE(emulator.listen()); }

    // The defaults describe a well-behaved client: it trusts the certificate, sends the right key,
    // has no bearer token and sets no timeout.
    struct Options
    {
        // Has three states in send: unset takes the emulator's key, a null QString leaves the
        // header out, and another string is sent as it stands.
        std::optional<QString> apiKey; // the emulator's key unless set
        QByteArray bearer;
        bool trust = true;
        // Zero sets no timeout; send passes on positive values only.
        int transferTimeoutMs = 0;
    };
    static Options untrusted()
    {
        Options options;
        options.trust = false;
        return options;
    }
    static Options withKey(std::optional<QString> key)
    {
        Options options;
        options.apiKey = std::move(key);
        return options;
    }
    // A JWT is plain ASCII, so toLatin1 loses nothing. An empty token results in no Authorization
    // header, not in an empty one.
    static Options withBearer(const QString &token)
    {
        Options options;
        options.bearer = token.toLatin1();
        return options;
    }
    static Options withTimeout(int ms)
    {
        Options options;
        options.transferTimeoutMs = ms;
        return options;
    }

    // An overload instead of a default argument: common compilers reject Options() as a default
    // argument inside the enclosing class, because its member initializers are not usable there
    // yet.
    Reply send(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        return send(method, path, body, Options());
    }

    // path is relative to "auth/v1/", query included.
    Reply send(const QByteArray &method, const QString &path, const QJsonObject &body, const Options &options)
    {
        // The path is joined as text before parsing, so a question mark in it starts the query.
        QNetworkRequest request(emulator.baseUrl().resolved(QUrl(QStringLiteral("auth/v1/") + path)));
        // Works on a copy of the default configuration, so the emulator's certificate is trusted
        // for this request and not for the whole process.
        auto ssl = QSslConfiguration::defaultConfiguration();
        if (options.trust)
            ssl.addCaCertificate(emulator.certificate());
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Asks the emulator for its key on each send, so a key changed during a test is picked up
        // by later requests.
        const QString key = options.apiKey.value_or(emulator.publishableKey());
        if (!key.isNull())
            request.setRawHeader("apikey", key.toUtf8());
        if (!options.bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + options.bearer);
        if (options.transferTimeoutMs > 0)
            request.setTransferTimeout(options.transferTimeoutMs);
        // An empty object is sent as no body at all, not as "{}"; the logout call relies on this
        // default.
        const QByteArray payload =
            body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        // A manager keeps its connections per host, whatever the TLS settings of a request, so an
        // untrusting client gets a manager of its own.
        QNetworkAccessManager &manager = options.trust ? network : untrustingNetwork;
        // Owned here because the manager would otherwise keep the reply until its own destruction.
        // The return statement copies status, error and body before the reply is deleted.
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, payload));
        // A fatal assertion cannot be used in a function that returns a value, so a wait that runs
        // out marks the test as failed and the code goes on with what the reply holds.
        EXPECT_TRUE(daloro::test::waitUntil([&] { return reply->isFinished(); }));
        // An aborted reply may already be closed, and reading a closed device gives nothing but a
        // warning, hence the isOpen check.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
                reply->isOpen() ? reply->readAll() : QByteArray()};
    }

    Reply signIn(const QString &email, const QString &password)
    {
        return send("POST", "token?grant_type=password", {{"email", email}, {"password", password}});
    }

    // A successful call spends the token. Passing the same one again ends its session, so callers
    // must carry on with the token from the reply.
    Reply refresh(const QString &token)
    {
        return send("POST", "token?grant_type=refresh_token", {{"refresh_token", token}});
    }

    // Declared before the managers and so destroyed after them: the client side shuts down while
    // the emulator still exists.
    AuthEmulator emulator;
    QNetworkAccessManager network;
    QNetworkAccessManager untrustingNetwork;
};

// Checks the barriers in the order a client meets them: first the TLS handshake, which fails
// before any HTTP status exists, then the API key.
TEST_F(AuthEmulatorTest, ServesTlsAndRequiresTheApiKey)
{
    emulator.addUser("ann@example.com", "secret-1");

    // A client that does not trust the emulator's certificate never gets through.
    EXPECT_EQ(send("POST", "token?grant_type=password", {}, untrusted()).error,
              QNetworkReply::SslHandshakeFailedError);

    struct Case
    {
        const char *name;
        std::optional<QString> key;
        int status;
        const char *message;
    };
    // The first row wraps a null QString, which counts as set and drops the header; std::nullopt
    // in the last row falls back to the emulator's key. A null message skips the text check.
    const Case cases[] = {
        {"no key", QString(), 401, "No API key found in request"},
        {"wrong key", QStringLiteral("sb_publishable_other"), 401, "Invalid API key"},
        {"right key", std::nullopt, 200, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The credentials are right in each row, so the key alone decides between 401 and 200.
        const Reply reply = send("POST", "token?grant_type=password",
                                 {{"email", "ann@example.com"}, {"password", "secret-1"}}, withKey(c.key));
        EXPECT_EQ(reply.status, c.status) << reply.error << reply.body.constData();
        if (c.message) {
            EXPECT_EQ(reply.json().value("message").toString(), c.message);
        }
    }

    // The key refused in the second row is accepted from here on, which shows that the change
    // takes effect while the emulator is already listening.
    emulator.setPublishableKey("sb_publishable_other");
    EXPECT_EQ(send("POST", "token?grant_type=password",
                   {{"email", "ann@example.com"}, {"password", "secret-1"}},
                   withKey(QStringLiteral("sb_publishable_other")))
                  .status,
              200);
}

// Signs in once and compares the reply with the claims inside its access token, then checks that
// refusals do not tell an unknown address from a wrong password.
TEST_F(AuthEmulatorTest, PasswordGrantIssuesAnAccessTokenTheSharedHelperAccepts)
{
    // A lifetime chosen by the test must show up both in expires_in and in the distance from iat
    // to exp.
    emulator.setAccessTokenLifetime(120);
    // Three spellings of one address are in play: this one, the one used to sign in, and the
    // lower-case form expected in the reply and the claims.
    const QString id = emulator.addUser("Ann@Example.com", "secret-1");
    emulator.addUser("bob@example.com", "secret-2", /*confirmed=*/false);

    const Reply reply = signIn("ann@EXAMPLE.com", "secret-1");
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonObject body = reply.json();
    EXPECT_EQ(body.value("expires_in").toInteger(), 120);
    EXPECT_FALSE(body.value("refresh_token").toString().isEmpty());
    EXPECT_EQ(body.value("user").toObject().value("email").toString(), "ann@example.com");

    const QByteArray token = body.value("access_token").toString().toLatin1();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto claims = verifyJwt(token, emulator.jwtSecret(), now);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->value("sub").toString(), id);
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(claims->value("email").toString(), "ann@example.com");
    EXPECT_EQ(claims->value("role").toString(), "authenticated");
    EXPECT_EQ(claims->value("aud").toString(), "authenticated");
    EXPECT_EQ(claims->value("exp").toInteger() - claims->value("iat").toInteger(), 120);
    EXPECT_FALSE(claims->value("session_id").toString().isEmpty());
    EXPECT_FALSE(verifyJwt(token, "another-secret", now));
    // The expiry second itself is already too late: a token is refused when now equals exp, so its
    // last valid second is exp - 1.
    EXPECT_FALSE(verifyJwt(token, emulator.jwtSecret(), claims->value("exp").toInteger()));

    struct Case
    {
        const char *email;
        const char *password;
        int status;
        const char *code;
    };
    const Case refusals[] = {
        {"ann@example.com", "wrong", 400, "invalid_credentials"},
        {"nobody@example.com", "secret-1", 400, "invalid_credentials"},
        // The password is checked before the confirmation, so that the refusal tells nothing
        // about an account to someone who does not know its password.
        {"bob@example.com", "wrong", 400, "invalid_credentials"},
        {"bob@example.com", "secret-2", 400, "email_not_confirmed"},
    };
    for (const auto &c : refusals) {
        // Both fields go into the trace because an address alone would not tell the two rows for
        // bob apart.
        SCOPED_TRACE(std::string(c.email) + " " + c.password);
        const Reply refused = signIn(c.email, c.password);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.errorCode(), c.code);
    }
}

// Follows a chain of tokens: token1 is exchanged for token2, token1 is then presented again, and
// that makes token2 useless as well.
TEST_F(AuthEmulatorTest, RefreshTokensRotateAndAReusedOneEndsTheSession)
{
    emulator.addUser("ann@example.com", "secret-1");
    const QJsonObject first = signIn("ann@example.com", "secret-1").json();
    const QString token1 = first.value("refresh_token").toString();

    const Reply renewed = refresh(token1);
    ASSERT_EQ(renewed.status, 200) << renewed.body.constData();
    const QString token2 = renewed.json().value("refresh_token").toString();
    EXPECT_NE(token2, token1);
    // Time 0 lies before the expiry of both tokens, so the verification does not depend on the
    // clock. What matters here is that renewal keeps the session_id.
    const auto oldClaims =
        verifyJwt(first.value("access_token").toString().toLatin1(), emulator.jwtSecret(), 0);
    const auto newClaims =
        verifyJwt(renewed.json().value("access_token").toString().toLatin1(), emulator.jwtSecret(), 0);
    ASSERT_TRUE(oldClaims && newClaims);
    EXPECT_EQ(newClaims->value("session_id"), oldClaims->value("session_id"));

    // This call changes state as well as being refused: token2 was unspent until now and is gone
    // afterwards, so the check on token2 has to follow it.
    const Reply reused = refresh(token1);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.errorCode(), "refresh_token_already_used");
    // A spent token presented again means it leaked: the whole session ends.
    EXPECT_EQ(refresh(token2).errorCode(), "refresh_token_not_found");
}

// Opens two sessions for one user, so that a logout made with the first can be seen to end the
// second too.
TEST_F(AuthEmulatorTest, LogoutAndRevocationRefuseLaterRefreshes)
{
    emulator.addUser("ann@example.com", "secret-1");
    const QJsonObject a = signIn("ann@example.com", "secret-1").json();
    const QJsonObject b = signIn("ann@example.com", "secret-1").json();

    const Reply loggedOut = send("POST", "logout", {}, withBearer(a.value("access_token").toString()));
    EXPECT_EQ(loggedOut.status, 204);
    // The default scope ends every session of the user.
    EXPECT_EQ(refresh(a.value("refresh_token").toString()).errorCode(), "refresh_token_not_found");
    EXPECT_EQ(refresh(b.value("refresh_token").toString()).errorCode(), "refresh_token_not_found");
    // The access token of b was issued moments ago, yet it is refused with session_not_found: the
    // emulator looks up the session behind a token as well as checking the token itself.
    EXPECT_EQ(send("PUT", "user", {{"password", "secret-9"}}, withBearer(b.value("access_token").toString()))
                  .errorCode(),
              "session_not_found");

    // Ending the sessions leaves the account intact, so a new sign-in works. The revocation then
    // names the address in another case and must still find the user.
    const QJsonObject c = signIn("ann@example.com", "secret-1").json();
    emulator.revokeRefreshTokens("ANN@example.com");
    EXPECT_EQ(refresh(c.value("refresh_token").toString()).status, 400);
}

// Walks through sign-up by link: the challenge goes out with the sign-up, the mailed link yields a
// code, and the code is traded for a session with the matching verifier.
TEST_F(AuthEmulatorTest, LinkCodeIsExchangedOnlyWithTheVerifierOfItsChallenge)
{
    const Reply signUp = send("POST", "signup?redirect_to=daloro://auth-callback",
                              {{"email", "cat@example.com"},
                               {"password", "secret-3"},
                               {"code_challenge", kRfcChallenge},
                               {"code_challenge_method", "s256"}});
    ASSERT_EQ(signUp.status, 200) << signUp.body.constData();
    // No session is handed out before the address is confirmed. A filled identities array marks a
    // new account; the sign-up test below expects an empty one for an address already registered.
    EXPECT_FALSE(signUp.json().contains("access_token"));
    EXPECT_FALSE(signUp.json().value("identities").toArray().isEmpty());
    EXPECT_EQ(signIn("cat@example.com", "secret-3").errorCode(), "email_not_confirmed");

    const auto mail = emulator.lastEmailTo("cat@example.com", "signup");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->code.size(), 6);
    // Returns the redirect target as a URL, with the code in the query on success. On failure the
    // error is in the fragment, as the second opening shows.
    const QUrl callback = emulator.followLink(mail->link);
    EXPECT_EQ(callback.scheme(), "daloro");
    EXPECT_EQ(callback.host(), "auth-callback");
    const QString code = QUrlQuery(callback).queryItemValue("code");
    ASSERT_FALSE(code.isEmpty()) << callback.toString().toStdString();
    // The link confirmed the address; opening it again does not.
    EXPECT_TRUE(emulator.followLink(mail->link).fragment().contains("error_code=otp_expired"));

    // RFC 7636 asks for at least 43 characters, and A is an allowed one, so this verifier is well
    // formed and fails because it does not match the challenge.
    const QString wrongVerifier(43, QLatin1Char('A'));
    const Reply wrong =
        send("POST", "token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", wrongVerifier}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.errorCode(), "bad_code_verifier");

    // The same code still works after the wrong verifier, so a failed attempt does not use it up.
    // The success here does: repeating the identical request gives 404.
    const Reply exchanged =
        send("POST", "token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", kRfcVerifier}});
    ASSERT_EQ(exchanged.status, 200) << exchanged.body.constData();
    EXPECT_EQ(exchanged.json().value("user").toObject().value("email").toString(), "cat@example.com");
    EXPECT_EQ(
        send("POST", "token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", kRfcVerifier}}).status,
        404);
    EXPECT_EQ(signIn("cat@example.com", "secret-3").status, 200);
}

// Confirms an account by typing the mailed code, then signs up the same address again and expects
// a reply that differs from a first sign-up in its empty identities array.
TEST_F(AuthEmulatorTest, SignUpIsConfirmedByCodeAndAnExistingAccountIsNotRevealed)
{
    const QJsonObject challenge{{"code_challenge", kRfcChallenge}, {"code_challenge_method", "s256"}};
    // Copies the shared challenge fields first, so each body is independent and differs in the
    // address alone.
    auto signUpBody = [&](const char *email) {
        QJsonObject body = challenge;
        body.insert("email", email);
        body.insert("password", "secret-4");
        return body;
    };
    ASSERT_EQ(send("POST", "signup?redirect_to=daloro://auth-callback", signUpBody("dan@example.com")).status,
              200);
    const auto mail = emulator.lastEmailTo("dan@example.com");
    ASSERT_TRUE(mail);

    // Changes the first digit so that the code is sure to differ: 012345 becomes 112345 and 712345
    // becomes 012345. The copy leaves mail->code intact for the valid attempt, which must still
    // work after the failed one.
    QString wrongCode = mail->code;
    wrongCode[0] = wrongCode[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(send("POST", "verify", {{"type", "email"}, {"email", "dan@example.com"}, {"token", wrongCode}})
                  .errorCode(),
              "otp_expired");
    const Reply verified =
        send("POST", "verify", {{"type", "email"}, {"email", "dan@example.com"}, {"token", mail->code}});
    ASSERT_EQ(verified.status, 200) << verified.body.constData();
    EXPECT_TRUE(verifyJwt(verified.json().value("access_token").toString().toLatin1(), emulator.jwtSecret(),
                          QDateTime::currentSecsSinceEpoch()));

    // Counted before the repeated sign-up, so an equal count afterwards shows that no mail went
    // out for the existing account.
    const auto sentBefore = emulator.outbox().size();
    const Reply again =
        send("POST", "signup?redirect_to=daloro://auth-callback", signUpBody("dan@example.com"));
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.json().value("identities").toArray().isEmpty());
    EXPECT_EQ(emulator.outbox().size(), sentBefore);

    emulator.setEmailRateLimited(true);
    const Reply limited =
        send("POST", "signup?redirect_to=daloro://auth-callback", signUpBody("eve@example.com"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.errorCode(), "over_email_send_rate_limit");
    // An account that had been created would answer email_not_confirmed; invalid_credentials shows
    // that the rate-limited sign-up left none behind.
    EXPECT_EQ(signIn("eve@example.com", "secret-4").errorCode(), "invalid_credentials");
}

// Requests the change once, confirms the new address by code and the old one by link, and checks
// between the steps which address counts.
TEST_F(AuthEmulatorTest, EmailChangeCompletesOnlyAfterBothAddressesConfirm)
{
    emulator.addUser("old@example.com", "secret-5");
    const QJsonObject session = signIn("old@example.com", "secret-5").json();
    const QString bearer = session.value("access_token").toString();

    const Reply requested = send(
        "PUT", "user?redirect_to=daloro://auth-callback",
        {{"email", "New@Example.com"}, {"code_challenge", kRfcChallenge}, {"code_challenge_method", "s256"}},
        withBearer(bearer));
    ASSERT_EQ(requested.status, 200) << requested.body.constData();
    // The user in the reply keeps the old address until both confirmations are in.
    EXPECT_EQ(requested.json().value("email").toString(), "old@example.com");
    const auto toOld = emulator.lastEmailTo("old@example.com", "email_change_current");
    const auto toNew = emulator.lastEmailTo("new@example.com", "email_change_new");
    ASSERT_TRUE(toOld && toNew);

    // Each code belongs to its own address.
    if (toOld->code != toNew->code) {
        // Left out when both codes happen to be equal, because the old address's code would then
        // be right for the new one. The refusal must not spend the new address's code, which is
        // used next.
        EXPECT_EQ(send("POST", "verify",
                       {{"type", "email_change"}, {"email", "new@example.com"}, {"token", toOld->code}})
                      .status,
                  403);
    }
    // The first of the two confirmations succeeds but yields a message in place of a session, and
    // the new address cannot sign in yet.
    const Reply half = send("POST", "verify",
                            {{"type", "email_change"}, {"email", "new@example.com"}, {"token", toNew->code}});
    ASSERT_EQ(half.status, 200);
    EXPECT_FALSE(half.json().contains("access_token"));
    EXPECT_FALSE(half.json().value("msg").toString().isEmpty());
    EXPECT_EQ(signIn("new@example.com", "secret-5").status, 400);

    // As the second confirmation this completes the change, so the callback carries a code. That
    // code is bound to the challenge sent with the PUT request.
    const QUrl callback = emulator.followLink(toOld->link);
    const QString code = QUrlQuery(callback).queryItemValue("code");
    ASSERT_FALSE(code.isEmpty()) << callback.toString().toStdString();
    const Reply exchanged =
        send("POST", "token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", kRfcVerifier}});
    ASSERT_EQ(exchanged.status, 200);
    EXPECT_EQ(exchanged.json().value("user").toObject().value("email").toString(), "new@example.com");
    // The session from before the change learns the new address at its next renewal.
    EXPECT_EQ(
        refresh(session.value("refresh_token").toString()).json().value("user").toObject().value("email"),
        "new@example.com");
    EXPECT_EQ(signIn("new@example.com", "secret-5").status, 200);
}

// Hands the emulator an authorize URL and a made-up identity and gets the app's callback back,
// with no real provider involved.
TEST_F(AuthEmulatorTest, GoogleSignInReturnsACodeForTheAuthorizeChallenge)
{
    QUrl authorize = emulator.baseUrl().resolved(QUrl("auth/v1/authorize"));
    QUrlQuery query;
    query.addQueryItem("provider", "google");
    query.addQueryItem("redirect_to", "daloro://auth-callback");
    query.addQueryItem("code_challenge", kRfcChallenge);
    query.addQueryItem("code_challenge_method", "s256");
    authorize.setQuery(query);

    const QUrl callback = emulator.completeExternalSignIn(authorize, "Gil@Example.com", "Gil Ray");
    // The query holds a code the test cannot predict, so it is stripped before the comparison.
    EXPECT_EQ(callback.toString(QUrl::RemoveQuery), "daloro://auth-callback");
    const Reply exchanged =
        send("POST", "token?grant_type=pkce",
             {{"auth_code", QUrlQuery(callback).queryItemValue("code")}, {"code_verifier", kRfcVerifier}});
    ASSERT_EQ(exchanged.status, 200) << exchanged.body.constData();
    const QJsonObject user = exchanged.json().value("user").toObject();
    EXPECT_EQ(user.value("email").toString(), "gil@example.com");
    EXPECT_EQ(user.value("user_metadata").toObject().value("full_name").toString(), "Gil Ray");

    // addQueryItem appends and does not replace, so without the removal both providers would be in
    // the query.
    query.removeAllQueryItems("provider");
    query.addQueryItem("provider", "github");
    authorize.setQuery(query);
    // A provider the emulator does not accept shows as an empty URL, not as a callback with an
    // error.
    EXPECT_TRUE(emulator.completeExternalSignIn(authorize, "gil@example.com").isEmpty());
}

// Covers the controls other tests can use to simulate trouble: one injected failure, a server that
// accepts requests without answering, and the request log.
TEST_F(AuthEmulatorTest, RecordsRequestsAndCanStaySilentOrFailOnDemand)
{
    emulator.addUser("ann@example.com", "secret-1");
    // Applies to a single matching request: the first sign-in gets 503, the identical second one
    // 200.
    emulator.failNext("/token", 503, R"({"msg":"down"})");
    EXPECT_EQ(signIn("ann@example.com", "secret-1").status, 503);
    EXPECT_EQ(signIn("ann@example.com", "secret-1").status, 200);

    // Both sign-ins are in the log, so a request answered by an injected failure is recorded like
    // any other.
    const auto recorded = emulator.requests();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].method, "POST");
    // The query is kept apart from the path and is checked on its own in the next line.
    EXPECT_EQ(recorded[0].path, "/auth/v1/token");
    EXPECT_EQ(recorded[0].query.queryItemValue("grant_type"), "password");
    EXPECT_EQ(recorded[0].headers.value("apikey"), emulator.publishableKey().toUtf8());
    EXPECT_EQ(recorded[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(recorded[0].body).object().value("email").toString(),
              "ann@example.com");

    emulator.clearRequests();
    emulator.setSilent(true);
    // No answer comes, so the 300 ms timeout aborts the transfer and Qt reports a cancelled
    // operation. It has to run out before the wait in send does. The request is still recorded.
    const Reply silent = send("POST", "token?grant_type=password",
                              {{"email", "ann@example.com"}, {"password", "secret-1"}}, withTimeout(300));
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.error, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(emulator.requests().size(), 1);

    emulator.setSilent(false);
    EXPECT_EQ(signIn("ann@example.com", "secret-1").status, 200);
}

// Uses a raw socket because QNetworkAccessManager gives no control over how a request is split
// into writes.
TEST_F(AuthEmulatorTest, ReadsRequestsThatArriveInPiecesAndAnswersEachInTurn)
{
    emulator.addUser("ann@example.com", "secret-1");
    QSslSocket socket;
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(emulator.certificate());
    socket.setSslConfiguration(ssl);
    socket.connectToHostEncrypted("127.0.0.1", emulator.baseUrl().port());
    ASSERT_TRUE(daloro::test::waitUntil([&] { return socket.isEncrypted(); }));

    const QByteArray body = R"({"email":"ann@example.com","password":"secret-1"})";
    // Content-Length is what marks the end of the first request, since a second one follows on the
    // same connection.
    const QByteArray head =
        "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
        emulator.publishableKey().toUtf8() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n";
    const QByteArray request = head + body;
    // Byte by byte through the header, then the body in two halves, then a second request at once.
    QByteArray received;
    // Waiting for the write buffer to drain after each byte keeps the bytes from being gathered
    // into one larger write.
    for (const char byte : head) {
        socket.write(&byte, 1);
        ASSERT_TRUE(daloro::test::waitUntil([&] { return socket.bytesToWrite() == 0; }));
    }
    // The first 10 bytes end right after the opening quote of the address, so the emulator holds a
    // complete header and an incomplete body.
    socket.write(body.first(10));
    ASSERT_TRUE(daloro::test::waitUntil([&] { return socket.bytesToWrite() == 0; }));
    // The rest of the first body and the whole second request go out in one write. Whatever lies
    // beyond Content-Length has to be kept as the start of the next request.
    socket.write(body.sliced(10) + request);
    // readAll drains the socket, so the pieces are collected across calls. Status line and body
    // can arrive apart; counting a string from each makes the wait last until both replies have
    // their bodies.
    ASSERT_TRUE(daloro::test::waitUntil([&] {
        received += socket.readAll();
        return received.count("HTTP/1.1 200 OK") == 2 && received.count("refresh_token") == 2;
    })) << received.constData();
    EXPECT_EQ(emulator.requests().size(), 2);
    // An exact match shows that the two parts were joined and that nothing of the second request
    // slipped into the first body.
    EXPECT_EQ(emulator.requests().constFirst().body, body);
}

// Takes one good token apart and rebuilds it in broken forms, each of which verifyJwt must refuse.
TEST(EmulatorJwtTest, AcceptsOnlyIntactUnexpiredHs256Tokens)
{
    const QByteArray secret = "test-secret";
    const QByteArray token = signJwt({{"sub", "abc"}, {"exp", 1000}}, secret);
    // With exp at 1000 the token is valid at 999; the "expired" row below checks the same token at
    // 1000.
    const auto claims = verifyJwt(token, secret, 999);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->value("sub").toString(), "abc");
    // A token without exp does not expire: it is accepted even at 1073741824.
    EXPECT_TRUE(verifyJwt(signJwt({{"sub", "no-expiry"}}, secret), secret, 1 << 30));

    const auto parts = token.split('.');
    ASSERT_EQ(parts.size(), 3);
    // Encodes like a JWT segment, base64url without padding, so the altered tokens are refused for
    // their content and not for their encoding.
    const auto encode = [](const QByteArray &json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    struct Case
    {
        const char *name;
        QByteArray token;
        qint64 now;
    };
    // Apart from the first row, now is 0, which keeps a numeric exp from being the reason for a
    // refusal. The swapped payload keeps the old signature, the unsigned token keeps its final dot
    // and so still has three parts, and the token with a textual exp is correctly signed.
    const Case refused[] = {
        {"expired", token, 1000},
        {"wrong secret", signJwt({{"sub", "abc"}}, "other-secret"), 0},
        {"payload swapped", parts[0] + '.' + encode(R"({"sub":"admin","exp":1000})") + '.' + parts[2], 0},
        {"unsigned", encode(R"({"alg":"none","typ":"JWT"})") + '.' + parts[1] + '.', 0},
        {"two pieces", parts[0] + '.' + parts[1], 0},
        {"four pieces", token + '.' + parts[2], 0},
        {"signature not base64url", parts[0] + '.' + parts[1] + ".!!!", 0},
        {"exp not a number", signJwt({{"exp", "later"}}, secret), 0},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verifyJwt(c.token, secret, c.now));
    }
}

} // namespace

TEST(EmulatorProgramTest, AcceptsTheKeyOfABuildPointedAtIt)
{
    // A build left on its local defaults talks to the emulator program that scripts/run starts; a
    // key that differs would have every request refused.
    const auto config = daloro::AppConfig::load(daloro::AppConfig::buildValues());
    // Fatal because config is dereferenced right after it.
    ASSERT_TRUE(config.ok());
    // With another host the configured key belongs to that service and need not match, so the test
    // is skipped instead of failed.
    if (config->supabaseUrl().host() != QLatin1String("127.0.0.1"))
        GTEST_SKIP() << "this build is configured for another auth service";
    EXPECT_EQ(config->supabasePublishableKey(), QString::fromLatin1(daloro::emu::kDefaultPublishableKey));
}
