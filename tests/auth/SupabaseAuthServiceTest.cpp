// The sign-in client against the local auth service: how requests are sent and how every answer
// (or its absence) becomes a result.
#include "AuthTestSupport.h"

#include "common/HttpServer.h"
#include "core/OutsideText.h"
#include "net/HttpResponseReader.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <functional>
#include <future>
#include <thread>

using namespace daloro;
using namespace daloro::test;

namespace {

class SupabaseAuthService : public AuthServiceTest
{
protected:
    // An address on this machine where nothing listens.
    QUrl deadAddress()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    }

    // Signs in against a service whose token reply is `endless` (a reply without end, counted in
    // the tally it is given), over TLS from the local auth service and over plain HTTP from a server
    // of its own: the sign-in fails as unreadable, and the service sees the connection closed having
    // written at most `bound` and what the system buffers between the two ends.
    void signInAgainstEndlessReplies(
        const std::function<emu::Behaviour(std::shared_ptr<emu::EndlessBody>)> &endless, qint64 bound)
    {
        auto overTls = std::make_shared<emu::EndlessBody>();
        emulator.addUser(kAnn, kPassword);
        emulator.script(QStringLiteral("/token"), endless(overTls));
        auto plain = std::make_shared<emu::EndlessBody>();
        emu::HttpServer plainServer([&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
            respond(endless(plain).response());
        });
        ASSERT_TRUE(plainServer.listen(0));
        const auto plainClient =
            makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(plainServer.port())));

        const struct
        {
            const char *name;
            SupabaseAuth *client;
            std::shared_ptr<emu::EndlessBody> written;
        } cases[] = {{"TLS", auth.get(), overTls}, {"plain", plainClient.get(), plain}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // A time-out that no loaded machine reaches before the bound, and that still ends the
            // sign-in (as no connection) within await's wait where nothing bounds the reply.
            c.client->setTimeouts(10s, 10s);
            EXPECT_EQ(await(c.client->signIn(kAnn, kPassword)).error(), SupabaseAuth::unreadableReply());
            EXPECT_TRUE(waitUntil([&] { return c.written->closed.load(); }, 5s))
                << c.written->written.load() << " bytes written and the connection still open";
            EXPECT_LE(c.written->written.load(), bound + 16 * 1024 * 1024);
        }
    }
};

const QString kCantReach = QStringLiteral("Can't reach the sign-in service. Check your internet connection.");
const QString kNotAnswering =
    QStringLiteral("The sign-in service isn't answering right now. Try again in a moment.");

} // namespace

TEST_F(SupabaseAuthService, RefusalsBecomeOneErrorEach)
{
    struct Case
    {
        int status;
        const char *body;
        AuthError expected;
    };
    const Case cases[] = {
        {400, R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
         AuthError::server(QStringLiteral("Wrong email or password."))},
        {400, R"({"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
         AuthError::emailNotConfirmed()},
        {500, R"({"error_code":"email_not_confirmed"})", AuthError::emailNotConfirmed()},
        {429, R"({"error_code":"over_email_send_rate_limit","msg":"Email rate limit exceeded"})",
         AuthError::unavailable(
             QStringLiteral("Too many emails were sent. Wait a few minutes and try again."))},
        {429, R"({"msg":"Too many requests"})", AuthError::unavailable(kNotAnswering)},
        {500, R"({"msg":"Database error"})", AuthError::unavailable(kNotAnswering)},
        {502, "<html>Bad gateway</html>", AuthError::unavailable(kNotAnswering)},
        {503, R"({"error_code":"invalid_credentials"})", AuthError::unavailable(kNotAnswering)},
        {422, R"({"msg":"","message":"Password should be at least 6 characters."})",
         AuthError::server(QStringLiteral("Password should be at least 6 characters."))},
        {400, R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})",
         AuthError::server(QStringLiteral("Refresh Token Not Found"))},
        {400, R"({"error_code":"validation_failed","msg":"Unable to validate email address"})",
         AuthError::server(QStringLiteral("Unable to validate email address"))},
        {401, "not json at all", AuthError::server(QStringLiteral("Sign-in failed. Try again."))},
        {403, R"({"msg":42,"error":"forbidden"})", AuthError::server(QStringLiteral("forbidden"))},
        {302, R"({"msg":"Moved"})", AuthError::server(QStringLiteral("Moved"))},
        {422, R"({"error_code":"user_already_exists","msg":"User already registered"})",
         AuthError::server(QStringLiteral("There's already an account with this email. Sign in instead."))},
        {422, R"({"error_code":"email_exists"})",
         AuthError::server(QStringLiteral("Another account already uses this email."))},
        {422, R"({"error_code":"same_password"})",
         AuthError::server(QStringLiteral("That's already your password. Choose a different one."))},
        {401, R"({"error_code":"reauthentication_needed"})",
         AuthError::server(
             QStringLiteral("For your security, sign out and sign in again, then change your password."))},
        {403, R"({"error_code":"otp_expired","msg":"Token has expired or is invalid"})",
         AuthError::server(QStringLiteral("That code is wrong or has expired."))},
    };
    for (const Case &c : cases) {
        emulator.failNext(QStringLiteral("/token"), c.status, c.body);
        const auto result = await(auth->signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw")));
        ASSERT_FALSE(result.ok()) << c.status << " " << c.body;
        EXPECT_EQ(result.error(), c.expected)
            << c.status << " " << c.body << " gave " << result.error().message().toStdString();
    }
    // The user-facing sentence of the two kinds without a payload.
    EXPECT_EQ(AuthError::emailNotConfirmed().message(), QStringLiteral("Confirm your email address first."));
    EXPECT_FALSE(AuthError::server(QStringLiteral("x")).isTransient());
}

TEST_F(SupabaseAuthService, A2xxReplyIsNeverARefusal)
{
    emulator.failNext(QStringLiteral("/token"), 200, R"({"msg":"not a token reply"})");
    const auto signIn = await(auth->signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw")));
    ASSERT_FALSE(signIn.ok());
    EXPECT_EQ(signIn.error().kind(), AuthError::Kind::unexpected);

    // Operations whose reply is ignored succeed on any 2xx body.
    emulator.failNext(QStringLiteral("/recover"), 204, "whatever");
    EXPECT_TRUE(
        await(auth->sendPasswordReset(QStringLiteral("ann@example.com"), SupabaseAuth::makeCodeVerifier()))
            .ok());
}

TEST_F(SupabaseAuthService, UnreachableUntrustedOrSilentServiceIsUnavailable)
{
    const auto down = makeClient(deadAddress());
    EXPECT_EQ(await(down->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))).error(),
              AuthError::unavailable(kCantReach));
    // Sign-out never fails, even with nothing to talk to.
    AuthSession session;
    session.accessToken = QStringLiteral("token");
    await(down->signOut(session));

    // A certificate nobody vouched for is not talked to.
    auto untrusting = std::make_unique<SupabaseAuth>(
        AppConfig(QUrl(QStringLiteral("http://127.0.0.1:9/")), emulator.baseUrl(), emulator.publishableKey()),
        std::make_shared<SystemClock>());
    EXPECT_EQ(await(untrusting->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))).error(),
              AuthError::unavailable(kCantReach));
    EXPECT_EQ(requestCount(QStringLiteral("/token")), 0);

    // No answer within the time-out reads like no connection.
    emulator.setSilent(true);
    EXPECT_EQ(await(auth->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))).error(),
              AuthError::unavailable(kCantReach));
    EXPECT_EQ(requestCount(QStringLiteral("/token")), 1);
}

TEST_F(SupabaseAuthService, AReplyCutOffMidBodyIsNoAnswer)
{
    // The status arrived, the rest of the body never did: whatever the status says, the request
    // failed on the way, and a half-read body must not pass for a refusal or for a success.
    const QByteArray token = R"({"access_token":"a","refresh_token":"r","expires_in":3600})";
    const QByteArray refusal = R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})";
    const QByteArray identities = R"({"id":"x","identities":[],"padding":"................"})";
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const QString mail = QStringLiteral("ann@example.com");
    // Every case ends in the time-out, and every expected outcome is the same failure, so a short
    // one cannot make a case pass or fail by chance.
    auth->setTimeouts(500ms, 500ms);

    emulator.stallNextMidBody(QStringLiteral("/token"), 200, token);
    EXPECT_EQ(await(auth->signIn(mail, QStringLiteral("pw"))).error(), AuthError::unavailable(kCantReach));
    emulator.stallNextMidBody(QStringLiteral("/token"), 400, refusal);
    EXPECT_EQ(await(auth->signIn(mail, QStringLiteral("pw"))).error(), AuthError::unavailable(kCantReach));
    emulator.stallNextMidBody(QStringLiteral("/signup"), 200, identities);
    EXPECT_EQ(await(auth->signUp(mail, QStringLiteral("secret-1"), verifier)).error(),
              AuthError::unavailable(kCantReach));
    emulator.stallNextMidBody(QStringLiteral("/recover"), 200, R"({"sent":"a long enough reply body"})");
    EXPECT_EQ(await(auth->sendPasswordReset(mail, verifier)).error(), AuthError::unavailable(kCantReach));
}

// Replies the client must not take whole: beyond the size bound, trickled past the bound on one
// attempt, or with tokens too long to keep.
TEST_F(SupabaseAuthService, OversizedTrickledOrAbsurdRepliesAreNoAnswer)
{
    const QByteArray token = R"({"access_token":"a","refresh_token":"r","expires_in":3600})";
    const QByteArray longToken(SupabaseAuth::kMaxTokenLength + 1, 'a');
    const QByteArray unreadable[] = {
        token + QByteArray(SupabaseAuth::kMaxReplyBytes, ' '),
        R"({"access_token":")" + longToken + R"(","refresh_token":"r","expires_in":3600})",
        R"({"access_token":"a","refresh_token":")" + longToken + R"(","expires_in":3600})",
    };
    for (const QByteArray &body : unreadable) {
        emulator.failNext(QStringLiteral("/token"), 200, body);
        const auto result = await(auth->signIn(kAnn, kPassword));
        ASSERT_FALSE(result.ok()) << body.left(40).toStdString();
        EXPECT_EQ(result.error(), SupabaseAuth::unreadableReply()) << body.left(40).toStdString();
    }
    // Within the bounds, the same reply is a session.
    emulator.failNext(QStringLiteral("/token"), 200, token);
    EXPECT_TRUE(await(auth->signIn(kAnn, kPassword)).ok());

    // A byte every 100 ms never trips a 400 ms inactivity time-out; the whole reply would take
    // 6 s, four times the time-out ends it first. (A stall on a loaded machine ends it too, the
    // same way.)
    auth->setTimeouts(400ms, 400ms);
    emulator.trickleNext(QStringLiteral("/token"), 200, token, 100ms);
    EXPECT_EQ(await(auth->signIn(kAnn, kPassword)).error(), AuthError::unavailable(kCantReach));
}

// A reply whose body never ends: the sign-in fails as unreadable, and the connection it came on is
// closed when it fails, so that nothing goes on reading it (the service sees the close, and wrote
// only about the bound). Over TLS, as the program speaks to the service, and over plain HTTP, where
// nothing slows the service down.
TEST_F(SupabaseAuthService, AnEndlessReplyFailsAndItsConnectionIsClosed)
{
    signInAgainstEndlessReplies(
        [](std::shared_ptr<emu::EndlessBody> written) {
            return emu::Behaviour::endless(200, R"({"access_token":")", std::move(written));
        },
        SupabaseAuth::kMaxReplyBytes);
}

// A reply whose header lines never end (the blank line that ends them never comes): the sign-in
// fails as unreadable within moments, not at its time-out (which would read as no connection), and
// the connection is closed. Over TLS and over plain HTTP.
TEST_F(SupabaseAuthService, AReplyWhoseHeadNeverEndsFailsAndItsConnectionIsClosed)
{
    signInAgainstEndlessReplies(&emu::Behaviour::endlessHead, HttpResponseReader::kMaxHeadBytes);
}

// A request that fails by its time limit (a short head, then a body that stalls) closes its
// connection: the service sees it go, as soon as the sign-in has failed.
TEST_F(SupabaseAuthService, ASignInThatRunsOutOfTimeClosesItsConnection)
{
    auth->setTimeouts(500ms, 500ms);
    emulator.stallNextMidBody(QStringLiteral("/token"), 200,
                              R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
    EXPECT_EQ(await(auth->signIn(kAnn, kPassword)).error(), AuthError::unavailable(kCantReach));
    EXPECT_TRUE(waitUntil([&] { return emulator.openConnections() == 0; }, 5s))
        << emulator.openConnections() << " connections still open";
}

// A refusal's text reaches the form and the log as one plain line of bounded length.
TEST_F(SupabaseAuthService, RefusalTextsAreOnePlainBoundedLine)
{
    const QString forged =
        QStringLiteral("Bad\nauth /token returned 200: fine\u202E\tline ") + QString(5000, u'x');
    emulator.failNext(QStringLiteral("/token"), 400,
                      QJsonDocument(QJsonObject{{QStringLiteral("msg"), forged}}).toJson());
    test::LogCapture log;
    const auto result = await(auth->signIn(kAnn, kPassword));
    ASSERT_FALSE(result.ok());
    const QString shown = result.error().message();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Bad auth /token returned 200: fine line xxx")))
        << shown.toStdString();
    EXPECT_EQ(shown.size(), kMaxOutsideTextLength);
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(u'\n') || line.contains(QChar(0x202E))) << line.toStdString();
        EXPECT_LT(line.size(), 2 * kMaxOutsideTextLength);
    }
}

// A build without a publishable key still sends the header, empty: the service then answers with
// its own refusal instead of a request that looks malformed.
TEST_F(SupabaseAuthService, AnEmptyPublishableKeyIsSentAsAnEmptyHeader)
{
    SupabaseAuth keyless(
        AppConfig(QUrl(QStringLiteral("http://127.0.0.1:9/")), emulator.baseUrl(), QString()),
        std::make_shared<SystemClock>());
    keyless.addTrustedCertificates({emulator.certificate()});
    keyless.setTimeouts(kTestTimeout, kTestTimeout);
    (void)await(keyless.signIn(kAnn, kPassword));
    const auto requests = emulator.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].hasHeader("apikey"));
    EXPECT_EQ(requests[0].header("apikey"), QByteArray());
}

// The program reads its extra authorities on another thread while it starts: a sign-in asked
// before they are read waits for them and trusts the service they name, which is refused without
// them.
TEST_F(SupabaseAuthService, ASignInAskedBeforeThePendingAuthoritiesAreReadWaitsForThem)
{
    emulator.addUser(kAnn, kPassword);
    const AppConfig config(QUrl(QStringLiteral("http://127.0.0.1:9/")), emulator.baseUrl(),
                           emulator.publishableKey());
    SupabaseAuth untrusted(config, std::make_shared<SystemClock>());
    untrusted.setTimeouts(kTestTimeout, kTestTimeout);
    EXPECT_FALSE(await(untrusted.signIn(kAnn, kPassword)).ok());

    std::promise<QList<QSslCertificate>> reading;
    SupabaseAuth pending(config, std::make_shared<SystemClock>());
    pending.addTrustedCertificates(reading.get_future().share());
    pending.setTimeouts(kTestTimeout, kTestTimeout);
    std::thread reader(
        [&reading, certificate = emulator.certificate()] { reading.set_value({certificate}); });
    const auto session = await(pending.signIn(kAnn, kPassword));
    reader.join();
    EXPECT_TRUE(session.ok()) << session.error().message().toStdString();
    // Read once: later requests use them without waiting again.
    EXPECT_TRUE(await(pending.signIn(kAnn, kPassword)).ok());
}

// A body that carried a password is overwritten with zeros once its reply is in, wherever the
// program holds it; the service got it whole. (What Qt copied on the way out is beyond reach.)
TEST_F(SupabaseAuthService, ABodyThatCarriedAPasswordIsOverwrittenOnceAnswered)
{
    emulator.addUser(kAnn, kPassword);
    const auto session = await(auth->signIn(kAnn, kPassword));
    ASSERT_TRUE(session.ok()) << session.error().message().toStdString();
    const QString newPassword = QStringLiteral("n3w-pass-phrase");
    const struct
    {
        const char *name;
        std::function<void()> send;
        QString password;
    } cases[] = {
        {"sign-in", [&] { EXPECT_TRUE(await(auth->signIn(kAnn, kPassword)).ok()); }, kPassword},
        {"sign-up",
         [&] {
             EXPECT_TRUE(await(auth->signUp(QStringLiteral("bo@example.com"), QStringLiteral("b0-secret"),
                                            SupabaseAuth::makeCodeVerifier()))
                             .ok());
         },
         QStringLiteral("b0-secret")},
        {"password change",
         [&] { EXPECT_TRUE(await(auth->updatePassword(newPassword, session.value())).ok()); }, newPassword},
    };
    auto *network = auth->findChild<QNetworkAccessManager *>();
    ASSERT_NE(network, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The manager reports a finished reply before anyone else hears of it: its body is shared
        // here while it still holds what was sent.
        QList<QByteArray> bodies;
        const QMetaObject::Connection watching =
            QObject::connect(network, &QNetworkAccessManager::finished, network, [&](QNetworkReply *reply) {
                for (const QBuffer *body : reply->findChildren<QBuffer *>())
                    bodies.append(body->data());
            });
        emulator.clearRequests();
        c.send();
        QObject::disconnect(watching);

        ASSERT_EQ(emulator.requests().size(), 1);
        EXPECT_EQ(emulator.requests().first().json().value(QStringLiteral("password")).toString(),
                  c.password);
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(bodies.first().size(), emulator.requests().first().body.size());
        EXPECT_EQ(bodies.first().count('\0'), bodies.first().size()) << bodies.first().toStdString();
    }
}

TEST_F(SupabaseAuthService, RequestsCarryTheKeyTheBearerAndExactlyTheirBody)
{
    emulator.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    const auto session = await(auth->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-1")));
    ASSERT_TRUE(session.ok()) << session.error().message().toStdString();
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    ASSERT_TRUE(await(auth->changeEmail(QStringLiteral("new@example.com"), verifier, session.value())).ok());
    await(auth->signOut(session.value()));

    const auto requests = emulator.requests();
    ASSERT_EQ(requests.size(), 3);
    const auto bodyOf = [](const emu::RecordedRequest &r) {
        return QJsonDocument::fromJson(r.body).object();
    };

    const auto &signIn = requests[0];
    EXPECT_EQ(signIn.method, "POST");
    EXPECT_EQ(signIn.path, QStringLiteral("/auth/v1/token"));
    EXPECT_EQ(signIn.query.toString(), QStringLiteral("grant_type=password"));
    EXPECT_EQ(signIn.headers.value("apikey"), emulator.publishableKey().toUtf8());
    EXPECT_EQ(signIn.headers.value("content-type"), "application/json");
    EXPECT_FALSE(signIn.headers.contains("authorization"));
    EXPECT_EQ(bodyOf(signIn), (QJsonObject{{"email", "ann@example.com"}, {"password", "secret-1"}}));

    const auto &change = requests[1];
    EXPECT_EQ(change.method, "PUT");
    EXPECT_EQ(change.path, QStringLiteral("/auth/v1/user"));
    EXPECT_EQ(change.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
              QStringLiteral("daloro://auth-callback"));
    EXPECT_EQ(change.headers.value("authorization"), "Bearer " + session->accessToken.toUtf8());
    EXPECT_EQ(bodyOf(change), (QJsonObject{{"email", "new@example.com"},
                                           {"code_challenge", SupabaseAuth::codeChallenge(verifier)},
                                           {"code_challenge_method", "s256"}}));

    const auto &logout = requests[2];
    EXPECT_EQ(logout.method, "POST");
    EXPECT_EQ(logout.path, QStringLiteral("/auth/v1/logout"));
    EXPECT_EQ(logout.headers.value("authorization"), "Bearer " + session->accessToken.toUtf8());
    EXPECT_EQ(logout.headers.value("apikey"), emulator.publishableKey().toUtf8());
    EXPECT_FALSE(logout.headers.contains("content-type"));
    EXPECT_TRUE(logout.body.isEmpty());
}

TEST_F(SupabaseAuthService, SignUpOutcomeFromTheReply)
{
    const std::pair<const char *, SignUpResult::Kind> cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", SignUpResult::Kind::signedIn},
        {R"({"id":"x","identities":[]})", SignUpResult::Kind::existingAccount},
        {R"({"id":"x","identities":[{"provider":"email"}]})", SignUpResult::Kind::confirmationSent},
        {R"({"user":{"identities":[]}})", SignUpResult::Kind::existingAccount},
        {R"({"user":{"identities":[{}]}})", SignUpResult::Kind::confirmationSent},
        // A null list reads as no list: the one under "user" decides.
        {R"({"identities":null,"user":{"identities":[]}})", SignUpResult::Kind::existingAccount},
        {R"({"id":"x"})", SignUpResult::Kind::confirmationSent},
        {R"({"identities":"none"})", SignUpResult::Kind::confirmationSent},
        {"not json", SignUpResult::Kind::confirmationSent},
    };
    for (const auto &[body, kind] : cases) {
        emulator.failNext(QStringLiteral("/signup"), 200, body);
        const auto result = await(auth->signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"),
                                               SupabaseAuth::makeCodeVerifier()));
        ASSERT_TRUE(result.ok()) << body;
        EXPECT_EQ(result->kind, kind) << body;
        EXPECT_EQ(result->session.has_value(), kind == SignUpResult::Kind::signedIn) << body;
    }
}

TEST_F(SupabaseAuthService, RefreshKeepsWhatTheReplyLeavesOut)
{
    AuthSession old;
    old.accessToken = QStringLiteral("old-access");
    old.refreshToken = QStringLiteral("old-refresh");
    old.expiresAt = QDateTime::currentDateTimeUtc();
    old.email = QStringLiteral("ann@example.com");
    old.name = QStringLiteral("Ann");

    emulator.failNext(QStringLiteral("/token"), 200,
                      R"({"access_token":"a2","refresh_token":"r2","expires_in":3600})");
    const auto bare = await(auth->refresh(old));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->accessToken, QStringLiteral("a2"));
    EXPECT_EQ(bare->refreshToken, QStringLiteral("r2"));
    EXPECT_EQ(bare->email, old.email);
    EXPECT_EQ(bare->name, old.name);
    EXPECT_EQ(emulator.requests().last().query.toString(), QStringLiteral("grant_type=refresh_token"));
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object(),
              (QJsonObject{{"refresh_token", "old-refresh"}}));

    emulator.failNext(QStringLiteral("/token"), 200,
                      R"({"access_token":"a3","refresh_token":"r3","expires_in":3600,
                          "user":{"email":"new@example.com","user_metadata":{"name":"Annie"}}})");
    const auto full = await(auth->refresh(old));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->email, QStringLiteral("new@example.com"));
    EXPECT_EQ(full->name, QStringLiteral("Annie"));
}

TEST_F(SupabaseAuthService, EmailChangeVerificationWithoutASessionIsHalfAConfirmation)
{
    emulator.failNext(QStringLiteral("/verify"), 200, R"({"msg":"Confirmation link accepted.","code":200})");
    const auto half =
        await(auth->verifyEmailChange(QStringLiteral("new@example.com"), QStringLiteral("123456")));
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half.value(), std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object(),
              (QJsonObject{{"type", "email_change"}, {"email", "new@example.com"}, {"token", "123456"}}));
}
