#include "SoundServer.h"

#include "core/Clock.h"
#include "platform/MicCapture.h"
#include "platform/SystemAudioCapture.h"
#include "support/Wait.h"

#include <atomic>

namespace daloro::test {
namespace {

class StopTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    // Starts the capture, makes sound flow into it, and waits until buffers arrive.
    void startFlowing(AudioCapture &capture, AudioCapture::BufferHandler handler, bool microphone)
    {
        const auto started = runTask(capture.start(std::move(handler)));
        ASSERT_TRUE(started.has_value());
        ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
        if (microphone)
            feedPipe(qEnvironmentVariable("DALORO_TEST_MIC_FIFO"), 440, 0.5, 3);
        else
            playTone(QString::fromLatin1(kSpeakers), 48000, 440, 0.5, 5);
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
};

// What a recogniser's handler reaches: it is gone as soon as the capture has stopped.
struct HandlerOwner
{
    std::atomic<int> buffers{0};
    std::vector<float> lastSamples = std::vector<float>(4096);
};

TEST_F(StopTest, NoBufferReachesTheHandlerAfterStopReturns)
{
    // AddressSanitizer turns a call after stop() into a use of freed memory.
    for (const bool microphone : {false, true}) {
        SCOPED_TRACE(microphone ? "microphone" : "meeting audio");
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<AudioCapture> capture;
            if (microphone)
                capture = std::make_unique<MicCapture>();
            else
                capture = std::make_unique<SystemAudioCapture>(m_clock, m_own);
            auto *owner = new HandlerOwner;
            startFlowing(
                *capture,
                [owner](const AudioBufferView &buffer) {
                    const float *samples = buffer.float32Channel0();
                    const auto count = std::min<qint64>(buffer.frames, 4096);
                    for (qint64 i = 0; samples != nullptr && i < count; ++i)
                        owner->lastSamples[size_t(i)] = samples[i * buffer.channel0Stride()];
                    ++owner->buffers;
                },
                microphone);
            ASSERT_TRUE(waitUntil([&] { return owner->buffers > 3; }));
            capture->stop();
            delete owner;
            // Buffers keep coming to the server meanwhile; the stream is gone once it shows none.
            ASSERT_TRUE(waitUntil([&] { return recordStreams() == 0; }));
            stopTones();
        }
    }
}

TEST_F(StopTest, StopReleasesEveryStream)
{
    // Two programs play: the meeting capture records each of them.
    playTone(QString::fromLatin1(kSpeakers), 48000, 440, 0.25, 5);
    playTone(QString::fromLatin1(kSpeakers), 48000, 1000, 0.25, 5);
    ASSERT_TRUE(waitForPlaybackStreams(2));
    SystemAudioCapture meeting(m_clock, m_own);
    MicCapture mic;
    Recorder recorder;
    for (AudioCapture *capture : std::initializer_list<AudioCapture *>{&meeting, &mic}) {
        const auto started = runTask(capture->start(recorder.handler()));
        ASSERT_TRUE(started.has_value() && started->ok());
    }
    // PulseAudio: a record per playback stream, the one that holds the sink's latency low, the
    // microphone's. PipeWire: the microphone's, and the node both streams are linked into.
    EXPECT_EQ(recordStreams(), onPipeWire() ? 1 : 4);
    EXPECT_EQ(meetingNodes(), onPipeWire() ? 1 : 0);
    meeting.stop();
    mic.stop();
    EXPECT_TRUE(waitUntil([&] { return recordStreams() == 0 && meetingNodes() == 0; }));
    // Stopping again, or what never started, is harmless.
    meeting.stop();
    mic.stop();
    SystemAudioCapture(m_clock, m_own).stop();
}

TEST_F(StopTest, AMicrophoneThatGoesAwayStopsDeliveringAndIsNotMoved)
{
    const QString fifo = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/sound/headset-mic.fifo");
    const QString module = loadModule(QStringLiteral("module-pipe-source"),
                                      {QStringLiteral("source_name=daloro_headset_mic"),
                                       QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"),
                                       QStringLiteral("rate=48000"), QStringLiteral("channels=1")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("daloro_headset_mic")});
    MicCapture capture;
    int seams = 0;
    QObject::connect(&capture, &AudioCapture::seam, &capture, [&] { ++seams; });
    Recorder recorder;
    const auto started = runTask(capture.start(recorder.handler()));
    ASSERT_TRUE(started.has_value() && started->ok());
    feedPipe(fifo, 1000, 0.5, 0.5);
    ASSERT_TRUE(waitForSound(recorder, 0.3));

    unloadModule(module);
    ASSERT_TRUE(waitUntil([&] { return recordStreams() == 0; }));
    recorder.clear();
    // The server's default is the other microphone again. A second capture hears it; the first,
    // which is not moved there, hears nothing.
    pactl({QStringLiteral("set-default-source"), QString::fromLatin1(kMic)});
    MicCapture second;
    Recorder secondRecorder;
    startFlowing(second, secondRecorder.handler(), true);
    ASSERT_TRUE(waitForSound(secondRecorder, 0.3));
    EXPECT_EQ(recorder.buffers(), 0);
    EXPECT_EQ(seams, 0);
    capture.stop();
    second.stop();
}

} // namespace
} // namespace daloro::test
