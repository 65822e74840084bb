/*
 * Runs a real BackendClient against the emulator on a local port to check how speech streams are
 * opened, renewed and ended. The usual path is that startStream returns a grant, the grant's
 * stream id goes into heartbeat or endStream, and the test then reads what the emulator received,
 * what it still counts as open, or what was logged. Scripted replies stand in for the emulator's
 * own answer on a path, which is how malformed grants, refused tokens and silence come about.
 * Scripts, recorded requests and token failures last for the whole test, so a step that counts
 * requests after earlier traffic clears them first.
 */
#include "BackendTestSupport.h"

#include "core/Clock.h"
#include "net/HttpNetwork.h"

#include <QJsonDocument>

using namespace daloro;
using namespace daloro::test;
using Behaviour = daloro::emu::Behaviour;
using daloro::emu::BackendEmulator;

namespace {

// The argument changes members of the nested soniox object only. A case that needs another
// stream_id, lease_seconds or heartbeat_seconds edits the returned object itself.
QJsonObject grantData(const QJsonObject &service = {})
{
    QJsonObject soniox{
        {"api_key", "temp-key"}, {"model", "stt-rt"}, {"websocket_url", "wss://speech.example.com/ws"}};
    // The marker makes a missing member different from an empty one: {"api_key", "<remove>"}
    // deletes the key, while {"websocket_url", ""} keeps the member with empty text. Any other
    // value replaces the default or is added.
    for (auto it = service.begin(); it != service.end(); ++it) {
        if (*it == QJsonValue(QStringLiteral("<remove>")))
            soniox.remove(it.key());
        else
            soniox.insert(it.key(), *it);
    }
    return {{"stream_id", "s-1"}, {"lease_seconds", 300}, {"heartbeat_seconds", 15}, {"soniox", soniox}};
}

using SpeechLeaseTest = BackendTest;

TEST_F(SpeechLeaseTest, GrantRequestNamesTheSourceAndDeviceAndReturnsTheEmulatorsGrant)
{
    // Set before the first startStream, so that the model, lease and heartbeat period checked
    // below must have travelled through the reply.
    emulator.setModel("stt-test");
    emulator.setLease(120, 7);
    BackendClient c = client();
    const auto me = run(c.startStream(AudioSource::me));
    const auto meeting = run(c.startStream(AudioSource::meeting));
    ASSERT_TRUE(me.ok()) << me.error().message().toStdString();
    ASSERT_TRUE(meeting.ok());

    // The first call finishes before the second starts, so the requests are in a known order:
    // "me", then "meeting".
    const auto sent = emulator.requests("v1/streams");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json(),
              (QJsonObject{{"source", "me"}, {"device_id", "DEVICE-1"}, {"heartbeats", true}}));
    EXPECT_EQ(sent[1].json(),
              (QJsonObject{{"source", "meeting"}, {"device_id", "DEVICE-1"}, {"heartbeats", true}}));
    EXPECT_EQ(sent[0].header("content-type"), "application/json");

    EXPECT_EQ(me->model, QStringLiteral("stt-test"));
    EXPECT_EQ(me->websocketUrl, QUrl(QStringLiteral("ws://127.0.0.1:9/")));
    EXPECT_EQ(me->leaseSeconds, 120);
    EXPECT_EQ(me->heartbeatSeconds, 7);
    // Opening a second stream does not end or reuse the first: the ids differ and both count as
    // open.
    EXPECT_NE(me->streamId, meeting->streamId);
    EXPECT_EQ(emulator.openStreamCount(), 2);

    // The key is the emulator's speech token for exactly this stream.
    const auto claims =
        emu::verifyJwt(me->apiKey.toLatin1(), emu::kDefaultJwtSecret, QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->value("stream_id").toString(), me->streamId);
    EXPECT_EQ(claims->value("kind").toString(), QStringLiteral("speech"));

    // Without a heartbeat period the grant says 0: no heartbeats.
    emulator.setLease(120, std::nullopt);
    const auto quiet = run(c.startStream(AudioSource::me));
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(quiet->heartbeatSeconds, 0);
}

// Whichever member of the reply is at fault, the caller gets the same badResponse error and no
// partly filled grant.
TEST_F(SpeechLeaseTest, GrantReplyMembersAndTheWebSocketGuard)
{
    const struct
    {
        const char *name;
        QJsonObject data;
        bool grants;
    } cases[] = {
        {"complete", grantData(), true},
        {"heartbeat null",
         [] {
             // Null is accepted for the heartbeat period, unlike a lease that is missing or has
             // the wrong type, because a stream without heartbeats is a valid grant.
             auto d = grantData();
             d["heartbeat_seconds"] = QJsonValue::Null;
             return d;
         }(),
         true},
        {"local ws", grantData({{"websocket_url", "ws://localhost:54323/"}}), true},
        {"no lease",
         [] {
             auto d = grantData();
             d.remove("lease_seconds");
             return d;
         }(),
         false},
        {"no stream id",
         [] {
             auto d = grantData();
             d.remove("stream_id");
             return d;
         }(),
         false},
        {"empty stream id",
         [] {
             auto d = grantData();
             d["stream_id"] = "";
             return d;
         }(),
         false},
        {"stream id that is no path segment",
         [] {
             // heartbeat and endStream refuse ".." as an id, so a grant carrying it would open a
             // stream that could be neither renewed nor ended. It is turned down on arrival
             // instead.
             auto d = grantData();
             d["stream_id"] = "..";
             return d;
         }(),
         false},
        {"lease as text",
         [] {
             auto d = grantData();
             // Text is not converted to a number: "300" is refused where 300 is accepted.
             d["lease_seconds"] = "300";
             return d;
         }(),
         false},
        {"no service",
         [] {
             auto d = grantData();
             d.remove("soniox");
             return d;
         }(),
         false},
        {"no key", grantData({{"api_key", "<remove>"}}), false},
        {"no model", grantData({{"model", "<remove>"}}), false},
        {"empty url", grantData({{"websocket_url", ""}}), false},
        {"relative url", grantData({{"websocket_url", "/ws"}}), false},
        // The temporary key must never travel in clear to another machine.
        {"remote ws", grantData({{"websocket_url", "ws://speech.example.com/ws"}}), false},
        {"https url", grantData({{"websocket_url", "https://speech.example.com/ws"}}), false},
    };
    for (const auto &c : cases) {
        // A script without a count serves one request, so each case uses up its own reply and
        // leaves nothing for the next.
        emulator.script("v1/streams", BackendEmulator::data(c.data));
        const auto grant = run(client().startStream(AudioSource::meeting));
        // A fatal check, because error() below is only meaningful on a result that failed.
        ASSERT_EQ(grant.ok(), c.grants) << c.name;
        if (!c.grants) {
            EXPECT_EQ(grant.error(), BackendError::badResponse()) << c.name;
        }
    }

    // The table only looks at whether a grant came out. This compares the whole value, so a member
    // read into the wrong field is noticed.
    emulator.script("v1/streams",
                    BackendEmulator::data(grantData({{"websocket_url", "wss://speech.example.com/ws"}})));
    const auto grant = run(client().startStream(AudioSource::meeting));
    ASSERT_TRUE(grant.ok());
    EXPECT_EQ(grant.value(),
              (SpeechGrant{"s-1", "temp-key", "stt-rt", QUrl("wss://speech.example.com/ws"), 300, 15}));
}

TEST_F(SpeechLeaseTest, GrantFailuresReachTheCaller)
{
    // Nobody has called yet, so this is the account that new users start from. With the used
    // seconds raised to the plan's seconds, the first startStream already finds no time left.
    auto account = emulator.account();
    account.usedSeconds = account.planSeconds;
    emulator.setAccount(account);
    auto grant = run(client().startStream(AudioSource::me));
    ASSERT_FALSE(grant.ok());
    EXPECT_EQ(grant.error().code(), QStringLiteral("QUOTA_EXHAUSTED"));
    EXPECT_EQ(grant.error().status(), 402);

    // The failure now comes from the token source instead of the backend, and the caller receives
    // it wrapped in a BackendError.
    tokens.state->failUnforced = AuthError::signedOut();
    grant = run(client().startStream(AudioSource::me));
    ASSERT_FALSE(grant.ok());
    EXPECT_EQ(grant.error(), BackendError(AuthError::signedOut()));
}

TEST_F(SpeechLeaseTest, HeartbeatRenewsAndReportsTheBackendsStreamCodes)
{
    BackendClient c = client();
    const auto grant = run(c.startStream(AudioSource::me));
    ASSERT_TRUE(grant.ok());

    EXPECT_TRUE(run(c.heartbeat(grant->streamId)).ok());
    // value(0) gives an empty request when none was recorded, so a heartbeat that was never sent
    // fails the comparisons below instead of indexing past the end.
    const auto beat = emulator.requests("/heartbeat").value(0);
    EXPECT_EQ(beat.path, "/v1/streams/" + grant->streamId + "/heartbeat");
    EXPECT_EQ(beat.body, "{}");
    EXPECT_EQ(beat.header("content-type"), "application/json");

    // A reply naming another stream still renews; one without a stream id does not.
    emulator.script("/heartbeat", BackendEmulator::data(QJsonObject{{"stream_id", "someone-else"}}));
    EXPECT_TRUE(run(c.heartbeat(grant->streamId)).ok());
    emulator.script("/heartbeat", BackendEmulator::data(QJsonObject{}));
    auto result = run(c.heartbeat(grant->streamId));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BackendError::badResponse());

    // 401 once: retried with a renewed token.
    emulator.script("/heartbeat", BackendEmulator::unauthorized());
    EXPECT_TRUE(run(c.heartbeat(grant->streamId)).ok());

    emulator.expireStream(grant->streamId);
    result = run(c.heartbeat(grant->streamId));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), QStringLiteral("STREAM_EXPIRED"));

    // The first stream has expired by now, so the STREAM_ENDED case needs a stream of its own.
    const auto other = run(c.startStream(AudioSource::meeting));
    ASSERT_TRUE(other.ok());
    emulator.endStreamRemotely(other->streamId);
    result = run(c.heartbeat(other->streamId));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), QStringLiteral("STREAM_ENDED"));

    // A time-out is not retried.
    emulator.clearRequests();
    emulator.script("/heartbeat", Behaviour::silence());
    // That this stream has already ended does not matter: the scripted silence takes the place of
    // the STREAM_ENDED answer, and the call ends by the fixture's short time-out.
    result = run(c.heartbeat(other->streamId));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BackendError::timedOut());
    EXPECT_EQ(emulator.requests().size(), 1);
}

TEST_F(SpeechLeaseTest, StreamIdIsOnePathSegmentAndAnEmptyIdIsRefused)
{
    BackendClient c = client();
    // Unescaped, this id would climb out of v1/streams and add a query and a fragment. Each "/"
    // becomes %2F, "?" becomes %3F and "#" becomes %23, so the request still reaches the heartbeat
    // route, where no stream has that id.
    auto result = run(c.heartbeat(QStringLiteral("../../me?x=1#f")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), QStringLiteral("STREAM_NOT_FOUND"));
    ASSERT_EQ(emulator.requests().size(), 1);
    EXPECT_EQ(emulator.requests()[0].path, QStringLiteral("/v1/streams/..%2F..%2Fme%3Fx=1%23f/heartbeat"));

    // No id, and the ids that the URL machinery would take for "this folder" or "the folder above"
    // (sending to v1/streams/heartbeat or v1/heartbeat), are refused before anything is sent.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        emulator.clearRequests();
        // Taken before both calls, to show that neither heartbeat nor endStream even asks for a
        // token when the id is refused.
        const qsizetype tokenCalls = tokens.state->calls.size();
        result = run(c.heartbeat(id));
        ASSERT_FALSE(result.ok()) << id.toStdString();
        EXPECT_EQ(result.error().code(), QStringLiteral("INVALID_STREAM_ID")) << id.toStdString();
        LogCapture log;
        // The same refusal does not reach the caller of endStream; it shows only in the log.
        EXPECT_TRUE(runTask(c.endStream(id)));
        EXPECT_TRUE(emulator.requests().isEmpty()) << id.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("ending stream failed:"))) << id.toStdString();
        EXPECT_EQ(tokens.state->calls.size(), tokenCalls) << id.toStdString();
    }

    // Dots inside an id are ordinary characters.
    emulator.clearRequests();
    result = run(c.heartbeat(QStringLiteral("a..b")));
    EXPECT_EQ(result.error().code(), QStringLiteral("STREAM_NOT_FOUND"));
    EXPECT_EQ(emulator.requests().value(0).path, QStringLiteral("/v1/streams/a..b/heartbeat"));
}

TEST_F(SpeechLeaseTest, EndMetersTheStreamAndLogsItsLength)
{
    LogCapture log;
    // The emulator meters on a clock the test moves: the stream lasts exactly 2.6 s.
    FakeClock clock;
    // Installed before startStream, so the stream's start and end are read from the same clock.
    emulator.setClock([&clock] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
    });
    BackendClient c = client();
    const auto grant = run(c.startStream(AudioSource::meeting));
    ASSERT_TRUE(grant.ok());
    EXPECT_EQ(emulator.openStreamCount(), 1);
    clock.advance(std::chrono::milliseconds(2600));
    EXPECT_TRUE(runTask(c.endStream(grant->streamId)));

    EXPECT_EQ(emulator.openStreamCount(), 0);
    EXPECT_DOUBLE_EQ(emulator.meteredSeconds(), 2.6);
    const auto end = emulator.requests("/end").value(0);
    EXPECT_EQ(end.path, "/v1/streams/" + grant->streamId + "/end");
    EXPECT_EQ(end.body, "{}");
    EXPECT_EQ(end.header("content-type"), "application/json");
    // The reply's seconds are the emulator's rounded metering.
    EXPECT_TRUE(log.contains(QStringLiteral("stream ended after 3 s")));

    // The id names no open stream, but the scripted reply answers first. The logged length is
    // therefore the reply's 125, not a time the client measured.
    emulator.script("/end", BackendEmulator::data(QJsonObject{{"seconds", 125}}));
    EXPECT_TRUE(runTask(c.endStream(QStringLiteral("any"))));
    EXPECT_TRUE(log.contains(QStringLiteral("stream ended after 125 s")));
}

TEST_F(SpeechLeaseTest, EndNeverFailsItsCallerAndIsNotRetried)
{
    // The failures are scripted five times so that an unwanted retry would fail too and be
    // counted, rather than be answered by the emulator itself. A 500 is sent once, a 401 once more
    // with a renewed token, and a missing token stops the call before any request.
    const struct
    {
        const char *name;
        std::function<void(emu::BackendEmulator &, FakeTokens &)> setup;
        const char *logged;
        int requestsSent;
    } cases[] = {
        {"no seconds", [](auto &e, auto &) { e.script("/end", BackendEmulator::data(QJsonObject{})); },
         "ending stream failed: The server sent an unexpected response.", 1},
        {"server error",
         [](auto &e, auto &) { e.script("/end", BackendEmulator::error(500, "BOOM", "Broken."), 5); },
         "ending stream failed: Broken.", 1},
        {"two 401", [](auto &e, auto &) { e.script("/end", BackendEmulator::unauthorized(), 5); },
         "ending stream failed: The access token is not valid.", 2},
        {"signed out", [](auto &, auto &t) { t.state->failUnforced = AuthError::signedOut(); },
         "ending stream failed: Sign in to continue.", 0},
    };
    for (const auto &c : cases) {
        // Leftovers would spoil the next case: the server error uses one of its five scripted
        // replies and the 401 case two, and a token failure stays set until it is reset.
        emulator.clearRequests();
        emulator.clearScripts();
        tokens.state->failUnforced.reset();
        c.setup(emulator, tokens);
        LogCapture log;
        EXPECT_TRUE(runTask(client().endStream(QStringLiteral("s-1")))) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << c.name;
        EXPECT_EQ(emulator.requests().size(), c.requestsSent) << c.name;
    }

    // No network at all.
    tokens.state->failUnforced.reset();
    LogCapture log;
    // Had the last case's token failure stayed set, this call would stop at "Sign in to continue."
    // without trying to connect.
    BackendClient offline(QUrl(QStringLiteral("http://127.0.0.1:1/")), tokens.provider(),
                          QStringLiteral("D"));
    EXPECT_TRUE(runTask(offline.endStream(QStringLiteral("s-1"))));
    EXPECT_TRUE(log.contains(
        QStringLiteral("ending stream failed: Can't reach Tovi? Check your internet connection.")));
}

TEST_F(SpeechLeaseTest, DroppedEndTaskStillEndsTheStream)
{
    const auto grant = run(client().startStream(AudioSource::me));
    ASSERT_TRUE(grant.ok());
    {
        // The caller neither awaits the task nor keeps its client.
        auto provider = std::make_unique<BackendClient>(client());
        // Held through the interface, the client is destroyed at the end of this block, just after
        // the returned task is dropped, so the request has to carry on without either of them.
        std::unique_ptr<SpeechKeyProvider> keys = std::move(provider);
        (void)keys->endStream(grant->streamId);
    }
    // No task is left to wait for, so the emulator's count of open streams is the only sign that
    // the request arrived.
    EXPECT_TRUE(waitUntil([&] { return emulator.openStreamCount() == 0; }));
}

TEST_F(SpeechLeaseTest, LogsNeverCarryTokensKeysOrBodies)
{
    LogCapture log;
    BackendClient c = client();
    const auto grant = run(c.startStream(AudioSource::me));
    ASSERT_TRUE(grant.ok());
    ASSERT_TRUE(run(c.heartbeat(grant->streamId)).ok());
    // Text where an object belongs makes the client reject the reply, the moment at which an error
    // message might quote the body. The scripted end reply below does the same with its seconds.
    emulator.script("v1/me", Behaviour::respond(200, R"({"data":{"user":"BODY-MARKER"}})"));
    ASSERT_FALSE(run(c.fetchAccountSnapshot()).ok());
    emulator.script("/end", Behaviour::respond(200, R"({"data":{"seconds":"BODY-MARKER"}})"));
    EXPECT_TRUE(runTask(c.endStream(grant->streamId)));

    // Without any captured line the loop below would pass without checking anything.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(grant->apiKey)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("BODY-MARKER"))) << line.toStdString();
        // Covers every token handed out during the test, not just the latest.
        for (const QString &token : tokens.state->issued)
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }
}

} // namespace

// The stream lease's requests never wait for a connection behind the others: with a burst of line
// translations held by the backend, a heartbeat leaves at once, over a connection kept for the
// lease, and is answered. The backend sees at most six connections at a time, and every translation
// is answered in the end.
TEST_F(SpeechLeaseTest, AHeartbeatNeverWaitsBehindABurstOfTranslations)
{
    BackendClient c = client();
    const auto grant = run(c.startStream(AudioSource::me));
    ASSERT_TRUE(grant.ok()) << grant.error().message().toStdString();
    constexpr int kTranslations = 20;
    // Scripted once per translation, so those that leave the queue later are held as well.
    emulator.script("v1/translate", Behaviour::hold(), kTranslations);
    int answered = 0;
    std::vector<QCoro::Task<void>> calls;
    for (int i = 0; i < kTranslations; ++i) {
        // The long time-out keeps held translations from giving up by themselves, which would free
        // connections and spoil the count.
        BackendClient::Request request{"POST", BackendClient::pathSegments(u"v1/translate"), QByteArray("{}"),
                                       std::chrono::seconds(60)};
        // Counts a translation as answered whatever its outcome, since the result is ignored.
        calls.push_back(c.sendRaw(std::move(request)).then([&answered](auto) { ++answered; }));
    }
    // Ordinary requests may use all connections but the kept ones; the other translations queue in
    // the client. Waiting for exactly this many held requests makes sure the ordinary share is
    // used up before the heartbeat is sent.
    constexpr int kAtOnce = HttpNetwork::kMaxConnectionsPerOrigin - HttpNetwork::kKeptForUrgent;
    ASSERT_TRUE(waitUntil([&] { return emulator.heldCount() == kAtOnce; }));

    const auto beat = runTask(c.heartbeat(grant->streamId));
    ASSERT_TRUE(beat);
    EXPECT_TRUE(beat->ok()) << beat->error().message().toStdString();
    // No translation has finished yet, so the heartbeat cannot have gone out over a connection
    // that one of them gave back.
    EXPECT_EQ(answered, 0);

    // Each release frees connections for queued translations, which are then held in turn, so it
    // takes several rounds. After the last release nothing more is held, and the wait has to end
    // on the answered count instead.
    while (answered < kTranslations) {
        ASSERT_TRUE(waitUntil([&] { return emulator.heldCount() > 0 || answered == kTranslations; }));
        emulator.releaseHeld();
    }
    EXPECT_EQ(emulator.requests("v1/translate").size(), kTranslations);
    // The peak covers the whole test, including the heartbeat sent while the translations were
    // held.
    EXPECT_LE(emulator.mostOpenConnections(), HttpNetwork::kMaxConnectionsPerOrigin);
}
