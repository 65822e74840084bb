// The backend emulator's remote control: who may use it, how much it reads, what each command does
// to the backend as the application sees it, and scripts/emulator-control driving the real program.
#include "backend/BackendControl.h"
#include "backend/BackendEmulator.h"
#include "common/Jwt.h"
#include "core/SafeFile.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using daloro::emu::BackendControl;
using daloro::emu::BackendEmulator;
using daloro::test::waitUntil;

namespace {

// A default-constructed value stands for a failed exchange, so a check for a status such as 200 or
// 400 fails by itself when no reply came.
struct Reply
{
    int status = 0; // 0: none came
    QJsonObject body;
};

// One request on a connection of its own, closed by the server after its reply.
Reply exchange(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &headers,
               const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Written before the connection is up: the socket buffers the bytes and sends them once
    // connected. The length is taken from the body, so an empty body still goes out with
    // "Content-Length: 0".
    socket.write(method + ' ' + path + " HTTP/1.1\r\nConnection: close\r\n" + headers +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray received;
    // "Connection: close" makes the server's close mark the end of the reply, so no length has to
    // be parsed here. If the connection is refused, the socket also ends unconnected, with nothing
    // received and therefore status 0.
    if (!waitUntil([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }))
        return {};
    received += socket.readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 413 ..." yields 413. A body that is not a
    // JSON object becomes an empty object, in which lookups find nothing.
    return {received.mid(9, 3).toInt(), QJsonDocument::fromJson(received.mid(headEnd + 4)).object()};
}

// An access token of the auth emulator's kind, which the backend emulator accepts.
QByteArray userToken()
{
    // The token runs out ten minutes after this call. Callers sign a new one for their request
    // instead of keeping one, so a slow test does not run into the expiry.
    return daloro::emu::signJwt({{QStringLiteral("sub"), QStringLiteral("user-1")},
                                 {QStringLiteral("email"), QStringLiteral("ann@example.com")},
                                 {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 600}},
                                daloro::emu::kDefaultJwtSecret);
}

// Runs the backend emulator and its control inside the test process. GoogleTest builds a new
// fixture for each test, so streams, used time, failure scripts and the token do not carry over
// from one test to the next.
class BackendControlTest : public ::testing::Test
{
protected:
    // Both must listen before a helper asks for a port. A failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(backend.listen());
        ASSERT_TRUE(control.listen());
    }

    // Sends a control command with the right token. An empty object is sent as no bytes at all,
    // not as "{}", so a call without a body also tests how the command treats a missing one.
    Reply command(const QByteArray &path, const QJsonObject &body = {})
    {
        return exchange(control.port(), path == "/state" ? "GET" : "POST", path,
                        "Authorization: Bearer " + token + "\r\n",
                        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // A request of the application's, as the signed-in user.
    Reply app(const QByteArray &method, const QByteArray &path, const QJsonObject &body = {})
    {
        // Goes to the backend's own port, not the control's, so its replies show what the
        // application would see after a command. The body is sent for GET as well, as "{}" when
        // none is given.
        return exchange(quint16(backend.baseUrl().port()), method, path,
                        "Authorization: Bearer " + userToken() + "\r\n",
                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // Opens a stream and returns its id. The status is checked with EXPECT because ASSERT cannot
    // be used in a function that returns a value; after a refused grant the id is empty.
    QString grant()
    {
        const Reply granted = app("POST", "/v1/streams",
                                  {{QStringLiteral("source"), QStringLiteral("meeting")},
                                   {QStringLiteral("device_id"), QStringLiteral("d-1")},
                                   {QStringLiteral("heartbeats"), true}});
        EXPECT_EQ(granted.status, 200);
        return granted.body.value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("stream_id"))
            .toString();
    }
    // A reply without an error object gives an empty text, so a success cannot be mistaken for one
    // of the expected codes.
    static QString errorCode(const Reply &reply)
    {
        return reply.body.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
    }

    // The order of these three members matters: the control is constructed from the backend and
    // the token, so both must be declared before it. Destruction runs the other way round, and the
    // control goes first.
    BackendEmulator backend;
    QByteArray token = BackendControl::makeToken();
    BackendControl control{backend, token};
};

TEST_F(BackendControlTest, AnswersOnlyItsTokenWithinItsBounds)
{
    EXPECT_EQ(token.size(), 64);
    EXPECT_NE(BackendControl::makeToken(), token);
    QByteArray wrong = token;
    // Picks a letter that differs from the present one: 'a' becomes 'b', anything else becomes
    // 'a'. The length stays the same, so the content alone must cause the refusal.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    struct Case
    {
        const char *name;
        QByteArray headers;
        QByteArray body;
        int status;
    };
    // Half the token and the token plus one character catch a comparison that stops at the shorter
    // text. The two oversized requests carry the right token, so their 413 and 431 come from the
    // size and not from a failed login. The filler alone is as long as the head bound, and the
    // other header bytes push it over.
    const Case cases[] = {
        {"no token", "", "", 401},
        {"another scheme", "Authorization: Basic " + token + "\r\n", "", 401},
        {"one character off", "Authorization: Bearer " + wrong + "\r\n", "", 401},
        {"the token's start only", "Authorization: Bearer " + token.left(32) + "\r\n", "", 401},
        {"the token and more", "Authorization: Bearer " + token + "0\r\n", "", 401},
        {"the token", "Authorization: Bearer " + token + "\r\n", "", 200},
        {"a body over the bound", "Authorization: Bearer " + token + "\r\n",
         QByteArray(BackendControl::kMaxBodyBytes + 1, ' '), 413},
        {"a head over the bound",
         "Authorization: Bearer " + token +
             "\r\nX-Filler: " + QByteArray(BackendControl::kMaxHeaderBytes, 'a') + "\r\n",
         "", 431},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(control.port(), "GET", "/state", c.headers, c.body).status, c.status);
    }
    // Refused requests changed nothing, and none of them reached the backend.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(BackendControlTest, EndsAndExpiresStreamsAsTheirNextHeartbeatsTell)
{
    // The command names no stream and reports the ids it ended. The application learns of it from
    // the error code of its next heartbeat.
    const QString ended = grant();
    const Reply endedNow = command("/streams/end");
    EXPECT_EQ(endedNow.body.value(QStringLiteral("streams")).toArray(), QJsonArray{ended});
    EXPECT_EQ(errorCode(app("POST", "/v1/streams/" + ended.toUtf8() + "/heartbeat")),
              QStringLiteral("STREAM_ENDED"));

    const QString lapsed = grant();
    // The list holds the second stream alone: the one ended above is no longer open and is not
    // expired as well.
    EXPECT_EQ(command("/streams/expire").body.value(QStringLiteral("streams")).toArray(), QJsonArray{lapsed});
    EXPECT_EQ(errorCode(app("POST", "/v1/streams/" + lapsed.toUtf8() + "/heartbeat")),
              QStringLiteral("STREAM_EXPIRED"));
    EXPECT_TRUE(command("/state").body.value(QStringLiteral("open_streams")).toArray().isEmpty());
}

TEST_F(BackendControlTest, SetsTheUsedTimeTheAccountAndTheGrantsRead)
{
    // The fallback of -1 keeps a missing or non-numeric figure apart from a real 0.
    const auto remaining = [&] {
        return app("GET", "/v1/me")
            .body.value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("usage"))
            .toObject()
            .value(QStringLiteral("speech_seconds_remaining"))
            .toInteger(-1);
    };
    EXPECT_EQ(command("/usage", {{QStringLiteral("remaining_seconds"), 300}}).status, 200);
    EXPECT_EQ(remaining(), 300);
    // 600 seconds used leave 3000, so the account's plan holds 3600. By the same sum, the 300
    // remaining set above stood for 3300 used.
    EXPECT_EQ(command("/usage", {{QStringLiteral("used_seconds"), 600}})
                  .body.value(QStringLiteral("remaining_seconds")),
              3000);
    EXPECT_EQ(remaining(), 3000);
    EXPECT_EQ(command("/usage", {{QStringLiteral("remaining_seconds"), 0}}).status, 200);
    // Spelled out instead of calling grant(), which expects a 200. With nothing remaining, the
    // backend must refuse a new stream.
    const Reply refused = app("POST", "/v1/streams",
                              {{QStringLiteral("source"), QStringLiteral("meeting")},
                               {QStringLiteral("device_id"), QStringLiteral("d-1")},
                               {QStringLiteral("heartbeats"), true}});
    EXPECT_EQ(refused.status, 402);
    EXPECT_EQ(errorCode(refused), QStringLiteral("QUOTA_EXHAUSTED"));
    // More left than the plan holds: nothing used.
    EXPECT_EQ(command("/usage", {{QStringLiteral("remaining_seconds"), 99999}}).status, 200);
    // 3600 - 99999 would be negative, so the used time stops at 0. It is read from the emulator
    // itself because the remaining time alone would not show how it was stored.
    EXPECT_EQ(backend.account().usedSeconds, 0);

    struct Case
    {
        const char *name;
        QJsonObject body;
    };
    // Exactly one of the two figures must be given, as a whole number that is not negative and
    // within the bound. 1e300 is a valid JSON number that fits no 64-bit integer, and it must get
    // the same 400 as the others.
    const Case wrong[] = {
        {"neither", {}},
        {"both", {{QStringLiteral("used_seconds"), 1}, {QStringLiteral("remaining_seconds"), 1}}},
        {"negative", {{QStringLiteral("used_seconds"), -1}}},
        {"a fraction", {{QStringLiteral("used_seconds"), 1.5}}},
        {"a text", {{QStringLiteral("remaining_seconds"), QStringLiteral("60")}}},
        {"beyond ten years", {{QStringLiteral("used_seconds"), 1e12}}},
        {"beyond any integer", {{QStringLiteral("used_seconds"), 1e300}}},
    };
    for (const Case &c : wrong) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(command("/usage", c.body).status, 400);
    }
    // Still the 0 from the last accepted command. Had the "both" case applied its first figure
    // before being refused, this would read 1.
    EXPECT_EQ(backend.account().usedSeconds, 0);
}

TEST_F(BackendControlTest, FailsAndSilencesTheNextRequestsUntilReset)
{
    // Arms a failure for one path with a count of two. Status, code and message are all chosen
    // here so that the replies below can be told from the backend's own errors.
    EXPECT_EQ(command("/fail", {{QStringLiteral("path"), QStringLiteral("/v1/translate")},
                                {QStringLiteral("status"), 503},
                                {QStringLiteral("code"), QStringLiteral("DOWN")},
                                {QStringLiteral("message"), QStringLiteral("Down for a bit.")},
                                {QStringLiteral("times"), 2}})
                  .status,
              200);
    const QJsonObject text{{QStringLiteral("text"), QStringLiteral("hola")},
                           {QStringLiteral("source"), QStringLiteral("es")},
                           {QStringLiteral("target"), QStringLiteral("en")}};
    for (int i = 0; i < 2; ++i) {
        const Reply failed = app("POST", "/v1/translate", text);
        EXPECT_EQ(failed.status, 503);
        EXPECT_EQ(errorCode(failed), QStringLiteral("DOWN"));
        EXPECT_EQ(failed.body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")),
                  QStringLiteral("Down for a bit."));
    }
    // Compared with "not 503" because the usual answer of this path does not matter here, just
    // that the script is used up after two requests.
    EXPECT_NE(app("POST", "/v1/translate", text).status, 503) << "twice, then as before";
    EXPECT_EQ(app("GET", "/v1/me").status, 200) << "other paths were never caught";

    // Silence without a path or a count: every request from now on, until reset.
    EXPECT_EQ(command("/silence").status, 200);
    // A bare socket, since exchange() waits for the server to close the connection, which a
    // silenced request does not bring about.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, backend.baseUrl().port());
    silent.write("GET /v1/me HTTP/1.1\r\n\r\n");
    // Two requests: the one answered with 200 above and this silent one. A silenced request is
    // still recorded, which proves that it arrived and was not merely slow.
    ASSERT_TRUE(waitUntil([&] { return backend.requests(QStringLiteral("/v1/me")).size() == 2; }));
    // The control still answers while the backend is silent; by the time it has, a reply to the
    // silent request, written when the request was read, would have arrived.
    EXPECT_EQ(command("/state").status, 200);
    // Lets the client socket take in bytes that may already be waiting, so that the empty read
    // below means that nothing was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(silent.readAll(), QByteArray());
    // Silence leaves the connection open; a close would look to the application like a different
    // failure.
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);

    EXPECT_EQ(command("/reset").status, 200);
    EXPECT_EQ(app("GET", "/v1/me").status, 200);

    struct Case
    {
        const char *path;
        QJsonObject body;
    };
    // In order: no status, a status below the valid range, a path without its leading slash, a
    // code that is not a text, a count of zero, and a path that is not a text.
    const Case wrong[] = {
        {"/fail", {{QStringLiteral("path"), QStringLiteral("/v1/me")}}},
        {"/fail", {{QStringLiteral("path"), QStringLiteral("/v1/me")}, {QStringLiteral("status"), 99}}},
        {"/fail", {{QStringLiteral("path"), QStringLiteral("v1/me")}, {QStringLiteral("status"), 500}}},
        {"/fail",
         {{QStringLiteral("path"), QStringLiteral("/v1/me")},
          {QStringLiteral("status"), 500},
          {QStringLiteral("code"), 5}}},
        {"/silence", {{QStringLiteral("times"), 0}}},
        {"/silence", {{QStringLiteral("path"), 3}}},
    };
    for (const Case &c : wrong) {
        SCOPED_TRACE(QJsonDocument(c.body).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(command(c.path, c.body).status, 400);
    }
    EXPECT_EQ(command("/nothing").status, 404);
    // Valid JSON but not an object. command() can send objects only, so this goes through
    // exchange() directly.
    EXPECT_EQ(
        exchange(control.port(), "POST", "/usage", "Authorization: Bearer " + token + "\r\n", "[1]").status,
        400);
    // Most of the refused commands named /v1/me, so a script armed in spite of its 400 would show
    // up on this request.
    EXPECT_EQ(app("GET", "/v1/me").status, 200) << "no refused command left a script behind";
}

// scripts/emulator-control against the backend emulator program, as a person runs them.
class EmulatorControlScript : public ::testing::Test
{
protected:
    // Starts the emulator as a separate process on a port the system picks (port 0), then learns
    // that port from its output.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The program's error output goes straight to the test's own, while its standard output
        // stays readable here for the address.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(
            QStringLiteral(DALORO_BACKEND_EMULATOR),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-file"), controlFile()});
        ASSERT_TRUE(program.waitForStarted());
        // It names its address once it listens, after writing the control file.
        QByteArray out;
        // Waiting for the line break ensures that the address is complete, since output may arrive
        // in pieces.
        ASSERT_TRUE(waitUntil(
            [&] {
                out += program.readAllStandardOutput();
                return out.contains('\n');
            },
            std::chrono::seconds(20)));
        m_backendPort = quint16(QUrl(QString::fromUtf8(out.mid(out.indexOf("http://")).trimmed())).port());
        ASSERT_NE(m_backendPort, 0) << out.toStdString();
        ASSERT_TRUE(QFile::exists(controlFile()));
    }
    // Waits for the program to end before the members are destroyed, as the temporary folder is
    // deleted with its control file then.
    void TearDown() override
    {
        program.terminate();
        program.waitForFinished();
    }

    QString controlFile() const { return folder.filePath(QStringLiteral("backend-control")); }
    quint16 backendPort() const { return m_backendPort; }

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &arguments, const QString &file)
    {
        QProcess script;
        // Starts from the test's own environment so that the script still finds its tools through
        // PATH; the control file's path is the one variable set here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DALORO_EMULATOR_CONTROL"), file);
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral(DALORO_SOURCE_DIR "/scripts/emulator-control"), arguments);
        // Blocking is fine here because the emulator runs in its own process and goes on answering
        // the script meanwhile.
        EXPECT_TRUE(script.waitForFinished(30000));
        return {script.exitCode(), script.readAllStandardOutput(), script.readAllStandardError()};
    }

    QTemporaryDir folder;
    QProcess program;
    quint16 m_backendPort = 0;
};

TEST_F(EmulatorControlScript, SteersTheProgramWithTheTokenItWrote)
{
    // This declares a variable named info of the system's struct stat, set to zero by the empty
    // braces; it does not define a new type.
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a link in the file's place would not pass with its
    // target's mode. The mask drops the file type bits, leaving read and write for the owner
    // alone.
    ASSERT_EQ(::lstat(QFile::encodeName(controlFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    const Run low = run({QStringLiteral("remaining"), QStringLiteral("300")}, controlFile());
    ASSERT_EQ(low.exitCode, 0) << low.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(low.out).object().value(QStringLiteral("remaining_seconds")), 300);

    // Texts with quotes, backslashes and a line break reach the emulator as they were typed.
    const Run fail = run({QStringLiteral("fail"), QStringLiteral("/v1/streams"), QStringLiteral("503"),
                          QStringLiteral("DOWN"), QStringLiteral("Say \"no\" \\ twice\nplease"),
                          QStringLiteral("--times"), QStringLiteral("2")},
                         controlFile());
    ASSERT_EQ(fail.exitCode, 0) << fail.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(fail.out).object().value(QStringLiteral("failing")),
              QStringLiteral("/v1/streams"));

    // Exit code 2 stands for arguments the script does not accept; a control file or token that is
    // refused gives 1, as checked further down.
    EXPECT_EQ(run({QStringLiteral("used"), QStringLiteral("-5")}, controlFile()).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("unknown")}, controlFile()).exitCode, 2);

    // A well-formed stream request with a valid user token, so the 503 can come from the armed
    // failure alone.
    const Reply failed =
        exchange(backendPort(), "POST", "/v1/streams", "Authorization: Bearer " + userToken() + "\r\n",
                 R"({"source":"meeting","device_id":"d-1","heartbeats":true})");
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")),
              QStringLiteral("Say \"no\" \\ twice\nplease"));

    // Another token, a link to the right file, or no file: refused, the token never guessed.
    const auto real = daloro::SafeFile::read(controlFile(), 4096);
    ASSERT_TRUE(real);
    QByteArray forged = real.value();
    // "token=" is six characters long, so this is the index of the token's first character, which
    // is then swapped for a different one.
    const qsizetype at = forged.indexOf("token=") + 6;
    forged[at] = forged[at] == 'a' ? 'b' : 'a';
    const QString forgedFile = folder.filePath(QStringLiteral("forged"));
    ASSERT_TRUE(daloro::SafeFile::write(forgedFile, forged));
    const Run refused = run({QStringLiteral("state")}, forgedFile);
    EXPECT_EQ(refused.exitCode, 1);
    // The 401 in the error output shows that the script did send its request and that the emulator
    // turned the token down.
    EXPECT_TRUE(refused.err.contains("401")) << refused.err.toStdString();

    const QString link = folder.filePath(QStringLiteral("link"));
    // The link leads to the file with the right token, so being a link is the one thing left to
    // refuse.
    ASSERT_TRUE(QFile::link(controlFile(), link));
    EXPECT_EQ(run({QStringLiteral("state")}, link).exitCode, 1);
    EXPECT_EQ(run({QStringLiteral("state")}, folder.filePath(QStringLiteral("missing"))).exitCode, 1);
}

} // namespace
