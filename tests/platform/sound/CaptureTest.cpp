#include "SoundServer.h"
#include "ToneClient.h"

#include "core/Clock.h"
#include "platform/MicCapture.h"
#include "platform/SystemAudioCapture.h"
#include "support/Wait.h"

#include <pulse/def.h>

#include <algorithm>
#include <cmath>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// The RMS level of a tone at kAmplitude (half of full scale): 20·log10(0.5/√2) ≈ -9.03 dBFS.
constexpr double kToneLevelDB = -9.03;

// Checks that `recorder` heard a 1 kHz tone at the level it was played with: half a second, taken
// after the resampler's first tenth of a second.
void expectTone(const Recorder &recorder)
{
    ASSERT_TRUE(waitForSound(recorder, 0.7));
    const auto sound = recorder.sound();
    const std::vector<qint16> window(sound.begin() + 1600, sound.begin() + 1600 + 8000);
    const auto tone = readTone(window);
    EXPECT_NEAR(tone.frequency, 1000, 10);
    EXPECT_NEAR(tone.levelDB, kToneLevelDB, 0.5);
}

// Buffers come in fragments of at most about the requested size (the server may cut them
// smaller where its own blocks end), not in the seconds-long blocks both servers deliver by
// default.
void expectFragments(const Recorder::Snapshot &recorded, std::chrono::milliseconds fragment)
{
    ASSERT_GE(recorded.bufferFrames.size(), 5u);
    const double fragmentFrames = recorded.format.sampleRate * double(fragment.count()) / 1000.0;
    const auto largest = *std::max_element(recorded.bufferFrames.begin(), recorded.bufferFrames.end());
    EXPECT_LE(double(largest), fragmentFrames * 1.5);
}

class CaptureTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        // Lets the waits of the captures' timers end (a fake clock's sleep ends only when it moves),
        // so that no suspended task outlives the case.
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
};

TEST_F(CaptureTest, MeetingAudioIsWhatTheDefaultSinkPlaysAsA16kHzTone)
{
    SystemAudioCapture capture(m_clock, m_own);
    Recorder recorder;
    const auto started = runTask(capture.start(recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();

    ASSERT_TRUE(capture.outputDevice().has_value());
    EXPECT_EQ(capture.outputDevice()->uid, QLatin1String(kSpeakers));
    EXPECT_EQ(capture.outputDevice()->description(), QStringLiteral("Speakers (48000 Hz)"));

    playTone(QString::fromLatin1(kSpeakers), 48000, 1000, kAmplitude, 3);
    expectTone(recorder);
    const auto recorded = recorder.snapshot();
    EXPECT_EQ(recorded.format, (AudioFormat{48000, 2, SampleType::float32, true}));
    expectFragments(recorded, SystemAudioTimings().fragment);
    capture.stop();
}

// Another program's stream in another layout or at another rate than the output device's is heard
// at its level all the same: the server converts it, PulseAudio into the record, PipeWire into the
// stream's ports that the capture's node is linked to.
TEST_F(CaptureTest, AStreamInAnotherLayoutOrRateIsHeardAtItsLevel)
{
    struct Case
    {
        const char *name;
        int channels;
        int rate;
    };
    for (const Case &c : {Case{"mono", 1, 48000}, Case{"stereo at 44.1 kHz", 2, 44100},
                          Case{"mono at 22.05 kHz", 1, 22050}}) {
        SCOPED_TRACE(c.name);
        ToneClient tone({.frequency = 1000, .amplitude = kAmplitude, .rate = c.rate, .channels = c.channels});
        ASSERT_TRUE(tone.playing());
        SystemAudioCapture capture(m_clock, m_own);
        Recorder recorder;
        const auto started = runTask(capture.start(recorder.handler()));
        ASSERT_TRUE(started.has_value());
        ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
        expectTone(recorder);
        capture.stop();
    }
}

TEST_F(CaptureTest, MicrophoneIsTheDefaultSourceAsA16kHzTone)
{
    MicCapture capture;
    Recorder recorder;
    const auto started = runTask(capture.start(recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();

    feedPipe(qEnvironmentVariable("DALORO_TEST_MIC_FIFO"), 1000, kAmplitude, 1.5);
    expectTone(recorder);
    const auto recorded = recorder.snapshot();
    EXPECT_EQ(recorded.format, (AudioFormat{48000, 1, SampleType::float32, true}));
    expectFragments(recorded, MicCapture::kFragment);
    capture.stop();
}

TEST_F(CaptureTest, AMonitorAsTheDefaultSourceIsNoMicrophone)
{
    // What both servers do on a computer without a microphone.
    pactl(
        {QStringLiteral("set-default-source"), QString::fromLatin1(kSpeakers) + QStringLiteral(".monitor")});
    MicCapture capture;
    Recorder recorder;
    const auto started = runTask(capture.start(recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_FALSE(started->ok());
    EXPECT_EQ(started->error(), AudioCaptureError::noInputDevice());
    EXPECT_EQ(started->error().message(), QStringLiteral("No microphone is available."));
    EXPECT_EQ(recordStreams(), 0);
}

// Without a sound server both captures fail saying so, with what the connection said and the
// remedy, as the checklist says it.
TEST_F(CaptureTest, WithoutASoundServerBothCapturesSayItAndWhatToDo)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray("unix:") + qgetenv("XDG_RUNTIME_DIR") + "/no-such-socket");
    MicCapture mic;
    SystemAudioCapture meeting(m_clock, m_own);
    Recorder recorder;
    const auto micStarted = runTask(mic.start(recorder.handler()));
    const auto meetingStarted = runTask(meeting.start(recorder.handler()));
    qputenv("PULSE_SERVER", server);
    for (const auto &started : {micStarted, meetingStarted}) {
        ASSERT_TRUE(started.has_value());
        ASSERT_FALSE(started->ok());
        EXPECT_EQ(started->error().kind(), AudioCaptureError::Kind::noSoundServer);
        const QString said = started->error().message();
        EXPECT_TRUE(
            said.startsWith(QStringLiteral("No sound server answers (connect to sound server failed: ")))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral("). Start PulseAudio or PipeWire."))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("(error "))) << said.toStdString();
    }
    // Stopping after a failed start is harmless.
    mic.stop();
    meeting.stop();
}

} // namespace
} // namespace daloro::test
