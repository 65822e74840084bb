#include "SpeechRig.h"

#include "core/Connectivity.h"
#include "core/ReachabilitySource.h"
#include "speech/ChunkQueue.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <thread>

#include <sys/socket.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using daloro::emu::BackendEmulator;
using daloro::emu::Behaviour;
using daloro::emu::SpeechEmulator;
using Step = daloro::emu::SpeechEmulator::Step;
using Trigger = daloro::emu::SpeechEmulator::Trigger;
using Action = daloro::emu::SpeechEmulator::Action;

namespace daloro::test {
namespace {

Step reply(Trigger trigger, int frames, QJsonObject message)
{
    return Step{trigger, frames, Action::reply, std::move(message), 1000};
}
Step act(Trigger trigger, int frames, Action action, int closeCode = 1000)
{
    return Step{trigger, frames, action, {}, closeCode};
}

// Feeds 100 ms of numbered audio every 20 ms while it exists, as a running capture would.
class Feeder
{
public:
    explicit Feeder(SpeechRig &rig)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [&rig] { rig.feed(1600, 1600); });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// Passes a connection's bytes on to the speech emulator: the replies at once, the client's bytes
// only as far as the test lets them (pass()) until it opens the way (open()), as an uplink slower
// than the audio would.
class GatedUplink
{
public:
    explicit GatedUplink(quint16 targetPort)
        : m_targetPort(targetPort)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        // Accepted connections inherit a small receive buffer, so that the backlog stays with the
        // sender instead of the kernel.
        const int small = 4096;
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                attach(client);
        });
    }

    // Passes up to `bytes` of what each client sent and is waiting.
    void pass(qint64 bytes)
    {
        for (auto &[client, upstream] : m_pairs)
            if (client && upstream && upstream->state() == QAbstractSocket::ConnectedState)
                // Never ask read() for more than is there: it allocates what it is asked for.
                upstream->write(client->read(std::min(bytes, client->bytesAvailable())));
    }

    // Lets nothing more through until pass() or open().
    void close() { m_open = false; }

    // From now on, everything passes at once.
    void open()
    {
        m_open = true;
        for (auto &[client, upstream] : m_pairs)
            if (client) {
                client->setReadBufferSize(0);
                pass(client->bytesAvailable());
            }
    }

    [[nodiscard]] QUrl url() const
    {
        QUrl url(QStringLiteral("ws://127.0.0.1/transcribe-websocket"));
        url.setPort(m_server.serverPort());
        return url;
    }

private:
    void attach(QTcpSocket *client)
    {
        client->setReadBufferSize(16384);
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        QObject::connect(upstream, &QTcpSocket::readyRead, client,
                         [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client,
                         [client] { client->disconnectFromHost(); });
        // What arrives before the upstream connection is up is passed once it is.
        QObject::connect(upstream, &QTcpSocket::connected, client, [this, client, upstream] {
            if (m_open)
                upstream->write(client->readAll());
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream] {
            if (m_open && upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        m_pairs.emplace_back(client, upstream);
    }

    const quint16 m_targetPort;
    bool m_open = true;
    QTcpServer m_server;
    std::vector<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
};

// Drives reconnections on the fake clock: whenever the recogniser waits before an attempt (and
// nothing real is under way), the clock moves to the end of the next wait, until `done` holds. The
// clock moves at no other time, so each attempt starts exactly its delay after the last failed.
template<typename Done> bool stepBackOffs(FakeClock &clock, const SonioxTranscriber &transcriber, Done done)
{
    using Stage = SonioxTranscriber::ReconnectStage;
    while (true) {
        if (!waitUntil([&] { return done() || transcriber.reconnectStage() == Stage::backingOff; }, 20s))
            return false;
        if (done())
            return true;
        if (!clock.advanceToNext())
            return false;
        // The woken wait resumes on the next turn.
        QCoreApplication::processEvents();
    }
}

// Moves the clock one monitor period on and returns once the monitor has looked and waits for its
// next turn (a wait of exactly one period was set since).
bool nextLook(FakeClock &clock, Clock::Duration period)
{
    const auto waits = [&] { return std::count(clock.sleeps().begin(), clock.sleeps().end(), period); };
    const auto before = waits();
    clock.advance(period);
    return waitUntil([&] { return waits() > before; });
}

class SonioxTranscriberTest : public ::testing::Test
{
protected:
    // Stops the recogniser (when a test left it running) and checks the one rule every scenario
    // shares: no leased stream outlives it.
    void TearDown() override
    {
        if (transcriber) {
            EXPECT_TRUE(runTask(transcriber->stop(), 10s));
            transcriber.reset();
        }
        // A reconnection abandoned by a pause gives its late grant back by itself, perhaps after
        // the stop: that end is waited for here.
        EXPECT_TRUE(waitUntil([&] { return rig.backend.openStreamCount() == 0; }, 5s))
            << "open streams: " << rig.backend.openStreamCount();
    }

    void start(QStringList vocabulary = {})
    {
        const auto started = runTask(transcriber->start(std::move(vocabulary)));
        ASSERT_TRUE(started.has_value());
        ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    }

    SpeechRig rig;
    std::unique_ptr<SonioxTranscriber> transcriber;
};

TEST_F(SonioxTranscriberTest, StreamsFramesInOrderAndDeliversLinesWithTheAudioCutForEach)
{
    rig.speech.script(
        0, {reply(Trigger::afterFrames, 10,
                  SpeechEmulator::tokens({SpeechEmulator::token(QStringLiteral("Hello"), false, 200, 600)})),
            reply(Trigger::afterFrames, 30,
                  SpeechEmulator::tokens({SpeechEmulator::token(QStringLiteral("Hello world."), true, 200,
                                                                2800, QStringLiteral("2")),
                                          SpeechEmulator::token(QStringLiteral("<end>"), true)}))});
    // The clock never moves: however long a loaded machine takes to carry the frames, no stall
    // check finds the service silent and replaces the stream under the test.
    rig.clock = std::make_shared<FakeClock>();
    transcriber = rig.makeTranscriber();
    start({QStringLiteral(" Daloro "), QStringLiteral("Daloro")});

    // Buffers of odd sizes, from a thread of their own as a device delivers them: frames are cut
    // at 1600 samples whatever the capture's buffer size.
    std::thread device([&] { rig.feed(50000, 777); });
    const bool allFrames =
        waitUntil([&] { return rig.speech.frames(0, SpeechEmulator::FrameKind::audio).size() == 31; });
    device.join();
    ASSERT_TRUE(allFrames);
    ASSERT_TRUE(waitUntil([&] { return rig.finals.size() == 1; }));

    const auto audio = rig.speech.frames(0, SpeechEmulator::FrameKind::audio);
    for (size_t k = 0; k < audio.size(); ++k) {
        ASSERT_EQ(audio[k].data.size(), 3200);
        EXPECT_EQ(firstIndexOfFrame(audio[k].data), (qint64(k) * 1600) % 30000) << "frame " << k;
    }
    const auto &connection = rig.speech.connections()[0];
    EXPECT_EQ(
        connection.start.value(QStringLiteral("context")).toObject().value(QStringLiteral("terms")).toArray(),
        QJsonArray{QStringLiteral("Daloro")});
    EXPECT_EQ(connection.start.value(QStringLiteral("language_hints")).toArray(),
              QJsonArray{QStringLiteral("de")});
    EXPECT_EQ(connection.start.value(QStringLiteral("context"))
                  .toObject()
                  .value(QStringLiteral("general"))
                  .toArray()[1]
                  .toObject()
                  .value(QStringLiteral("value")),
              QStringLiteral("German"));
    EXPECT_EQ(rig.backend.openStreamIds(), QStringList{connection.streamId});

    EXPECT_NE(std::find(rig.liveTexts.begin(), rig.liveTexts.end(), QStringLiteral("Hello")),
              rig.liveTexts.end());
    EXPECT_EQ(rig.finals[0],
              (FinalUtterance{QStringLiteral("Hello world."), QStringLiteral("1"), std::nullopt, false}));
    // The line's audio: its span less 100 ms at both ends, 300 ms to 2700 ms of the stream.
    ASSERT_EQ(rig.labeler->given.size(), 1u);
    ASSERT_TRUE(rig.labeler->given[0].has_value());
    const auto &cut = *rig.labeler->given[0];
    ASSERT_EQ(cut.size(), size_t(2400 * 16));
    for (size_t j = 0; j < cut.size(); j += 997)
        ASSERT_FLOAT_EQ(cut[j], numberedValue(300 * 16 + qint64(j))) << j;
    EXPECT_EQ(rig.labeler->speakers[0], QStringLiteral("2"));

    ASSERT_TRUE(runTask(transcriber->stop()));
    EXPECT_EQ(rig.liveTexts.back(), QString());
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::end).size(), 1u);
    EXPECT_FALSE(rig.capture.running());
    ASSERT_TRUE(waitUntil([&] { return rig.speech.openConnections() == 0; }));
    EXPECT_EQ(rig.speech.connections()[0].closeCode, 1000);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(rig.reconnecting.empty());
}

TEST_F(SonioxTranscriberTest, LinesCarryTheLabellersVoiceAndAreUncertainOnlyForADistantKnownVoice)
{
    struct Case
    {
        SpeakerLabel label;
        bool uncertain;
    };
    const Case cases[] = {
        {{QStringLiteral("1"), 0.4f, false, std::nullopt}, false},
        {{QStringLiteral("1"), 0.41f, false, std::nullopt}, true},
        {{QStringLiteral("2"), 0.9f, true, std::vector<float>{0.25f, 0.5f}}, false},
        {{QStringLiteral("2"), std::nullopt, false, std::nullopt}, false},
    };
    QList<QJsonObject> tokens;
    for (int i = 0; i < 4; ++i) {
        tokens.append(
            SpeechEmulator::token(QStringLiteral("Line %1.").arg(i), true, i * 1000, i * 1000 + 900));
        tokens.append(SpeechEmulator::token(QStringLiteral("<end>"), true));
    }
    rig.speech.script(0, {reply(Trigger::afterFrames, 45, SpeechEmulator::tokens(tokens))});
    for (const auto &c : cases)
        rig.labeler->results.push_back(c.label);
    // The clock never moves: no stall check while the 45 frames go out, however slowly.
    rig.clock = std::make_shared<FakeClock>();
    transcriber = rig.makeTranscriber();
    start();
    rig.feed(16000 * 5);
    ASSERT_TRUE(waitUntil([&] { return rig.finals.size() == 4; }));
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig.finals[i].text, QStringLiteral("Line %1.").arg(i));
        EXPECT_EQ(rig.finals[i].speaker, cases[i].label.label);
        EXPECT_EQ(rig.finals[i].voicePrint, cases[i].label.embedding);
        EXPECT_EQ(rig.finals[i].speakerUncertain, cases[i].uncertain);
        // Under 1.2 s each: labelled without audio.
        EXPECT_FALSE(rig.labeler->given[i].has_value());
    }
}

TEST_F(SonioxTranscriberTest, CollectsASpeakersVoiceFromLongLinesAndHandsItOverAtTenSeconds)
{
    // Four 3 s lines of one speaker: 2.8 s of audio each once trimmed, 11.2 s in all.
    QList<QJsonObject> tokens;
    for (int i = 0; i < 4; ++i) {
        tokens.append(
            SpeechEmulator::token(QStringLiteral("Line %1.").arg(i), true, i * 3000, i * 3000 + 3000));
        tokens.append(SpeechEmulator::token(QStringLiteral("<end>"), true));
    }
    rig.speech.script(0, {reply(Trigger::afterFrames, 125, SpeechEmulator::tokens(tokens))});
    // The clock never moves: no stall check while the 125 frames go out, however slowly.
    rig.clock = std::make_shared<FakeClock>();
    transcriber = rig.makeTranscriber();
    std::vector<std::pair<QString, size_t>> clips;
    QObject::connect(transcriber.get(), &SonioxTranscriber::speakerClipCollected, transcriber.get(),
                     [&](const QString &speaker, const std::vector<float> &samples) {
                         clips.emplace_back(speaker, samples.size());
                     });
    start();
    rig.feed(16000 * 13);
    ASSERT_TRUE(waitUntil([&] { return rig.finals.size() == 4; }));
    // One clip, when the collected voice passed 10 s: all four lines.
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0], (std::pair<QString, size_t>{QStringLiteral("1"), size_t(4 * 2800 * 16)}));
}

TEST_F(SonioxTranscriberTest, CutsAudioOnlyForWellFormedSpansStillHeldAndClearOfDeviceChanges)
{
    transcriber = rig.makeTranscriber();
    start();
    rig.feed(32000);
    Q_EMIT rig.capture.seam(true); // seam opens 0.5 s back: at sample 24000
    rig.feed(8000);
    Q_EMIT rig.capture.seam(false); // closes 0.25 s past 40000: at 44000
    rig.feed(40000);                // 80000 samples, 5 s

    struct Case
    {
        const char *name;
        std::optional<qint64> start, end;
        std::optional<qint64> first; // index of the first sample cut
        qint64 count = 0;
    };
    const Case cases[] = {
        {"no start time", std::nullopt, 1400, std::nullopt},
        {"negative start", -500, 1400, std::nullopt},
        {"end before start", 1400, 200, std::nullopt},
        {"end beyond any stream", 0, SonioxProtocol::kMaxTokenMs + 1, std::nullopt},
        {"trimmed span under a second", 0, 1199, std::nullopt},
        {"exactly a second after trimming", 0, 1200, 1600, 16000},
        {"not yet captured", 4000, 6000, std::nullopt},
        // 1600..78400 overlaps the seam 24000..44000: the longer clean part after it is used.
        {"spans the device change", 0, 5000, 44000, 34400},
        // 16000..48000: clean parts 8000 and 4000 samples, both under a second.
        {"mostly inside the device change", 900, 3100, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = transcriber->audioFor(c.start, c.end, 1000);
        ASSERT_EQ(cut.has_value(), c.first.has_value());
        if (!cut)
            continue;
        ASSERT_EQ(qint64(cut->size()), c.count);
        EXPECT_FLOAT_EQ(cut->front(), numberedValue(*c.first));
        EXPECT_FLOAT_EQ(cut->back(), numberedValue(*c.first + c.count - 1));
    }
}

TEST_F(SonioxTranscriberTest, SendsKeepalivesOnlyWhileNoAudioFlows)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    // No heartbeat wait shares the monitor's deadlines.
    timings.heartbeatUnit = std::chrono::hours(1);
    transcriber = rig.makeTranscriber(timings);
    start();
    const auto audio = [&] { return rig.speech.frames(0, SpeechEmulator::FrameKind::audio).size(); };
    const auto keepalives = [&] { return rig.speech.frames(0, SpeechEmulator::FrameKind::keepalive).size(); };
    // One monitor period on; done once the monitor has looked and waits for its next turn.
    const auto tick = [&] { return nextLook(*clock, timings.monitorPeriod); };
    // 1 s of audio, all of it gone at 0 ms.
    rig.feed(16000, 1600);
    ASSERT_TRUE(waitUntil([&] { return audio() == 10; }));
    // 50 and 100 ms without audio: too soon. 150 ms: the keepalive interval has passed.
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tick());
    EXPECT_EQ(keepalives(), 0u);
    ASSERT_TRUE(tick());
    ASSERT_TRUE(waitUntil([&] { return keepalives() == 1; }));
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::keepalive)[0].data,
              QByteArray("{\"type\":\"keepalive\"}"));
    // They go on while the audio stays away...
    ASSERT_TRUE(tick());
    ASSERT_TRUE(waitUntil([&] { return keepalives() == 2; }));
    // ...and stop while it flows.
    for (size_t i = 1; i <= 4; ++i) {
        rig.feed(1600, 1600);
        ASSERT_TRUE(waitUntil([&] { return audio() == 10 + i; }));
        ASSERT_TRUE(tick());
    }
    EXPECT_EQ(keepalives(), 2u);
    EXPECT_TRUE(rig.reconnecting.empty());
}

TEST_F(SonioxTranscriberTest, AServiceThatStopsAnsweringIsReplacedByANewStream)
{
    // Silence and replies that cannot be read are the same: nothing answers the audio.
    QList<Step> garbage;
    for (int frame = 1; frame <= 30; ++frame)
        garbage.append(
            reply(Trigger::afterFrames, frame, QJsonObject{{QStringLiteral("tokens"), QStringLiteral("?")}}));
    const std::pair<const char *, QList<Step>> cases[] = {
        {"mute", {act(Trigger::afterStart, 0, Action::mute)}},
        {"only unreadable replies", garbage},
    };
    for (const auto &[name, steps] : cases) {
        SCOPED_TRACE(name);
        SpeechRig local;
        auto clock = std::make_shared<FakeClock>();
        local.clock = clock;
        auto timings = shortTimings();
        // No heartbeat wait shares the monitor's deadlines.
        timings.heartbeatUnit = std::chrono::hours(1);
        local.speech.setAcknowledgeEvery(0);
        local.speech.script(0, steps);
        auto t = local.makeTranscriber(timings);
        ASSERT_TRUE(runTask(t->start({})).value().ok());
        const QString first = *t->streamId();
        const auto began = clock->now();
        // A frame goes out in every monitor period and nothing answers: the first look past the
        // 600 ms stall limit (the 13th, at 650 ms) replaces the stream.
        for (size_t frame = 1; local.reconnecting.empty(); ++frame) {
            ASSERT_LT(clock->now() - began, 1s);
            local.feed(1600, 1600);
            ASSERT_TRUE(waitUntil(
                [&] { return local.speech.frames(0, SpeechEmulator::FrameKind::audio).size() == frame; }));
            const auto looks =
                std::count(clock->sleeps().begin(), clock->sleeps().end(), timings.monitorPeriod);
            clock->advance(timings.monitorPeriod);
            ASSERT_TRUE(waitUntil([&] {
                return !local.reconnecting.empty() ||
                       std::count(clock->sleeps().begin(), clock->sleeps().end(), timings.monitorPeriod) >
                           looks;
            }));
        }
        ASSERT_EQ(local.keys->grantTimes.size(), 2u);
        EXPECT_EQ(local.keys->grantTimes[1] - began, 650ms);
        // The new stream answers the audio that goes to it.
        local.speech.setAcknowledgeEvery(5);
        Feeder feeder(local);
        ASSERT_TRUE(waitUntil([&] { return local.reconnecting == std::vector<bool>{true, false}; }));
        EXPECT_EQ(local.speech.connections().size(), 2u);
        EXPECT_FALSE(local.speech.connections()[0].open);
        EXPECT_FALSE(local.backend.openStreamIds().contains(first));
        // The old stream's end was through before the recovery was told.
        EXPECT_EQ(local.backend.openStreamCount(), 1);
        EXPECT_TRUE(local.errors.empty());
        // Audio now goes to the new stream.
        ASSERT_TRUE(
            waitUntil([&] { return local.speech.frames(1, SpeechEmulator::FrameKind::audio).size() >= 5; }));
        EXPECT_TRUE(runTask(t->stop(), 10s));
    }
}

TEST_F(SonioxTranscriberTest, AServiceBehindAConnectionThatStopsPassingDataIsReplacedByANewStream)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    RawWebSocketPeer deaf(true);
    rig.backend.setWebSocketUrl(deaf.url());
    auto timings = shortTimings();
    // No heartbeat wait shares the monitor's deadlines.
    timings.heartbeatUnit = std::chrono::hours(1);
    transcriber = rig.makeTranscriber(timings);
    start();
    rig.backend.setWebSocketUrl(rig.speech.url());
    LogCapture log;
    const auto began = clock->now();

    // Audio until the socket takes no more: the peer reads nothing, so the kernel's buffers fill,
    // a frame waits to leave and the queue behind it fills up. Each turn of the event loop lets a
    // sender that can still write empty the queue, so a full queue after one means it cannot. The
    // clock stands still meanwhile: every frame that left went at `began`.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (transcriber->queuedChunks() == ChunkQueue::kDefaultCapacity)
                return true;
            rig.feed(1600 * 50, 1600);
            return false;
        },
        20s));
    const qint64 dropped = transcriber->droppedChunks();

    // No audio is fed from here on. A frame waiting to leave is audio being handed over right now,
    // so no keepalive goes (it would wait behind that frame, and no later look would come) and the
    // missing replies count as a stall: the first look past the 600 ms stall limit (the 13th, at
    // 650 ms) replaces the stream.
    const auto looks = [&] {
        return std::count(clock->sleeps().begin(), clock->sleeps().end(), timings.monitorPeriod);
    };
    for (int look = 1; rig.reconnecting.empty(); ++look) {
        ASSERT_LE(look, 13);
        const auto before = looks();
        clock->advance(timings.monitorPeriod);
        ASSERT_TRUE(waitUntil([&] { return !rig.reconnecting.empty() || looks() > before; }))
            << "look " << look;
    }
    ASSERT_TRUE(waitUntil([&] { return rig.keys->grantTimes.size() == 2; }));
    EXPECT_EQ(rig.keys->grantTimes[1] - began, 650ms);
    EXPECT_TRUE(log.contains(QStringLiteral("no reply from Soniox for 650 ms; reconnecting")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(transcriber->droppedChunks(), dropped) << "nothing was fed while the stall was found";

    // The new stream is the emulator's and audio flows to it; nothing was shown to the user.
    Feeder feeder(rig);
    ASSERT_TRUE(waitUntil([&] { return rig.reconnecting == std::vector<bool>{true, false}; }));
    ASSERT_EQ(rig.speech.connections().size(), 1u);
    ASSERT_TRUE(
        waitUntil([&] { return rig.speech.frames(0, SpeechEmulator::FrameKind::audio).size() >= 5; }));
    EXPECT_EQ(deaf.upgraded(), 1);
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(SonioxTranscriberTest, ARefusedConnectionFailsTheStartWithItsMessageAndLeavesNothingBehind)
{
    const std::pair<int, QString> cases[] = {
        {401, QStringLiteral("Speech recognition refused the connection. Try again.")},
        {403, QStringLiteral("Speech recognition refused the connection. Try again.")},
        {429, QStringLiteral("Speech recognition is busy. Try again in a moment.")},
        {503, QStringLiteral("Couldn't connect to speech recognition (HTTP 503).")},
    };
    // The clock never moves: a stop waiting for an answer on a socket that is not there would not
    // end.
    rig.clock = std::make_shared<FakeClock>();
    for (const auto &[status, message] : cases) {
        SCOPED_TRACE(status);
        rig.speech.refuseHandshakes(status);
        auto t = rig.makeTranscriber();
        const auto started = runTask(t->start({}));
        ASSERT_TRUE(started.has_value());
        ASSERT_FALSE(started->ok());
        EXPECT_EQ(started->error().message(), message);
        EXPECT_EQ(started->error().origin(), SpeechEngineError::Origin::connection);
        ASSERT_NE(t->connection(), nullptr);
        EXPECT_FALSE(t->connection()->hasSocket());
        EXPECT_EQ(rig.backend.openStreamCount(), 0);
        EXPECT_TRUE(runTask(t->stop(), 5s));
        EXPECT_EQ(rig.capture.starts, 0);
    }
    EXPECT_TRUE(rig.speech.frames().empty());
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(rig.reconnecting.empty());
}

TEST_F(SonioxTranscriberTest, ACaptureThatCannotStartFailsTheStartAndGivesTheStreamBack)
{
    rig.capture.failWith = AudioCaptureError::noInputDevice();
    transcriber = rig.makeTranscriber();
    const auto started = runTask(transcriber->start({}));
    ASSERT_TRUE(started.has_value());
    ASSERT_FALSE(started->ok());
    EXPECT_EQ(started->error().origin(), SpeechEngineError::Origin::capture);
    EXPECT_EQ(started->error().message(), AudioCaptureError::noInputDevice().message());
    EXPECT_EQ(transcriber->connection(), nullptr);
    EXPECT_FALSE(transcriber->streamId().has_value());
    ASSERT_TRUE(waitUntil([&] { return rig.speech.openConnections() == 0; }));
    EXPECT_EQ(rig.speech.connections()[0].closeCode, 1000);
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(SonioxTranscriberTest, AStopWhileTheCaptureIsStartingLeavesNothingRunning)
{
    rig.capture.startDelay = 300ms;
    transcriber = rig.makeTranscriber();
    auto starting = transcriber->start({});
    ASSERT_TRUE(waitUntil([&] { return rig.capture.starts == 1; }));
    ASSERT_TRUE(runTask(transcriber->stop(), 5s));
    const auto started = runTask(std::move(starting), 5s);
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->ok());
    EXPECT_FALSE(rig.capture.running());
    EXPECT_EQ(transcriber->connection(), nullptr);
    EXPECT_FALSE(transcriber->streamId().has_value());
    EXPECT_TRUE(waitUntil([&] { return rig.speech.openConnections() == 0; }));
}

TEST_F(SonioxTranscriberTest, ReconnectsWithGrowingDelaysUntilAGrantComesThrough)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    rig.speech.script(0, {act(Trigger::afterFrames, 3, Action::drop)});
    transcriber = rig.makeTranscriber();
    start();
    rig.backend.script(
        QStringLiteral("v1/streams"),
        BackendEmulator::error(503, QStringLiteral("UNAVAILABLE"), QStringLiteral("Down for a moment.")), 3);
    Feeder feeder(rig);
    ASSERT_TRUE(stepBackOffs(*clock, *transcriber, [&] {
        return rig.reconnecting == std::vector<bool>{true, false};
    }));

    // The start's grant, three refused attempts, then the one that worked, each exactly its delay
    // after the last.
    const auto &times = rig.keys->grantTimes;
    ASSERT_EQ(times.size(), 5u);
    const auto backoff = shortTimings().backoff;
    for (size_t attempt = 1; attempt < 4; ++attempt)
        EXPECT_EQ(times[attempt + 1] - times[attempt], backoff[attempt]) << "attempt " << attempt + 1;
    EXPECT_EQ(rig.speech.connections().size(), 2u);
    // The old stream's end was through before the recovery was told.
    EXPECT_EQ(rig.backend.openStreamCount(), 1);
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(SonioxTranscriberTest, ABackOffBegunOfflineEndsWhenTheNetworkReturnsOneBegunOnlineLastsItsDelay)
{
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "begun offline" : "begun online");
        SpeechRig local;
        auto clock = std::make_shared<FakeClock>();
        ReachabilitySource network;
        Connectivity connectivity(&network, clock);
        local.clock = clock;
        local.connectivity = &connectivity;
        auto timings = shortTimings();
        timings.backoff = {0ms, 30s, 30s, 30s, 30s, 30s, 30s};
        timings.reconnectDeadline = 180s;
        local.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
        auto t = local.makeTranscriber(timings);
        ASSERT_TRUE(runTask(t->start({})).value().ok());
        // The first attempt starts at once and its grant is refused: the second waits 30 s.
        local.backend.script(
            QStringLiteral("v1/streams"),
            BackendEmulator::error(503, QStringLiteral("UNAVAILABLE"), QStringLiteral("Down.")));
        if (offline)
            Q_EMIT network.reported(false);
        Feeder feeder(local);
        const auto backOffEnd = clock->now() + 30s;
        ASSERT_TRUE(waitUntil([&] { return clock->waitsUntil(backOffEnd); }));
        ASSERT_EQ(local.keys->grantTimes.size(), 2u);
        if (offline) {
            Q_EMIT network.reported(true);
        } else {
            // The network's coming and going changes nothing for a back-off begun online.
            Q_EMIT network.reported(false);
            Q_EMIT network.reported(true);
            clock->advance(30s - 1ns);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(local.keys->grantTimes.size(), 2u);
            clock->advance(1ns);
        }
        ASSERT_TRUE(waitUntil([&] { return local.reconnecting == std::vector<bool>{true, false}; }));
        ASSERT_EQ(local.keys->grantTimes.size(), 3u);
        EXPECT_EQ(local.keys->grantTimes[2] - local.keys->grantTimes[1], offline ? 0s : 30s);
        EXPECT_TRUE(local.errors.empty());
        EXPECT_TRUE(runTask(t->stop(), 10s));
        EXPECT_EQ(local.backend.openStreamCount(), 0);
        EXPECT_EQ(*local.keys->pendingEnds, 0);
    }
}

TEST_F(SonioxTranscriberTest, ASignInFailureDuringAReconnectionEndsItOnlyWhenTheServiceRefused)
{
    struct Case
    {
        const char *name;
        AuthError failure;
        bool givesUp;
    };
    const Case cases[] = {
        {"unreachable", AuthError::unavailable(QStringLiteral("Can't reach the sign-in service.")), false},
        // An unreadable renewal reply is not a refusal: the session is kept and so is the stream.
        {"unreadable reply", AuthError::unexpected(QStringLiteral("Unreadable.")), false},
        {"signed out", AuthError::signedOut(), true},
        {"refused", AuthError::server(QStringLiteral("Refused.")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpeechRig local;
        auto clock = std::make_shared<FakeClock>();
        local.clock = clock;
        const auto timings = shortTimings();
        local.speech.script(0, {act(Trigger::afterFrames, 3, Action::drop)});
        auto t = local.makeTranscriber(timings);
        ASSERT_TRUE(runTask(t->start({})).value().ok());
        local.keys->failures.push_back(BackendError(c.failure));
        Feeder feeder(local);
        if (c.givesUp) {
            ASSERT_TRUE(stepBackOffs(*clock, *t, [&] { return local.errors.size() == 1; }));
            EXPECT_EQ(local.keys->grantTimes.size(), 2u);
            EXPECT_EQ(t->connection(), nullptr);
        } else {
            ASSERT_TRUE(stepBackOffs(*clock, *t, [&] {
                return local.reconnecting == std::vector<bool>{true, false};
            }));
            EXPECT_TRUE(local.errors.empty());
            // The failed grant is retried after the next delay, as any failure would be.
            ASSERT_EQ(local.keys->grantTimes.size(), 3u);
            EXPECT_EQ(local.keys->grantTimes[2] - local.keys->grantTimes[1], timings.backoff[1]);
            // The old stream's end was through before the recovery was told.
            EXPECT_EQ(local.backend.openStreamCount(), 1);
        }
        EXPECT_TRUE(runTask(t->stop(), 10s));
        EXPECT_EQ(local.backend.openStreamCount(), 0);
        // Every end was through when the stop returned.
        EXPECT_EQ(*local.keys->pendingEnds, 0);
    }
}

TEST_F(SonioxTranscriberTest, GivesUpOnARefusedGrantAndWhenTheDeadlinePasses)
{
    struct Case
    {
        const char *name;
        Behaviour refusal;
        std::vector<std::chrono::milliseconds> attempts; // after the loss
        QString code;
    };
    // With a 1 s deadline the attempts start at 0, 40, 120, 280, 600 and 1200 ms: the last one
    // begins its wait before the deadline.
    const Case cases[] = {
        {"payment required",
         BackendEmulator::error(402, QStringLiteral("QUOTA_EXHAUSTED"), QStringLiteral("Out of time.")),
         {0ms},
         QStringLiteral("QUOTA_EXHAUSTED")},
        {"busy until the deadline",
         BackendEmulator::error(429, QStringLiteral("BUSY"), QStringLiteral("Busy.")),
         {0ms, 40ms, 120ms, 280ms, 600ms, 1200ms},
         QStringLiteral("BUSY")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpeechRig local;
        auto clock = std::make_shared<FakeClock>();
        local.clock = clock;
        local.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
        auto timings = shortTimings();
        timings.reconnectDeadline = 1000ms;
        auto t = local.makeTranscriber(timings);
        // The reports in the order they came: the failure before the end of the reconnection.
        std::vector<std::string> reports;
        QObject::connect(t.get(), &SpeechEngine::failed, t.get(),
                         [&](const SpeechEngineError &) { reports.push_back("failed"); });
        QObject::connect(t.get(), &SpeechEngine::reconnectingChanged, t.get(),
                         [&](bool on) { reports.push_back(on ? "reconnecting" : "reconnected"); });
        ASSERT_TRUE(runTask(t->start({})).value().ok());
        local.backend.script(QStringLiteral("v1/streams"), c.refusal, 100);
        Feeder feeder(local);
        ASSERT_TRUE(stepBackOffs(*clock, *t, [&] { return local.reconnecting.size() == 2; }));
        EXPECT_EQ(local.errors.size(), 1u);
        EXPECT_EQ(local.errors[0].backendCode(), c.code);
        EXPECT_EQ(local.reconnecting, (std::vector<bool>{true, false}));
        EXPECT_EQ(reports, (std::vector<std::string>{"reconnecting", "failed", "reconnected"}));
        const auto &times = local.keys->grantTimes;
        ASSERT_EQ(times.size(), c.attempts.size() + 1);
        for (size_t i = 0; i < c.attempts.size(); ++i)
            EXPECT_EQ(times[i + 1] - times[1], c.attempts[i]) << "attempt " << i + 1;
        EXPECT_FALSE(local.capture.running());
        EXPECT_EQ(t->connection(), nullptr);
        EXPECT_EQ(local.backend.openStreamCount(), 0);
    }
}

TEST_F(SonioxTranscriberTest, AServiceThatAcceptsAndThenErrorsIsRetriedWithGrowingDelaysNotInALoop)
{
    const auto refuse = [](Trigger trigger, int frames) {
        return QList<Step>{
            reply(trigger, frames, SpeechEmulator::error(QStringLiteral("503"), QStringLiteral("busy"))),
            act(Trigger::next, 0, Action::close, 1011)};
    };
    rig.speech.script(0, refuse(Trigger::afterFrames, 2));
    for (int i = 1; i < 20; ++i)
        rig.speech.script(i, refuse(Trigger::afterStart, 0));
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    timings.reconnectDeadline = 1000ms;
    transcriber = rig.makeTranscriber(timings);
    start();
    Feeder feeder(rig);
    ASSERT_TRUE(stepBackOffs(*clock, *transcriber, [&] { return rig.errors.size() == 1; }));

    // One reconnection throughout: the connections that opened and failed were attempts, not
    // recoveries, so the delays kept growing and the deadline held.
    EXPECT_EQ(rig.reconnecting, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.errors[0].origin(), SpeechEngineError::Origin::service);
    // The start and the six attempts the 1 s deadline lets begin (0, 40, 120, 280, 600, 1200 ms).
    const auto &times = rig.keys->grantTimes;
    ASSERT_EQ(times.size(), 7u);
    for (size_t attempt = 1; attempt + 1 < times.size(); ++attempt)
        EXPECT_EQ(times[attempt + 1] - times[attempt], timings.backoff[attempt]) << "attempt " << attempt + 1;
    EXPECT_EQ(rig.speech.connections().size(), times.size());
}

TEST_F(SonioxTranscriberTest, AServiceThatDropsEveryFewSecondsKeepsListeningWithEveryLineOnce)
{
    // Every connection answers, gives one line and is cut off 2.5 s of audio in, for 300 s of audio
    // on the product's delays and deadline: each loss after a recovery is a reconnection of its
    // own, so none of them runs out of time.
    constexpr int kConnections = 130;
    const auto line = [](int connection) { return QStringLiteral("Line %1.").arg(connection); };
    for (int c = 0; c < kConnections; ++c)
        rig.speech.script(c, {reply(Trigger::afterFrames, 10,
                                    SpeechEmulator::tokens(
                                        {SpeechEmulator::token(line(c), true, 100, 900, QStringLiteral("1")),
                                         SpeechEmulator::token(QStringLiteral("<end>"), true)})),
                              act(Trigger::afterFrames, 25, Action::drop)});
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    SonioxTimings timings;
    // No heartbeat wait shares the clock's deadlines.
    timings.heartbeatUnit = std::chrono::hours(1);
    transcriber = rig.makeTranscriber(timings);
    start();
    using Stage = SonioxTranscriber::ReconnectStage;
    int connections = 0;
    while (clock->now() < 300s) {
        const int c = connections++;
        ASSERT_LT(c, kConnections);
        // The connection is up and may be sent audio: the start's, or a reconnection's that waits
        // for its first answer (moving the clock through any delay the recogniser waits out).
        const auto ready = [&] {
            return !rig.errors.empty() ||
                   (rig.speech.connections().size() > size_t(c) &&
                    (transcriber->reconnectStage() == Stage::confirming || !transcriber->isReconnecting()));
        };
        while (true) {
            ASSERT_TRUE(promptly([&] {
                return ready() || transcriber->reconnectStage() == Stage::backingOff;
            })) << "connection "
                << c;
            if (ready())
                break;
            // The back-off's wait is set on the next turn of the loop.
            ASSERT_TRUE(promptly([&] { return clock->nextDeadline().has_value(); }));
            clock->advanceToNext();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(rig.errors.empty()) << "gave up at " << clock->now().count() / 1000000 << " ms";
        // 2.5 s of audio, then the clock moves on by as much; the last frame is cut off.
        rig.feed(1600 * 25, 1600);
        ASSERT_TRUE(promptly([&] {
            return rig.speech.frames(c, SpeechEmulator::FrameKind::audio).size() == 25;
        })) << "connection "
            << c;
        clock->advance(2500ms);
    }
    ASSERT_TRUE(promptly([&] { return rig.finals.size() == size_t(connections); }));
    for (int c = 0; c < connections; ++c)
        EXPECT_EQ(rig.finals[size_t(c)].text, line(c));
    // The last loss is being recovered from, as each before it was.
    ASSERT_TRUE(stepBackOffs(*clock, *transcriber,
                             [&] { return rig.speech.connections().size() > size_t(connections); }));
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_GE(connections, 120);
    // One grant for the start and one for each loss: every first attempt worked.
    EXPECT_EQ(rig.keys->grantTimes.size(), size_t(connections) + 1);
}

TEST_F(SonioxTranscriberTest, AServiceThatAcceptsAndDropsAtOnceIsNotAskedForGrantsFasterThanTheDelays)
{
    // Every new connection is cut as soon as it opens: each is a failed attempt of one reconnection.
    rig.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
    for (int i = 1; i < 20; ++i)
        rig.speech.script(i, {act(Trigger::afterStart, 0, Action::drop)});
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    timings.reconnectDeadline = 1000ms;
    transcriber = rig.makeTranscriber(timings);
    start();
    Feeder feeder(rig);
    ASSERT_TRUE(stepBackOffs(*clock, *transcriber, [&] { return rig.errors.size() == 1; }));
    EXPECT_EQ(rig.reconnecting, (std::vector<bool>{true, false}));
    // The start and the six attempts the 1 s deadline lets begin, each its delay after the last.
    const auto &times = rig.keys->grantTimes;
    ASSERT_EQ(times.size(), 7u);
    for (size_t attempt = 1; attempt + 1 < times.size(); ++attempt)
        EXPECT_EQ(times[attempt + 1] - times[attempt], timings.backoff[attempt]) << "attempt " << attempt + 1;
}

TEST_F(SonioxTranscriberTest, AReconnectionWhileTheSourceDeliversNothingRecoversOnceTheSocketHolds)
{
    // Nothing to answer means no reply: a socket that stays up without an error for the whole
    // confirmation wait is a recovery, and not a moment sooner.
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    // No heartbeat wait shares the confirmation's deadline.
    timings.heartbeatUnit = std::chrono::hours(1);
    rig.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
    rig.speech.script(1, {act(Trigger::afterFrames, 1, Action::drop)});
    transcriber = rig.makeTranscriber(timings);
    start();
    rig.feed(1600 * 3, 1600);
    ASSERT_TRUE(waitUntil(
        [&] { return transcriber->reconnectStage() == SonioxTranscriber::ReconnectStage::confirming; }));
    const auto confirmed = clock->now() + timings.confirmWait;
    ASSERT_TRUE(clock->waitsUntil(confirmed));
    clock->advance(timings.confirmWait - 1ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(clock->waitsUntil(confirmed)) << "still confirming";
    EXPECT_EQ(rig.reconnecting, std::vector<bool>{true});
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return rig.reconnecting == std::vector<bool>{true, false}; }));
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_NE(transcriber->connection(), nullptr);
    EXPECT_EQ(rig.speech.connections().size(), 2u);
    EXPECT_EQ(rig.speech.openConnections(), 1);
    // The old stream's end was through before the recovery was told.
    EXPECT_EQ(rig.backend.openStreamCount(), 1);

    // That connection never answered: its loss does not start over at once, the delays go on.
    const auto lost = clock->now();
    rig.feed(1600, 1600);
    ASSERT_TRUE(waitUntil(
        [&] { return transcriber->reconnectStage() == SonioxTranscriber::ReconnectStage::backingOff; }));
    ASSERT_TRUE(clock->waitsUntil(lost + timings.backoff[1]));
    EXPECT_EQ(rig.keys->grantTimes.size(), 2u);
}

TEST_F(SonioxTranscriberTest, EachReconnectionConnectsToTheAddressOfItsOwnGrant)
{
    rig.backend.setWebSocketUrl(rig.speech.url(QStringLiteral("/first")));
    rig.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
    transcriber = rig.makeTranscriber();
    start();
    rig.backend.setWebSocketUrl(rig.speech.url(QStringLiteral("/second")));
    Feeder feeder(rig);
    ASSERT_TRUE(waitUntil([&] { return rig.reconnecting == std::vector<bool>{true, false}; }));
    ASSERT_EQ(rig.speech.connections().size(), 2u);
    EXPECT_EQ(rig.speech.connections()[0].path, QStringLiteral("/first"));
    EXPECT_EQ(rig.speech.connections()[1].path, QStringLiteral("/second"));
}

TEST_F(SonioxTranscriberTest, AStopDuringAReconnectionAttemptEndsTheNewStreamAndStartsNoHeartbeats)
{
    enum class Moment { grantInFlight, opening, waitingForTheFirstReply };
    for (const auto moment : {Moment::grantInFlight, Moment::opening, Moment::waitingForTheFirstReply}) {
        SCOPED_TRACE(int(moment));
        SpeechRig local;
        local.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
        local.speech.script(1, {act(Trigger::afterStart, 0, Action::mute)});
        // The clock never moves: a stop waiting for an answer that cannot come would not end.
        auto clock = std::make_shared<FakeClock>();
        local.clock = clock;
        const auto timings = shortTimings();
        auto t = local.makeTranscriber(timings);
        ASSERT_TRUE(runTask(t->start({})).value().ok());
        // Accepts the new connection's TCP and never answers its upgrade.
        QTcpServer silent;
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        if (moment == Moment::grantInFlight)
            local.backend.script(QStringLiteral("v1/streams"), Behaviour::delayed(300ms));
        if (moment == Moment::opening) {
            QUrl url(QStringLiteral("ws://127.0.0.1/"));
            url.setPort(silent.serverPort());
            local.backend.setWebSocketUrl(url);
        }
        {
            Feeder feeder(local);
            switch (moment) {
            case Moment::grantInFlight:
                ASSERT_TRUE(waitUntil([&] { return local.keys->grantTimes.size() == 2; }));
                break;
            case Moment::opening:
                ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
                break;
            case Moment::waitingForTheFirstReply:
                ASSERT_TRUE(waitUntil([&] { return local.speech.connections().size() == 2; }));
                break;
            }
        }
        ASSERT_TRUE(runTask(t->stop(), 5s));
        // Both streams are ended, a late grant included (given back once it came).
        EXPECT_TRUE(waitUntil([&] {
            return local.backend.requests(QStringLiteral("/end")).size() == 2 &&
                   local.backend.openStreamCount() == 0;
        }));
        EXPECT_EQ(local.speech.openConnections(), 0);
        // No heartbeat waits: neither the start's nor one of a recovery (both due 300 ms on).
        EXPECT_FALSE(clock->waitsUntil(clock->now() + 300ms));
        clock->advance(1s);
        QCoreApplication::processEvents();
        EXPECT_EQ(local.backend.requests(QStringLiteral("/heartbeat")).size(), 0);
        EXPECT_EQ(local.reconnecting, (std::vector<bool>{true, false}));
        EXPECT_TRUE(local.errors.empty());
    }
}

TEST_F(SonioxTranscriberTest, APauseAndResumeWhileAReconnectionGrantIsOnItsWayKeepsTheResumedStream)
{
    rig.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
    transcriber = rig.makeTranscriber();
    start();
    rig.backend.script(QStringLiteral("v1/streams"), Behaviour::delayed(400ms));
    {
        Feeder feeder(rig);
        ASSERT_TRUE(waitUntil([&] { return rig.keys->grantTimes.size() == 2; }));
    }
    ASSERT_TRUE(runTask(transcriber->pause()));
    const auto resumed = runTask(transcriber->resume());
    ASSERT_TRUE(resumed.has_value() && resumed->ok());
    const QString resumedStream = *transcriber->streamId();
    // Once the late grant is in, it is given back, and the resumed stream and socket stay as they
    // were.
    ASSERT_TRUE(waitUntil([&] { return *rig.keys->pendingGrants == 0 && *rig.keys->pendingEnds == 0; }));
    ASSERT_TRUE(waitUntil([&] { return rig.reconnecting.size() == 2; }));
    EXPECT_EQ(rig.reconnecting, (std::vector<bool>{true, false}));
    EXPECT_FALSE(transcriber->isReconnecting());
    EXPECT_EQ(transcriber->streamId(), resumedStream);
    EXPECT_TRUE(waitUntil([&] { return rig.backend.openStreamIds() == QStringList{resumedStream}; }))
        << rig.backend.openStreamIds().join(u' ').toStdString();
    EXPECT_EQ(rig.speech.connections().size(), 2u);
    EXPECT_EQ(rig.speech.openConnections(), 1);
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(SonioxTranscriberTest, TheResumedStreamIsReconnectedWhenLostBeforeAnAbandonedReconnectionEnds)
{
    // The first socket drops; its reconnection's grant is slow. Paused and resumed meanwhile, the
    // resumed socket drops too, while that abandoned reconnection still waits for its grant: the
    // loss of the resumed socket must still be recovered from.
    rig.speech.script(0, {act(Trigger::afterFrames, 2, Action::drop)});
    rig.speech.script(1, {act(Trigger::afterFrames, 2, Action::drop)});
    transcriber = rig.makeTranscriber();
    start();
    rig.backend.script(QStringLiteral("v1/streams"), Behaviour::delayed(1500ms));
    Feeder feeder(rig);
    ASSERT_TRUE(waitUntil([&] { return rig.keys->grantTimes.size() == 2; }));
    ASSERT_TRUE(runTask(transcriber->pause()));
    const auto resumed = runTask(transcriber->resume());
    ASSERT_TRUE(resumed.has_value() && resumed->ok());

    ASSERT_TRUE(waitUntil([&] { return rig.speech.connections().size() == 3u; }, 10s));
    ASSERT_TRUE(
        waitUntil([&] { return !transcriber->isReconnecting() && rig.reconnecting.back() == false; }));
    EXPECT_EQ(rig.speech.openConnections(), 1);
    // The abandoned reconnection's grant, once in, is given back: only the current stream is open.
    ASSERT_TRUE(waitUntil([&] { return *rig.keys->pendingGrants == 0 && *rig.keys->pendingEnds == 0; }));
    EXPECT_EQ(rig.backend.openStreamIds(), QStringList{*transcriber->streamId()})
        << rig.backend.openStreamIds().join(u' ').toStdString();
    EXPECT_TRUE(rig.errors.empty());
}

TEST_F(SonioxTranscriberTest, AnExpiredStreamIsReplacedAndATakenOverStreamStopsWithItsError)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    const auto timings = shortTimings();
    // The grants ask for a heartbeat every 30 of their seconds.
    const auto heartbeat = 30 * timings.heartbeatUnit;
    transcriber = rig.makeTranscriber(timings);
    start();
    Feeder feeder(rig);
    const QString first = *transcriber->streamId();
    rig.backend.expireStream(first);
    // The next heartbeat finds the lease gone, and the stream is replaced.
    ASSERT_TRUE(clock->waitsUntil(clock->now() + heartbeat));
    clock->advance(heartbeat);
    ASSERT_TRUE(waitUntil([&] { return rig.reconnecting == std::vector<bool>{true, false}; }));
    const QString second = *transcriber->streamId();
    EXPECT_NE(second, first);
    EXPECT_EQ(rig.backend.openStreamIds(), QStringList{second});

    // The new stream's heartbeats start with it.
    rig.backend.endStreamRemotely(second);
    ASSERT_TRUE(clock->waitsUntil(clock->now() + heartbeat));
    clock->advance(heartbeat);
    ASSERT_TRUE(waitUntil([&] { return rig.errors.size() == 1; }));
    EXPECT_EQ(rig.errors[0].backendCode(), QStringLiteral("STREAM_ENDED"));
    EXPECT_FALSE(rig.capture.running());
    EXPECT_EQ(transcriber->connection(), nullptr);
    EXPECT_EQ(rig.reconnecting.size(), 2u);
}

TEST_F(SonioxTranscriberTest, PauseDeliversTheLiveLineAndHoldsNoStreamResumeLeasesANewOne)
{
    // The clock never moves: nothing in a pause or a resume waits for time to pass.
    rig.clock = std::make_shared<FakeClock>();
    rig.speech.script(0, {reply(Trigger::afterFrames, 3,
                                SpeechEmulator::tokens({SpeechEmulator::token(QStringLiteral("Good morning"),
                                                                              false, 0, 300)}))});
    transcriber = rig.makeTranscriber();
    start({QStringLiteral("Daloro")});
    const QString first = *transcriber->streamId();
    rig.feed(8000);
    ASSERT_TRUE(waitUntil([&] { return !rig.liveTexts.empty(); }));

    ASSERT_TRUE(runTask(transcriber->pause()));
    EXPECT_TRUE(transcriber->isPaused());
    ASSERT_EQ(rig.finals.size(), 1u);
    EXPECT_EQ(rig.finals[0].text, QStringLiteral("Good morning"));
    EXPECT_EQ(rig.liveTexts.back(), QString());
    EXPECT_FALSE(rig.capture.running());
    EXPECT_EQ(rig.backend.openStreamCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return rig.speech.openConnections() == 0; }));
    EXPECT_EQ(rig.speech.connections()[0].closeCode, 1000);
    // A second pause changes nothing.
    ASSERT_TRUE(runTask(transcriber->pause()));
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::end).size(), 1u);

    const auto resumed = runTask(transcriber->resume());
    ASSERT_TRUE(resumed.has_value() && resumed->ok());
    EXPECT_FALSE(transcriber->isPaused());
    EXPECT_NE(*transcriber->streamId(), first);
    ASSERT_EQ(rig.speech.connections().size(), 2u);
    EXPECT_EQ(rig.speech.connections()[1]
                  .start.value(QStringLiteral("context"))
                  .toObject()
                  .value(QStringLiteral("terms")),
              QJsonArray{QStringLiteral("Daloro")});
    rig.feed(3200);
    ASSERT_TRUE(
        waitUntil([&] { return rig.speech.frames(1, SpeechEmulator::FrameKind::audio).size() == 2; }));
    // The audio numbering goes on, and the new stream's frames start where capture resumed.
    EXPECT_EQ(firstIndexOfFrame(rig.speech.frames(1, SpeechEmulator::FrameKind::audio)[0].data), 8000);
    // Resuming a recogniser that is not paused changes nothing.
    ASSERT_TRUE(runTask(transcriber->resume()).value().ok());
    EXPECT_EQ(rig.speech.connections().size(), 2u);
}

TEST_F(SonioxTranscriberTest, TheLiveTextIsClearedBeforeItComesBackAsALineAtAStopAPauseAndAReconnection)
{
    enum class End { stop, pause, reconnection };
    for (const auto end : {End::stop, End::pause, End::reconnection}) {
        SCOPED_TRACE(int(end));
        SpeechRig local;
        local.speech.script(0, {reply(Trigger::afterFrames, 3,
                                      SpeechEmulator::tokens({SpeechEmulator::token(
                                          QStringLiteral("Good morning"), false, 0, 300)})),
                                act(Trigger::afterFrames, 6, Action::drop)});
        auto t = local.makeTranscriber();
        ASSERT_TRUE(runTask(t->start({})).value().ok());
        // The labeller answers at once: the line is delivered within the call that hands it over.
        std::vector<QString> events;
        QObject::connect(t.get(), &SpeechEngine::liveTextChanged, t.get(),
                         [&](const QString &text, const std::optional<QString> &) {
                             events.push_back(QStringLiteral("live: ") + text);
                         });
        QObject::connect(t.get(), &SpeechEngine::lineFinished, t.get(), [&](const FinalUtterance &line) {
            events.push_back(QStringLiteral("line: ") + line.text);
        });
        local.feed(1600 * 3, 1600);
        ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
        switch (end) {
        case End::stop:
            ASSERT_TRUE(runTask(t->stop()));
            break;
        case End::pause:
            ASSERT_TRUE(runTask(t->pause()));
            break;
        case End::reconnection:
            local.feed(1600 * 3, 1600);
            ASSERT_TRUE(waitUntil([&] { return !local.reconnecting.empty(); }));
            break;
        }
        EXPECT_EQ(events,
                  (std::vector<QString>{QStringLiteral("live: Good morning"), QStringLiteral("live: "),
                                        QStringLiteral("line: Good morning")}));
        EXPECT_TRUE(runTask(t->stop(), 10s));
    }
}

TEST_F(SonioxTranscriberTest, AStopSendsWhatTheConverterStillHoldsBeforeTheEndOfAudio)
{
    transcriber = rig.makeTranscriber();
    start();
    // 0.3 s at 48 kHz: three whole frames once converted, the last few milliseconds of which stay
    // inside the resampler until the stop flushes it.
    rig.capture.feed(std::vector<qint16>(14400, 1000), 48000);
    ASSERT_TRUE(runTask(transcriber->stop()));
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::audio).size(), 3u);
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::end).size(), 1u);
}

TEST_F(SonioxTranscriberTest, StopWaitsABoundedTimeForTheServiceAndKeepsTheLiveText)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    const auto timings = shortTimings();
    rig.speech.script(0, {reply(Trigger::afterFrames, 3,
                                SpeechEmulator::tokens(
                                    {SpeechEmulator::token(QStringLiteral("Almost there"), false, 0, 300)})),
                          act(Trigger::onEnd, 0, Action::mute)});
    transcriber = rig.makeTranscriber(timings);
    start();
    rig.feed(8000);
    ASSERT_TRUE(waitUntil([&] { return !rig.liveTexts.empty(); }));
    auto stopped = std::make_shared<bool>(false);
    auto stopping = transcriber->stop().then([stopped] { *stopped = true; });
    // The end of the audio went out and the stop waits exactly the finish wait for the reply.
    const auto limit = clock->now() + timings.finishWait;
    ASSERT_TRUE(waitUntil([&] {
        return rig.speech.frames(0, SpeechEmulator::FrameKind::end).size() == 1 && clock->waitsUntil(limit);
    }));
    clock->advance(timings.finishWait - 1ns);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(*stopped);
    clock->advance(1ns);
    ASSERT_TRUE(waitUntil([&] { return *stopped; }));
    ASSERT_EQ(rig.finals.size(), 1u);
    EXPECT_EQ(rig.finals[0].text, QStringLiteral("Almost there"));
    // Every frame captured before the stop went out before the end frame.
    const auto &frames = rig.speech.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().kind, SpeechEmulator::FrameKind::end);
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::audio).size(), 5u);
    // Stopping again is harmless.
    ASSERT_TRUE(runTask(transcriber->stop()));
    EXPECT_EQ(rig.finals.size(), 1u);
}

TEST_F(SonioxTranscriberTest, AStopOverASlowUplinkSendsEveryQueuedFrameBeforeTheEndOfAudio)
{
    // The backlog leaves far slower than it was captured, yet it keeps leaving: the stop waits for
    // it instead of cutting it off after the finish wait.
    GatedUplink uplink(rig.speech.url().port());
    rig.backend.setWebSocketUrl(uplink.url());
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    timings.heartbeatUnit = std::chrono::hours(1);
    transcriber = rig.makeTranscriber(timings);
    start();
    ASSERT_TRUE(
        waitUntil([&] { return rig.speech.frames(0, SpeechEmulator::FrameKind::start).size() == 1; }));
    uplink.close();
    rig.feed(1600 * 100, 1600);
    // Enough left at the stop that sending it takes several finish waits.
    ASSERT_TRUE(waitUntil([&] { return transcriber->queuedChunks() > 40; }));
    QCoreApplication::processEvents();

    auto stopping = transcriber->stop();
    const auto stopBegan = clock->now();
    // Each time a frame leaves, the stop waits one finish wait afresh; the clock is then moved to
    // just before that wait ends, and the next frame is let through.
    while (transcriber->queuedChunks() > 0) {
        const qsizetype before = transcriber->queuedChunks();
        ASSERT_TRUE(waitUntil([&] {
            uplink.pass(1024);
            return transcriber->queuedChunks() < before;
        }));
        ASSERT_TRUE(waitUntil([&] {
            return transcriber->queuedChunks() == 0 || clock->waitsUntil(clock->now() + timings.finishWait);
        }));
        clock->advance(timings.finishWait - 1ms);
    }
    EXPECT_GT(clock->now() - stopBegan, 3 * timings.finishWait);
    // What the kernel still holds reaches the service, which then finishes.
    uplink.open();
    ASSERT_TRUE(runTask(std::move(stopping), 30s));
    EXPECT_EQ(transcriber->droppedChunks(), 0);
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::audio).size(), 100u);
    EXPECT_EQ(rig.speech.frames(0, SpeechEmulator::FrameKind::end).size(), 1u);
}

TEST_F(SonioxTranscriberTest, ReportsDigitalSilenceAfterItsDurationAndSoundWhenItReturns)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    timings.heartbeatUnit = std::chrono::hours(1);
    transcriber = rig.makeTranscriber(timings);
    start();
    // One monitor period of zeros or of sound, then the monitor's look at it.
    const auto period = [&](bool sound) {
        if (sound)
            rig.feed(800, 800);
        else
            rig.capture.feed(std::vector<qint16>(800, 0));
        return nextLook(*clock, timings.monitorPeriod);
    };
    // 200 ms of silence: reported at the fourth look, once.
    for (int look = 1; look <= 3; ++look) {
        ASSERT_TRUE(period(false));
        EXPECT_TRUE(rig.silent.empty()) << "look " << look;
    }
    ASSERT_TRUE(period(false));
    EXPECT_EQ(rig.silent, std::vector<bool>{true});
    ASSERT_TRUE(period(false));
    EXPECT_EQ(rig.silent, std::vector<bool>{true});
    // The first period with sound ends it.
    ASSERT_TRUE(period(true));
    EXPECT_EQ(rig.silent, (std::vector<bool>{true, false}));
}

TEST_F(SonioxTranscriberTest, OnlyAPeriodTheCaptureRanThroughWholeHasItsRateJudged)
{
    auto clock = std::make_shared<FakeClock>();
    rig.clock = clock;
    auto timings = shortTimings();
    timings.heartbeatUnit = std::chrono::hours(1);
    transcriber = rig.makeTranscriber(timings);
    start();
    LogCapture log;
    const auto wrongRates = [&] {
        return log.lines().filter(QStringLiteral("the capture format is wrong")).size();
    };
    // `frames` of audio in one monitor period (16 kHz is 800 frames in 50 ms), then the look.
    const auto period = [&](qint64 frames) {
        if (frames > 0)
            rig.feed(frames, frames);
        return nextLook(*clock, timings.monitorPeriod);
    };
    ASSERT_TRUE(period(800));
    EXPECT_EQ(wrongRates(), 0);
    // A restart of the capture: the periods its gap reaches into carry part of their audio.
    Q_EMIT rig.capture.seam(true);
    ASSERT_TRUE(period(300));
    ASSERT_TRUE(period(0));
    Q_EMIT rig.capture.seam(false);
    ASSERT_TRUE(period(500));
    EXPECT_EQ(wrongRates(), 0);
    ASSERT_TRUE(period(800));
    EXPECT_EQ(wrongRates(), 0);
    // A whole period at a wrong rate is still reported.
    ASSERT_TRUE(period(400));
    EXPECT_EQ(wrongRates(), 1);
}

TEST_F(SonioxTranscriberTest, ALaggingSenderKeepsOnlyTheNewestFramesAndStopStillEnds)
{
    rig.speech.script(0, {act(Trigger::afterFrames, 1, Action::stall)});
    transcriber = rig.makeTranscriber();
    start();
    // Far more than the socket buffers hold: the queue has to drop.
    for (int i = 0; i < 40 && transcriber->droppedChunks() == 0; ++i) {
        rig.feed(1600 * 400, 1600);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(transcriber->droppedChunks(), 0);
    ASSERT_TRUE(runTask(transcriber->stop(), 10s));
    EXPECT_EQ(rig.backend.openStreamCount(), 0);
}

} // namespace
} // namespace daloro::test
