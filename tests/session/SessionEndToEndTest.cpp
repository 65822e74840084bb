#include "SessionTestSupport.h"

#include "speech/SpeechEmulator.h"
#include "support/LogCapture.h"

#include <cmath>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// A capture whose 16 kHz buffers come from the test.
class FeedCapture final : public AudioCapture
{
    Q_OBJECT
public:
    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override
    {
        m_handler = std::move(handler);
        co_return {};
    }
    void stop() override { m_handler = nullptr; }

    [[nodiscard]] bool running() const { return bool(m_handler); }

    void feed(const std::vector<qint16> &samples)
    {
        if (!m_handler)
            return;
        const void *plane = samples.data();
        AudioBufferView view;
        view.format = AudioFormat::speech();
        view.frames = qint64(samples.size());
        view.planes = std::span<const void *const>(&plane, 1);
        m_handler(view);
    }

private:
    BufferHandler m_handler;
};

// A capture on a computer where no sound server answers: its start fails as the real one's does.
class NoServerCapture final : public AudioCapture
{
    Q_OBJECT
public:
    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler) override
    {
        co_return fail(AudioCaptureError::noSoundServer(QStringLiteral("Connection refused (error 6)")));
    }
    void stop() override {}
};

// Captures fed by the test, for the session's real recognisers; `capture` follows the newest.
SessionServices::CaptureFactory feedCaptures(QPointer<FeedCapture> &capture)
{
    return [&capture](AudioSource) {
        auto made = std::make_unique<FeedCapture>();
        capture = made.get();
        return made;
    };
}

// 100 ms of a loud 440 Hz tone at 16 kHz.
std::vector<qint16> voiced()
{
    std::vector<qint16> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return samples;
}

} // namespace

// A session over its real recognisers, whose captures the test feeds (`capture` is the newest),
// with `speech` as the speech service.
class SpeechSessionTest : public SessionTest
{
protected:
    // Rebuilds the controller that way and starts listening to the meeting audio.
    void listenThrough(emu::SpeechEmulator &speech)
    {
        backend.setWebSocketUrl(speech.url());
        captures = feedCaptures(capture);
        controller.reset();
        makeController();
        startListening();
        ASSERT_TRUE(capture && capture->running());
    }

    QPointer<FeedCapture> capture;
};

TEST_F(SpeechSessionTest, ASessionRecognisesTranslatesAndSavesALineThenLeavesNoStreamOpen)
{
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    speech.setVoiceReplies(QStringLiteral("Hello everyone."));
    // The real recogniser over a capture fed here, instead of the fake engines.
    listenThrough(speech);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(backend.openStreamCount(), 1);
    for (int i = 0; i < 10; ++i)
        capture->feed(voiced());
    // Silence ends the stretch of voice, which the service answers with a finished line.
    for (int i = 0; i < 10; ++i)
        capture->feed(std::vector<qint16>(1600, 0));

    ASSERT_TRUE(waitUntil([&] {
        const auto lines = transcript.segments();
        return !lines.isEmpty() && lines[0].draftTranslation &&
               lines[0].status.is(SegmentStatus::Kind::refined);
    }));
    const Segment line = transcript.segments().first();
    EXPECT_EQ(line.original, QStringLiteral("Hello everyone."));
    EXPECT_EQ(line.draftTranslation, QStringLiteral("[es] Hello everyone."));
    EXPECT_EQ(line.refinedTranslation, QStringLiteral("[es] Hello everyone."));

    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return archive->meetings().size() == 1; }));
    archive->waitForWrites(); // the autosave's file is written on the archive's writer
    const QString file =
        home.filePath(QStringLiteral("account/Meetings/%1.json")
                          .arg(transcript.meetingId().toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    run(controller->stop());
    EXPECT_EQ(controller->state(), SessionState::idle());
    ASSERT_TRUE(waitUntil([&] { return backend.openStreamCount() == 0; }));
}

// With both sources on, what the microphone hears is the user's own: the line is "Me" in the saved
// meeting, not a numbered speaker like the meeting's first voice (whom the service tags "1" as well).
// With the microphone alone, its speakers keep their numbers.
TEST_F(SessionTest, BesideMeetingAudioTheMicrophonesLinesAreTheUsersOwn)
{
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    speech.setVoiceScript({{QStringLiteral("Welcome, everyone."), QStringLiteral("1")},
                           {QStringLiteral("Thanks for having me."), QStringLiteral("1")},
                           {QStringLiteral("Shall we begin?"), QStringLiteral("1")}});
    backend.setWebSocketUrl(speech.url());
    std::map<AudioSource, QPointer<FeedCapture>> fed;
    captures = [&fed](AudioSource source) {
        auto made = std::make_unique<FeedCapture>();
        fed[source] = made.get();
        return made;
    };
    controller.reset();
    makeController();
    const auto say = [&](AudioSource source, qsizetype lines) {
        for (int i = 0; i < 10; ++i)
            fed.at(source)->feed(voiced());
        for (int i = 0; i < 10; ++i)
            fed.at(source)->feed(std::vector<qint16>(1600, 0));
        return waitUntil([&] { return transcript.segments().size() == lines; });
    };

    startListening(true, true);
    ASSERT_TRUE(say(AudioSource::meeting, 1));
    ASSERT_TRUE(say(AudioSource::me, 2));
    const QList<Segment> lines = transcript.segments();
    EXPECT_EQ(lines[0].speaker, QStringLiteral("1"));
    EXPECT_EQ(lines[1].source, AudioSource::me);
    EXPECT_EQ(lines[1].speaker, std::nullopt);
    run(controller->stop());
    archive->waitForWrites();
    const auto saved = archive->loadMeeting(transcript.meetingId());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->lines.size(), 2);
    EXPECT_EQ(saved->lines[0].speaker, QStringLiteral("Speaker 1"));
    EXPECT_EQ(saved->lines[1].source, AudioSource::me);
    EXPECT_EQ(saved->lines[1].speaker, QStringLiteral("Me"));

    // The microphone alone: people in one room, numbered.
    startListening(false, true);
    ASSERT_TRUE(say(AudioSource::me, 3));
    EXPECT_EQ(transcript.segments()[2].speaker, QStringLiteral("1"));
    run(controller->stop());
}

// A speech service that answers one line on each connection and cuts it off 2.5 s of audio in, for
// 300 s of audio on the fake clock: each loss after a recovery is a reconnection of its own, which
// begins at once, so listening never ends, and the saved meeting holds every line once, in order.
TEST_F(SpeechSessionTest, ASpeechServiceThatKeepsDroppingKeepsListeningAndSavesEveryLineOnce)
{
    using Step = emu::SpeechEmulator::Step;
    using Trigger = emu::SpeechEmulator::Trigger;
    using Action = emu::SpeechEmulator::Action;
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    constexpr int kConnections = 130;
    const auto line = [](int connection) { return QStringLiteral("Line %1.").arg(connection); };
    for (int c = 0; c < kConnections; ++c) {
        const QJsonObject answer =
            emu::SpeechEmulator::tokens({emu::SpeechEmulator::token(line(c), true, 100, 900),
                                         emu::SpeechEmulator::token(QStringLiteral("<end>"), true)});
        speech.script(c, {Step{Trigger::afterFrames, 10, Action::reply, answer, 1000},
                          Step{Trigger::afterFrames, 25, Action::drop, {}, 1000}});
    }

    listenThrough(speech);
    if (HasFatalFailure())
        return;

    int connections = 0;
    const auto begun = clock->now();
    while (clock->now() - begun < 300s) {
        const int c = connections++;
        ASSERT_LT(c, kConnections);
        // The connection is up and its start message is in: audio may go.
        ASSERT_TRUE(promptly([&] {
            return speech.connections().size() > size_t(c) &&
                   !speech.connections()[size_t(c)].start.isEmpty();
        })) << "no connection "
            << c << " at " << (clock->now() - begun).count() / 1000000 << " ms";
        ASSERT_EQ(controller->state(), SessionState::listening());
        for (int frame = 0; frame < 25; ++frame)
            capture->feed(voiced());
        ASSERT_TRUE(promptly([&] {
            return speech.frames(c, emu::SpeechEmulator::FrameKind::audio).size() >= 25;
        })) << "connection "
            << c;
        clock->advance(2500ms);
    }
    EXPECT_GE(connections, 120);
    ASSERT_TRUE(waitUntil([&] { return transcript.segments().size() == connections; }));
    run(controller->stop());
    EXPECT_EQ(controller->state(), SessionState::idle());

    const auto saved = archive->loadMeeting(transcript.meetingId());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->lines.size(), connections);
    for (int c = 0; c < connections; ++c)
        EXPECT_EQ(saved->lines[c].original, line(c)) << "line " << c;
}

// The "No meeting audio" banner over the real recogniser, whose monitor looks at the meeting audio
// every 5 s on the fake clock: it shows after 20 s of silence only, goes at the first look that
// finds sound, and a silence reported before a pause does not come back with the resume.
TEST_F(SpeechSessionTest, TheNoMeetingAudioBannerShowsOnlyWhileTheMeetingAudioIsSilent)
{
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    speech.setVoiceReplies(QStringLiteral("A line of the meeting."));
    listenThrough(speech);
    if (HasFatalFailure())
        return;

    LogCapture log;
    const auto looks = [&] {
        const QStringList lines = log.lines().filter(QStringLiteral("[Meeting]"));
        return lines.filter(QStringLiteral("buffers/5s")).size() +
               lines.filter(QStringLiteral("no audio buffers")).size();
    };
    const auto banner = [&] {
        const auto shown = controller->banner();
        return shown && !shown->actions.isEmpty() &&
               shown->actions.front() == BannerContent::Action::audioSettings(AudioSource::meeting);
    };
    const auto sent = [&] {
        size_t frames = 0;
        for (size_t c = 0; c < speech.connections().size(); ++c)
            frames += speech.frames(int(c), emu::SpeechEmulator::FrameKind::audio).size();
        return frames;
    };
    // 5 s of sound or of zeros, then the monitor's look at them.
    const auto period = [&](bool sound) {
        const size_t sentBefore = sent();
        for (int i = 0; i < 50; ++i)
            capture->feed(sound ? voiced() : std::vector<qint16>(1600, 0));
        // Gone out before the clock moves, as real audio would be.
        if (!waitUntil([&] { return sent() >= sentBefore + 50; }))
            return false;
        const auto before = looks();
        clock->advance(5s);
        return waitUntil([&] { return looks() > before; });
    };

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(period(true));
        EXPECT_FALSE(banner());
    }
    // 15 s of silence is a pause in the talk; 20 s is no meeting audio.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(period(false));
        EXPECT_FALSE(banner()) << "after " << (i + 1) * 5 << " s of silence";
    }
    ASSERT_TRUE(period(false));
    EXPECT_TRUE(banner());
    ASSERT_TRUE(period(true));
    EXPECT_FALSE(banner());

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(period(false));
    ASSERT_TRUE(banner());
    run(controller->pause());
    run(controller->resume());
    ASSERT_EQ(controller->state(), SessionState::listening());
    EXPECT_FALSE(banner());
    ASSERT_TRUE(period(true));
    EXPECT_FALSE(banner());
    ASSERT_TRUE(period(false));
    EXPECT_FALSE(banner());

    run(controller->stop());
    ASSERT_TRUE(waitUntil([&] { return backend.openStreamCount() == 0; }));
}

// While the sound server's watch says that none answers, a start of any sources fails at once with
// the watch's sentence: no account read, no stream lease, no speech connection, no microphone
// request, no run begun, and no "Start Again". Once a server answers, the same start listens.
TEST_F(SpeechSessionTest, AStartWithoutASoundServerFailsBeforeItReachesTheServices)
{
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    backend.setWebSocketUrl(speech.url());
    FakeSoundServer sound;
    permissions.sound = &sound;
    const QString noServer = SoundServerStatus::noServerText(QStringLiteral("Connection refused (error 6)"));
    sound.setProblem(noServer);
    bool serverAnswers = false;
    captures = [&](AudioSource) -> std::unique_ptr<AudioCapture> {
        if (!serverAnswers)
            return std::make_unique<NoServerCapture>();
        auto made = std::make_unique<FeedCapture>();
        capture = made.get();
        return made;
    };
    controller.reset();
    makeController();

    struct Case
    {
        const char *name;
        bool meeting;
        bool mic;
    };
    for (const Case &c :
         {Case{"meeting audio", true, false}, Case{"microphone", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        const qint64 runBefore = transcript.run();
        appSettings->setCaptureMeeting(c.meeting);
        appSettings->setCaptureMic(c.mic);
        run(controller->start());
        EXPECT_EQ(controller->state(), SessionState::idle());
        EXPECT_FALSE(controller->isBusy());
        EXPECT_EQ(controller->lastError(), noServer);
        EXPECT_EQ(controller->notice(), (SessionNotice{noServer, SessionNotice::Kind::problem}));
        ASSERT_TRUE(controller->banner());
        EXPECT_TRUE(controller->banner()->actions.isEmpty());
        settle();
        EXPECT_TRUE(backend.requests().isEmpty()) << backend.requests().first().path.toStdString();
        EXPECT_TRUE(speech.connections().empty());
        EXPECT_EQ(permissions.microphoneRequests, 0);
        EXPECT_EQ(transcript.run(), runBefore);
    }

    serverAnswers = true;
    sound.setProblem(std::nullopt);
    ASSERT_TRUE(controller->banner());
    EXPECT_EQ(controller->banner()->actions, QList<BannerContent::Action>{BannerContent::Action::restart()});
    startListening();
    EXPECT_EQ(backend.requests(QStringLiteral("/v1/streams")).size(), 1);
    run(controller->stop());
    // The watch goes before the fixture's controller.
    controller.reset();
    permissions.sound = nullptr;
}

#include "SessionEndToEndTest.moc"
