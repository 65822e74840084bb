#include "SessionTestSupport.h"

#include "speech/SpeechEmulator.h"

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

TEST_F(SessionTest, ASessionRecognisesTranslatesAndSavesALineThenLeavesNoStreamOpen)
{
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    speech.setVoiceReplies(QStringLiteral("Hello everyone."));
    backend.setWebSocketUrl(speech.url());

    // The real recogniser over a capture fed here, instead of the fake engines.
    QPointer<FeedCapture> capture;
    captures = feedCaptures(capture);
    controller.reset();
    makeController();

    startListening();
    ASSERT_TRUE(capture && capture->running());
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
TEST_F(SessionTest, ASpeechServiceThatKeepsDroppingKeepsListeningAndSavesEveryLineOnce)
{
    using Step = emu::SpeechEmulator::Step;
    using Trigger = emu::SpeechEmulator::Trigger;
    using Action = emu::SpeechEmulator::Action;
    emu::SpeechEmulator speech;
    ASSERT_TRUE(speech.listen());
    backend.setWebSocketUrl(speech.url());
    constexpr int kConnections = 130;
    const auto line = [](int connection) { return QStringLiteral("Line %1.").arg(connection); };
    for (int c = 0; c < kConnections; ++c) {
        const QJsonObject answer =
            emu::SpeechEmulator::tokens({emu::SpeechEmulator::token(line(c), true, 100, 900),
                                         emu::SpeechEmulator::token(QStringLiteral("<end>"), true)});
        speech.script(c, {Step{Trigger::afterFrames, 10, Action::reply, answer, 1000},
                          Step{Trigger::afterFrames, 25, Action::drop, {}, 1000}});
    }

    QPointer<FeedCapture> capture;
    captures = feedCaptures(capture);
    controller.reset();
    makeController();
    startListening();
    ASSERT_TRUE(capture && capture->running());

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

#include "SessionEndToEndTest.moc"
