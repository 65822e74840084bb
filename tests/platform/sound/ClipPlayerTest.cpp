// Saved voice clips played through the private sound server: what the player plays reaches the
// default output, and switching to another clip silences the first at once.

#include "SoundServer.h"

#include "core/Clock.h"
#include "platform/DesktopSessionAudio.h"
#include "platform/PulseClipOutput.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/Wait.h"
#include "voice/VoiceClipPlayer.h"
#include "voice/VoiceProfileStore.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

class ClipPlayerTest : public SoundServerTest
{
protected:
    // A clip of a sine tone, as saveClip writes one (16 kHz, 16-bit mono).
    QString toneClip(const QString &name, double frequency, double seconds)
    {
        std::vector<float> samples(size_t(seconds * 16000));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * frequency * double(i) / 16000));
        const QString path = m_home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavBytes(samples, 16000));
        return path;
    }

    // The tone the meeting capture heard over the last `samples` speech samples.
    static ToneReading lastTone(const Recorder &recorder, size_t samples)
    {
        const auto heard = recorder.snapshot().speech;
        if (heard.size() < samples)
            return {};
        return readTone(std::vector<qint16>(heard.end() - std::ptrdiff_t(samples), heard.end()));
    }

    TempHome m_home;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
};

TEST_F(ClipPlayerTest, AClipReachesTheDefaultOutputAndASwitchStopsTheFirst)
{
    OutputListener listener;
    ASSERT_TRUE(listener.ok());
    const Recorder &recorder = listener.recorder;

    auto output = std::make_shared<PulseClipOutput>(m_own);
    VoiceClipPlayer player(output, m_clock);
    const QUuid anna = QUuid::createUuid();
    const QUuid ben = QUuid::createUuid();
    player.toggle(toneClip(QStringLiteral("anna.wav"), 440, 6), anna);
    ASSERT_EQ(player.playing(), anna);
    ASSERT_TRUE(waitForSound(recorder, 0.5));
    EXPECT_NEAR(lastTone(recorder, 3200).frequency, 440, 20);
    // It started: its finish waits on the clock, the clip's length and a tenth.
    const auto &sleeps = m_clock->sleeps();
    ASSERT_TRUE(
        waitUntil([&] { return std::count(sleeps.begin(), sleeps.end(), Clock::Duration(6100ms)) > 0; }));

    player.toggle(toneClip(QStringLiteral("ben.wav"), 1000, 6), ben);
    EXPECT_EQ(player.playing(), ben);
    // Only Ben's tone from a moment after the switch on, from one stream.
    ASSERT_TRUE(waitUntil([&] { return std::abs(lastTone(recorder, 3200).frequency - 1000) < 20; }, 20s));
    EXPECT_EQ(playbackStreams(), 1);
    listener.recorder.clear();
    ASSERT_TRUE(waitForSound(recorder, 0.4));
    EXPECT_NEAR(lastTone(recorder, 4800).frequency, 1000, 20);

    // Stopping silences it and closes its stream.
    player.stop();
    EXPECT_TRUE(waitUntil([&] { return playbackStreams() == 0; }));
}

TEST_F(ClipPlayerTest, WithoutASoundServerThePlayerLogsOnceAndGoesIdle)
{
    auto output = std::make_shared<PulseClipOutput>(m_own);
    VoiceClipPlayer player(output, m_clock);
    const QByteArray server = qgetenv("PULSE_SERVER");
    LogCapture log;
    qputenv("PULSE_SERVER", QByteArray("unix:") + qgetenv("XDG_RUNTIME_DIR") + "/no-such-socket");
    player.toggle(toneClip(QStringLiteral("anna.wav"), 440, 1), QUuid::createUuid());
    const bool idle = waitUntil([&] { return !player.playing(); }, 20s);
    qputenv("PULSE_SERVER", server);
    EXPECT_TRUE(idle);
    EXPECT_EQ(log.lines().filter(QStringLiteral("couldn't play a voice clip")).size(), 1)
        << log.lines().join(u'\n').toStdString();

    // The next clip connects anew.
    const QUuid ben = QUuid::createUuid();
    player.toggle(toneClip(QStringLiteral("ben.wav"), 440, 1), ben);
    EXPECT_TRUE(waitUntil([&] { return playbackStreams() == 1; }, 20s));
    EXPECT_EQ(player.playing(), ben);
}

} // namespace
} // namespace daloro::test
