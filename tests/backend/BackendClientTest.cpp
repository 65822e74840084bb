/*
 * Runs BackendClient calls against a scripted local server and checks what each kind of reply
 * turns into: a value, or a BackendError with its status, code and message. A test queues replies
 * for a path, runs a call to its end, then looks at the result, at the requests the emulator
 * recorded and at the token calls FakeTokens recorded. Queued replies are served in order, so a
 * 401 can be put ahead of a success. The later tests need no server: they check address rules, key
 * and date conversion, error equality and the stored device id.
 */
#include "BackendTestSupport.h"

#include "core/OutsideText.h"
#include "core/SettingsFileFormat.h"

#include "backend/BackendJson.h"
#include "common/SelfSignedCertificate.h"
#include "net/HttpResponseReader.h"
#include "support/TrustedCertificate.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;
using Behaviour = daloro::emu::Behaviour;
using daloro::emu::BackendEmulator;

namespace {

// Listening on port 0 lets the system pick a free port; once the server is closed, a connection to
// that number is refused. Nothing reserves the port afterwards, so it should be used at once.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QByteArray json(const char *text)
{
    return QByteArray(text);
}

// A client of `base` whose time-outs lie far beyond the test's waits: only a bound on what the
// reply sends can end its requests while the test waits, however loaded the machine.
BackendClient patientClient(const QUrl &base, const FakeTokens &tokens)
{
    // All eight limits get the same 60 s, so their order does not matter here. The value has to
    // stay well above the 20 s the callers wait, or a time-out could pass for the failure they
    // look for.
    return BackendClient(base, tokens.provider(), QStringLiteral("DEVICE-1"))
        .withTimeouts({60s, 60s, 60s, 60s, 60s, 60s, 60s, 60s});
}

// ---- the error table ----------------------------------------------------------------------------

struct ErrorCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits only,
    // as GoogleTest requires.
    const char *name;
    // Queues the replies on the emulator; the test runs it before the call.
    std::function<void(emu::BackendEmulator &)> script;
    // The status in the resulting BackendError, which may differ from the one sent: a 204 that
    // cannot be decoded gives 200, and a time-out gives 0.
    qint64 status;
    QString code;
    QString message;
    // Also selects the token calls the test expects: 2 stands for a 401 followed by a second
    // attempt with a renewed token.
    int requestsSent;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

// These texts are spelled out here, so a changed wording in the client makes the tests fail. They
// must stay above kErrorCases, which copies them while the file's globals are initialised in order
// of definition.
const QString kTookTooLong = QStringLiteral("The server took too long to answer.");
const QString kCantReach = QStringLiteral("Can't reach Tovi? Check your internet connection.");
const QString kUnexpected = QStringLiteral("The server sent an unexpected response.");

// A count of 5 queues more failures than the call should use up, so an unwanted retry meets
// another failure and shows in the number of requests. An error body without a message is dropped
// as a whole: PARTIAL is not kept and the code becomes HTTP_500.
const ErrorCase kErrorCases[] = {
    {"ServerErrorBody",
     [](auto &e) { e.script("v1/me", BackendEmulator::error(503, "MAINTENANCE", "Back soon.")); }, 503,
     "MAINTENANCE", "Back soon.", 1},
    {"StatusWithoutBody", [](auto &e) { e.script("v1/me", Behaviour::respond(503, {})); }, 503, "HTTP_503",
     "Something went wrong (HTTP 503).", 1},
    {"ErrorBodyNotJson", [](auto &e) { e.script("v1/me", Behaviour::respond(500, "<html>oops</html>")); },
     500, "HTTP_500", "Something went wrong (HTTP 500).", 1},
    {"ErrorBodyWithoutMessage",
     [](auto &e) { e.script("v1/me", Behaviour::respond(500, json(R"({"error":{"code":"PARTIAL"}})"))); },
     500, "HTTP_500", "Something went wrong (HTTP 500).", 1},
    {"RateLimitedIsNotRetried",
     [](auto &e) { e.script("v1/me", BackendEmulator::error(429, "RATE_LIMITED", "Slow down."), 5); }, 429,
     "RATE_LIMITED", "Slow down.", 1},
    {"ServerFailureIsNotRetried", [](auto &e) { e.script("v1/me", Behaviour::respond(502, {}), 5); }, 502,
     "HTTP_502", "Something went wrong (HTTP 502).", 1},
    {"Unreadable2xx", [](auto &e) { e.script("v1/me", Behaviour::malformed()); }, 200, "BAD_RESPONSE",
     kUnexpected, 1},
    {"NoContentToJsonCall", [](auto &e) { e.script("v1/me", Behaviour::respond(204, {})); }, 200,
     "BAD_RESPONSE", kUnexpected, 1},
    {"NoDataMember", [](auto &e) { e.script("v1/me", Behaviour::respond(200, json(R"({"result":{}})"))); },
     200, "BAD_RESPONSE", kUnexpected, 1},
    {"DataLacksRequiredMember",
     [](auto &e) {
         // Sent with 201 to show that the status of a BAD_RESPONSE error is 200 whichever 2xx came
         // in. The user has an id but no email, and the other required members are absent.
         e.script("v1/me", BackendEmulator::data(QJsonObject{{"user", QJsonObject{{"id", "u"}}}}, 201));
     },
     200, "BAD_RESPONSE", kUnexpected, 1},
    {"TimeOutIsNotRetried", [](auto &e) { e.script("v1/me", Behaviour::silence(), 5); }, 0, "OFFLINE",
     kTookTooLong, 1},
    {"StallHalfwayThroughTheBody",
     [](auto &e) {
         // The bytes that arrive are complete JSON, yet the reply has not ended. The call must
         // report the time-out and not decode what it has, which would give BAD_RESPONSE for the
         // missing members.
         e.script("v1/me", Behaviour::stall(200, json(R"({"data":{"user":{"id":"u","email":"e"}}})")));
     },
     0, "OFFLINE", kTookTooLong, 1},
    // A body beyond the bound is not read, whatever it holds.
    {"ReplyBeyondTheSizeBound",
     [](auto &e) {
         // The error object is readable and trailing spaces are valid JSON, so size is the only
         // reason to fail. The padding alone equals the bound, and the object's own length takes
         // the reply past it. The 503 and its text are therefore lost.
         e.script("v1/me",
                  Behaviour::respond(503, json(R"({"error":{"code":"MAINTENANCE","message":"Back soon."}})") +
                                              QByteArray(BackendClient::kMaxReplyBytes, ' ')));
     },
     200, "BAD_RESPONSE", kUnexpected, 1},
    // A byte every 100 ms never trips the inactivity time-out; the attempt's own bound ends it.
    {"TrickledReply",
     [](auto &e) {
         // The filler alone takes 200 × 100 ms = 20 s to arrive, which keeps the body unfinished
         // when the attempt's bound ends it.
         e.script("v1/me", Behaviour::trickle(503,
                                              json(R"({"error":{"code":"MAINTENANCE","message":")") +
                                                  QByteArray(200, 'x') + "\"}}",
                                              std::chrono::milliseconds(100)));
     },
     0, "OFFLINE", kTookTooLong, 1},
    // The service's text is shown and logged as one plain line of bounded length.
    {"ErrorTextIsOnePlainBoundedLine",
     [](auto &e) {
         // The line feed inside the message becomes a space, and the direction mark and tab
         // together leave one more. "Back soon " is 10 characters, then come kMaxOutsideTextLength
         // - 11 of the x's and one ellipsis, which makes exactly kMaxOutsideTextLength. The code
         // loses its trailing line feed.
         e.script("v1/me",
                  BackendEmulator::error(503, "MAINTENANCE\n",
                                         QStringLiteral("Back\nsoon\u202E\t") + QString(1000, u'x')));
     },
     503, "MAINTENANCE",
     QStringLiteral("Back soon ") + QString(kMaxOutsideTextLength - 11, u'x') + QChar(0x2026), 1},
    // A member with nothing left once cleaned says nothing: the status's own code or text stands in.
    {"ErrorCodeEmpty",
     [](auto &e) {
         // The code and the message fall back separately: an empty code is replaced by HTTP_503
         // while the message beside it is kept. Compare ErrorBodyWithoutMessage, where the member
         // is absent and the code goes too.
         e.script("v1/me", Behaviour::respond(503, json(R"({"error":{"code":"","message":"No t"}})")));
     },
     503, "HTTP_503", "No t", 1},
    {"ErrorTextsOnlyControlsAndBlanks",
     [](auto &e) {
         // Neither text is empty as sent, so the test for emptiness has to follow the cleaning.
         e.script("v1/me",
                  BackendEmulator::error(503, QStringLiteral("\u202E\n "), QStringLiteral("\t\u200F\r")));
     },
     503, "HTTP_503", "Something went wrong (HTTP 503).", 1},
    {"TwoUnauthorizedWithBody", [](auto &e) { e.script("v1/me", BackendEmulator::unauthorized(), 5); }, 401,
     "UNAUTHORIZED", "The access token is not valid.", 2},
    {"TwoUnauthorizedWithoutBody", [](auto &e) { e.script("v1/me", Behaviour::respond(401, {}), 5); }, 401,
     "HTTP_401", "Something went wrong (HTTP 401).", 2},
};

// WithParamInterface adds GetParam() to a fixture that is already a GoogleTest test. Each row runs
// on its own fixture object, so its request and token counts start from nothing.
class ErrorTable : public BackendTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(ErrorTable, FailedCallGivesTheErrorOfTheTable)
{
    const ErrorCase &c = GetParam();
    // The replies must be queued before the call is made, or the emulator would answer with its
    // ordinary snapshot.
    c.script(emulator);
    const auto result = run(client().fetchAccountSnapshot());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BackendError(c.status, c.code, c.message));
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(emulator.requests().size(), c.requestsSent);
    // Only a 401 makes a second attempt, and that one asks for a renewed token.
    const QList<bool> expectedCalls = c.requestsSent == 2 ? QList<bool>{false, true} : QList<bool>{false};
    // Each entry is one request for a token: false for the ordinary one, true for a forced
    // renewal.
    EXPECT_EQ(tokens.state->calls, expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Backend, ErrorTable, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase> &param) {
                             // Puts the row's name where GoogleTest would use an index, as in
                             // Backend/ErrorTable.FailedCallGivesTheErrorOfTheTable/TrickledReply.
                             return std::string(param.param.name);
                         });

// A reply whose body never ends fails as too large, and the connection it came on is closed when
// it fails: nothing goes on reading it (the server sees the close, and wrote only about the bound).
// The client is kept, as the program keeps it: its network manager, and the connections that
// manager holds, live on after the request.
TEST_F(BackendTest, AnEndlessReplyFailsAndItsConnectionIsClosed)
{
    const BackendClient kept = patientClient(emulator.baseUrl(), tokens);
    // Shared with the emulator, which counts here the bytes it writes and notes the close of the
    // connection.
    auto written = std::make_shared<emu::EndlessBody>();
    emulator.script("v1/me", Behaviour::endless(200, json(R"({"data":")"), written));
    const auto result = runTask(kept.fetchAccountSnapshot(), 20s);
    // An empty result means that 20 s passed without an end. As the client's own limits are 60 s,
    // a result in that time cannot come from a time-out.
    ASSERT_TRUE(result) << "no end within 20 s of a 60 s time-out";
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error(), BackendError::badResponse());
    // The server notices the close a little after the call has failed, so the flag is waited for
    // and not read once.
    EXPECT_TRUE(waitUntil([&] { return written->closed.load(); }, 5s))
        << written->written.load() << " bytes written and the connection still open";
    // The count is of bytes written, not of bytes the client read. The extra 16 MiB allow for what
    // lies in the system's buffers when the client stops reading.
    EXPECT_LE(written->written.load(), BackendClient::kMaxReplyBytes + 16 * 1024 * 1024);
}

// A reply whose header lines never end (the blank line that ends them never comes) fails as an
// unexpected response within moments, not at the attempt's time-out, and its connection is closed:
// the server sees the close, having written no more than the bound on a head and what the system
// buffers between the two ends. Over TLS, as the program speaks to the backend, and over plain
// HTTP; the client is kept, as the program keeps it.
TEST_F(BackendTest, AReplyWhoseHeadNeverEndsFailsAndItsConnectionIsClosed)
{
    const std::optional<emu::CertifiedKey> identity = emu::makeSelfSignedCertificate();
    ASSERT_TRUE(identity);
    // The server's certificate is self-signed. Unless it is trusted, the TLS case would end in the
    // handshake and never reach the endless head.
    const TrustedCertificate trusted(identity->certificate);
    auto overTls = std::make_shared<emu::EndlessBody>();
    // The handler captures by reference, so overTls is declared before the server and outlives it.
    emu::HttpServer tlsServer(
        [&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
            respond(Behaviour::endlessHead(overTls).response());
        },
        identity);
    ASSERT_TRUE(tlsServer.listen(0));
    auto plain = std::make_shared<emu::EndlessBody>();
    emulator.script("v1/me", Behaviour::endlessHead(plain));

    // Each case has its own counter object, so the close and the byte count of one cannot satisfy
    // the checks of the other.
    const struct
    {
        const char *name;
        QUrl base;
        std::shared_ptr<emu::EndlessBody> written;
    } cases[] = {
        {"TLS", QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(tlsServer.port())), overTls},
        {"plain", emulator.baseUrl(), plain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BackendClient kept = patientClient(c.base, tokens);
        const auto result = runTask(kept.fetchAccountSnapshot(), 20s);
        ASSERT_TRUE(result) << "no end within 20 s of a 60 s time-out";
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error(), BackendError::badResponse());
        EXPECT_TRUE(waitUntil([&] { return c.written->closed.load(); }, 5s))
            << c.written->written.load() << " bytes written and the connection still open";
        // The limit here is the one on a reply's head, since no body ever starts.
        EXPECT_LE(c.written->written.load(), HttpResponseReader::kMaxHeadBytes + 16 * 1024 * 1024);
    }
}

// A request that fails by its time limit (a short head, then a body that stalls) closes its
// connection: the backend sees it go, as soon as the call has failed.
TEST_F(BackendTest, ACallThatRunsOutOfTimeClosesItsConnection)
{
    // Uses client() and not patientClient(), because here the time limit itself has to end the
    // call.
    emulator.script("v1/me", Behaviour::stall(200, json(R"({"data":{"user":{"id":"u","email":"e"}}})")));
    const auto result = run(client().fetchAccountSnapshot());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BackendError(0, "OFFLINE", kTookTooLong));
    EXPECT_TRUE(waitUntil([&] { return emulator.openConnections() == 0; }, 5s))
        << emulator.openConnections() << " connections still open";
}

TEST_F(BackendTest, UnreachableHostIsOfflineWithTheConnectionText)
{
    // A refused connection has the same status 0 and code OFFLINE as a time-out; only the text
    // tells the two apart.
    const BackendClient unreachable(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())),
                                    tokens.provider(), QStringLiteral("DEVICE-1"));
    const auto result = run(unreachable.fetchAccountSnapshot());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BackendError(0, "OFFLINE", kCantReach));
}

// ---- authorisation and the 401 retry ------------------------------------------------------------

TEST_F(BackendTest, UnauthorizedOnceIsRetriedOnceWithARenewedToken)
{
    // One 401 is queued, so the second attempt gets the emulator's ordinary reply and succeeds.
    emulator.script("v1/me", BackendEmulator::unauthorized());
    const auto result = run(client().fetchAccountSnapshot());
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    EXPECT_EQ(result->user.id, tokens.state->userId);

    EXPECT_EQ(tokens.state->calls, (QList<bool>{false, true}));
    const auto sent = emulator.requests();
    ASSERT_EQ(sent.size(), 2);
    // Tokens are matched to requests by the order of issue. The inequality below rules out a retry
    // that sends the rejected token again.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + tokens.state->issued[0].toLatin1());
    EXPECT_EQ(sent[1].header("authorization"), "Bearer " + tokens.state->issued[1].toLatin1());
    EXPECT_NE(tokens.state->issued[0], tokens.state->issued[1]);
}

TEST_F(BackendTest, TokenSourceFailurePassesThroughUnchanged)
{
    // Before the first attempt: nothing is sent.
    tokens.state->failUnforced = AuthError::unavailable(QStringLiteral("no auth service"));
    auto result = run(client().fetchAccountSnapshot());
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error().isAuthError());
    EXPECT_EQ(*result.error().authError(), AuthError::unavailable(QStringLiteral("no auth service")));
    EXPECT_TRUE(emulator.requests().isEmpty());

    // The forced renewal after a 401: the second request is never sent.
    tokens.state->failUnforced.reset();
    // With the unforced failure cleared, the first token is issued and the request goes out. Its
    // 401 leads to the forced renewal, which fails and ends the call.
    tokens.state->failForced = AuthError::signedOut();
    emulator.script("v1/me", BackendEmulator::unauthorized());
    result = run(client().fetchAccountSnapshot());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BackendError(AuthError::signedOut()));
    EXPECT_EQ(result.error().message(), QStringLiteral("Sign in to continue."));
    // Counts the whole test: the first part sent nothing, so the one request is the attempt that
    // got the 401.
    EXPECT_EQ(emulator.requests().size(), 1);
}

// ---- request shape ------------------------------------------------------------------------------

TEST_F(BackendTest, RequestsCarryTheTokenAndAJsonTypeOnlyWithABody)
{
    ASSERT_TRUE(run(client().fetchAccountSnapshot()).ok());
    emulator.script("v1/billing/portal", BackendEmulator::data(QJsonObject{}));
    // Even a two-byte body brings the JSON content type with it, while the snapshot's GET has
    // neither.
    ASSERT_TRUE(run(client().sendRaw(request("POST", "v1/billing/portal", "{}"))).ok());

    const auto sent = emulator.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].path, QStringLiteral("/v1/me"));
    EXPECT_TRUE(sent[0].header("authorization").startsWith("Bearer "));
    EXPECT_FALSE(sent[0].hasHeader("content-type"));
    EXPECT_TRUE(sent[0].body.isEmpty());

    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].header("content-type"), "application/json");
    EXPECT_EQ(sent[1].body, "{}");
}

TEST_F(BackendTest, RawCallAcceptsAnEmptySuccessfulReplyAndKeepsTheStatusRule)
{
    // The same 204 that fails a snapshot call as BAD_RESPONSE succeeds here with empty bytes,
    // since a raw call decodes nothing.
    emulator.script("v1/me", Behaviour::respond(204, {}));
    const auto deleted = run(client().sendRaw(request("DELETE", "v1/me")));
    ASSERT_TRUE(deleted.ok());
    EXPECT_TRUE(deleted->isEmpty());
    EXPECT_EQ(emulator.requests().value(0).method, "DELETE");

    // Served in this order: the 401 uses up the first attempt and the retry receives the bytes.
    // They are not JSON and must come back unchanged.
    emulator.script("v1/me/export", BackendEmulator::unauthorized());
    emulator.script("v1/me/export", Behaviour::respond(200, "raw,bytes"));
    const auto exported = run(client().sendRaw(request("GET", "v1/me/export")));
    ASSERT_TRUE(exported.ok());
    EXPECT_EQ(*exported, "raw,bytes");
}

TEST_F(BackendTest, AccountDeletionIsABodilessDeleteThatIgnoresTheReplyAndPassesServerCodes)
{
    // 401 once, then a 204 without a body: one retry with a renewed token, and a success.
    emulator.script("v1/me", BackendEmulator::unauthorized());
    // Queued behind the 401, so it answers the second attempt. The checks on sent[1] therefore
    // show that the retry repeats the method and path and still has no body.
    emulator.script("v1/me", Behaviour::respond(204, {}));
    EXPECT_TRUE(run(client().deleteAccount()).ok());
    EXPECT_EQ(tokens.state->calls, (QList<bool>{false, true}));
    const auto sent = emulator.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_EQ(sent[1].path, QStringLiteral("/v1/me"));
    EXPECT_FALSE(sent[1].hasHeader("content-type"));
    EXPECT_TRUE(sent[1].body.isEmpty());

    // Any 2xx content is a success; a refusal carries the backend's code for the caller to act on.
    emulator.script("v1/me", Behaviour::respond(200, "not an envelope"));
    EXPECT_TRUE(run(client().deleteAccount()).ok());
    emulator.script("v1/me",
                    BackendEmulator::error(410, "ACCOUNT_DELETED", "This account no longer exists."));
    // A 410 is passed on with its own code and message, so a caller can tell a deleted account
    // from other failures.
    const auto gone = run(client().deleteAccount());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), BackendError(410, "ACCOUNT_DELETED", "This account no longer exists."));

    // Its own time-out, longer than the snapshot's.
    EXPECT_EQ(BackendClient::Timeouts().deletion, std::chrono::seconds(30));
    EXPECT_EQ(BackendClient::Timeouts().me, std::chrono::seconds(20));
}

TEST_F(BackendTest, RefusesToSendToAnInsecureAddress)
{
    // Plain HTTP is accepted for the local machine only. The address is checked before a token is
    // asked for, so no token can travel unencrypted.
    const BackendClient insecure(QUrl(QStringLiteral("http://backend.example.com/")), tokens.provider(),
                                 QStringLiteral("DEVICE-1"));
    const auto result = run(insecure.fetchAccountSnapshot());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), QStringLiteral("OFFLINE"));
    // Not even a token is fetched for it.
    EXPECT_TRUE(tokens.state->calls.isEmpty());
}

TEST(BackendAddress, OnlyHttpsOrLocalHttpIsAcceptable)
{
    // The host must match as a whole: one that merely begins with localhost is refused, and so is
    // a loopback address other than 127.0.0.1. A relative path and an empty string have no scheme
    // to accept.
    const std::pair<const char *, bool> cases[] = {
        {"https://api.example.com/", true},    {"https://api.example.com", true},
        {"http://127.0.0.1:54322/", true},     {"http://localhost:8080/", true},
        {"http://api.example.com/", false},    {"http://127.0.0.2/", false},
        {"ftp://api.example.com/", false},     {"v1/me", false},
        {"http://localhost.evil.com/", false}, {"", false},
    };
    for (const auto &[url, acceptable] : cases)
        EXPECT_EQ(BackendClient::isAcceptableBaseUrl(QUrl(QString::fromLatin1(url))), acceptable) << url;
}

TEST(BackendAddress, PathIsJoinedWithOneSlashAndEachSegmentIsEncoded)
{
    // Slashes at the end of the base are dropped before joining, so "api//" still gives
    // "api/v1/me". Encoding works on one segment at a time: the slash in "a/b c" becomes %2F and
    // adds no path level, and ? and # become %3F and %23 and start no query or fragment. Letters
    // outside ASCII are encoded as UTF-8, while ':' and '@' are legal in a path and stay.
    const struct
    {
        const char *base;
        QStringList segments;
        const char *expected;
    } cases[] = {
        {"https://api.example.com", {"v1", "me"}, "https://api.example.com/v1/me"},
        {"https://api.example.com/", {"v1", "me"}, "https://api.example.com/v1/me"},
        {"https://api.example.com/api//", {"v1", "me"}, "https://api.example.com/api/v1/me"},
        {"https://api.example.com/",
         {"v1", "streams", "a/b c", "end"},
         "https://api.example.com/v1/streams/a%2Fb%20c/end"},
        {"https://api.example.com/",
         {"v1", "streams", "50%?#", "end"},
         "https://api.example.com/v1/streams/50%25%3F%23/end"},
        {"https://api.example.com/",
         {"v1", "streams", QStringLiteral("é:@"), "end"},
         "https://api.example.com/v1/streams/%C3%A9:@/end"},
    };
    for (const auto &c : cases) {
        const QUrl url = BackendClient::requestUrl(QUrl(QString::fromLatin1(c.base)), c.segments);
        // The fully encoded form is needed for the comparison, because the default form of
        // toString() may show some escapes decoded.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected)) << c.base;
        EXPECT_TRUE(url.query().isEmpty());
    }
}

// ---- the shared coders --------------------------------------------------------------------------

TEST(BackendCoders, KeysConvertBetweenCamelCaseAndSnakeCase)
{
    // A run of capitals counts as one word, and its last capital starts the next word if a small
    // letter follows: "myURLValue" splits into my, URL and Value. A capital after a digit also
    // starts a word, as in "a1B".
    const std::pair<const char *, const char *> toSnake[] = {
        {"deviceId", "device_id"},
        {"websocketUrl", "websocket_url"},
        {"speechSecondsUsed", "speech_seconds_used"},
        {"name", "name"},
        {"myURLValue", "my_url_value"},
        {"URL", "url"},
        {"_leading", "_leading"},
        {"trailing_", "trailing_"},
        {"a1B", "a1_b"},
    };
    for (const auto &[camel, snake] : toSnake)
        EXPECT_EQ(BackendJson::toSnakeCase(QString::fromLatin1(camel)), QString::fromLatin1(snake)) << camel;

    // Underscores at either end are kept, and those between words are dropped, doubled ones too.
    // Words are lowered before they are capitalised, so "API_KEY" gives "apiKey". The two
    // conversions are not exact inverses: "URL" becomes "url" and stays so. Leaving keys without
    // an underscore alone is what lets a reply use camelCase keys.
    const std::pair<const char *, const char *> toCamel[] = {
        {"device_id", "deviceId"},
        {"speech_seconds_used", "speechSecondsUsed"},
        {"websocketUrl", "websocketUrl"}, // no underscore: left as it is
        {"name", "name"},
        {"_private_key_", "_privateKey_"},
        {"API_KEY", "apiKey"},
        {"a__b", "aB"},
        {"___", "___"},
    };
    for (const auto &[snake, camel] : toCamel)
        EXPECT_EQ(BackendJson::toCamelCase(QString::fromLatin1(snake)), QString::fromLatin1(camel)) << snake;

    // Nested objects and arrays convert too.
    const QJsonValue wire =
        BackendJson::encodeKeys(QJsonObject{{"outerKey", QJsonArray{QJsonObject{{"innerKey", 1}}}}});
    // Keys change at both depths, inside the array as well, and the value 1 is untouched.
    EXPECT_EQ(wire, QJsonValue(QJsonObject{{"outer_key", QJsonArray{QJsonObject{{"inner_key", 1}}}}}));
}

TEST(BackendCoders, DatesAreStrictInternetDateTimes)
{
    const QDateTime instant(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    // Offsets are applied: 18:30 at +09:00 and 04:00 at -05:30 are both 09:30 UTC. Digits beyond
    // milliseconds are cut off, so .123456789 counts as 123 ms. Seconds, the T and a zone written
    // as Z or with a colon are required, a bare point without digits is refused, and so are 30
    // February and hour 24.
    const std::pair<QJsonValue, std::optional<QDateTime>> cases[] = {
        {QStringLiteral("2026-03-01T09:30:00Z"), instant},
        {QStringLiteral("2026-03-01T09:30:00.000Z"), instant},
        {QStringLiteral("2026-03-01T09:30:00.250Z"), instant.addMSecs(250)},
        {QStringLiteral("2026-03-01T09:30:00.123456789Z"), instant.addMSecs(123)},
        {QStringLiteral("2026-03-01T18:30:00+09:00"), instant},
        {QStringLiteral("2026-03-01T04:00:00-05:30"), instant},
        {QStringLiteral("2026-03-01"), std::nullopt},
        {QStringLiteral("2026-03-01T09:30Z"), std::nullopt},
        {QStringLiteral("2026-03-01T09:30:00"), std::nullopt},
        {QStringLiteral("2026-03-01 09:30:00Z"), std::nullopt},
        {QStringLiteral("2026-02-30T09:30:00Z"), std::nullopt},
        {QStringLiteral("2026-03-01T24:00:00Z"), std::nullopt},
        {QStringLiteral("2026-03-01T09:30:00.Z"), std::nullopt},
        {QStringLiteral("2026-03-01T09:30:00+0900"), std::nullopt},
        {QJsonValue(1772357400), std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        const auto decoded = BackendJson::decodeDate(value);
        const QString shown = value.isString() ? value.toString() : QStringLiteral("<number>");
        // Must hold before the value is read: past this line, a case with an expected date is
        // known to have decoded.
        ASSERT_EQ(decoded.ok(), expected.has_value()) << shown.toStdString();
        if (expected) {
            EXPECT_EQ(*decoded, *expected) << shown.toStdString();
        }
    }
}

TEST(BackendErrorValue, EqualWhenStatusCodeAndMessageAreEqual)
{
    EXPECT_EQ(BackendError(503, "X", "m"), BackendError(503, "X", "m"));
    EXPECT_NE(BackendError(503, "X", "m"), BackendError(502, "X", "m"));
    EXPECT_NE(BackendError(503, "X", "m"), BackendError(503, "Y", "m"));
    EXPECT_NE(BackendError(503, "X", "m"), BackendError(503, "X", "n"));
    // Both sides have the same message, yet they differ: an error that wraps an AuthError is not
    // equal to a plain one that shows the same text.
    EXPECT_NE(BackendError(AuthError::signedOut()),
              BackendError(0, QString(), QStringLiteral("Sign in to continue.")));
}

// ---- device id ----------------------------------------------------------------------------------

TEST(BackendDeviceId, CreatedOnceAsAnUpperCaseUuidAndKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    QString first;
    {
        // The inner scope destroys this QSettings before the file is opened again; its destructor
        // writes out changes not yet saved.
        QSettings settings(file, daloro::SettingsFileFormat::format());
        first = BackendClient::deviceId(settings);
        // A UUID without braces has 32 hexadecimal digits and 4 hyphens, 36 characters in all;
        // with braces it would have 38.
        EXPECT_EQ(first.size(), 36);
        EXPECT_EQ(first, first.toUpper());
        EXPECT_FALSE(QUuid::fromString(first).isNull());
        EXPECT_EQ(BackendClient::deviceId(settings), first);
    }
    QSettings reopened(file, daloro::SettingsFileFormat::format());
    // Fixes the name of the stored key as well. Under another name, an id saved earlier would not
    // be found and a new one would take its place.
    EXPECT_EQ(reopened.value(QStringLiteral("deviceID")).toString(), first);
    EXPECT_EQ(BackendClient::deviceId(reopened), first);
}

} // namespace
