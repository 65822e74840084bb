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
    captures = [&capture](AudioSource) {
        auto made = std::make_unique<FeedCapture>();
        capture = made.get();
        return made;
    };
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
    const QString file =
        home.filePath(QStringLiteral("account/Meetings/%1.json")
                          .arg(transcript.meetingId().toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    run(controller->stop());
    EXPECT_EQ(controller->state(), SessionState::idle());
    ASSERT_TRUE(waitUntil([&] { return backend.openStreamCount() == 0; }));
}

#include "SessionEndToEndTest.moc"
