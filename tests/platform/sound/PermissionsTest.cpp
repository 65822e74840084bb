/*
 * Runs the desktop permission requests against the private sound server, with a fake clock and
 * settings in a temporary home. Asking for the meeting audio is checked from both sides: what the
 * server shows while the capture is up, and when the task completes as the clock is moved by hand.
 * The asked flag must be set after a capture that ran and after one that could not connect, while
 * the microphone is granted outright.
 */
#include "SoundServer.h"

#include "core/Clock.h"
#include "core/SettingsFileFormat.h"
#include "platform/DesktopPermissions.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QSettings>

#include <algorithm>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

class PermissionsTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        // Sleeps of up to an hour still pending on the fake clock come due before the base fixture
        // tears down.
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    // Declaration order matters: the settings file lies in this home, and m_permissions is built
    // from the settings and the clock below.
    TempHome m_home;
    QSettings m_settings{m_home.filePath(QStringLiteral("settings.conf")),
                         daloro::SettingsFileFormat::format()};
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    DesktopPermissions m_permissions{m_settings, m_clock, std::make_shared<OwnPlaybackClients>()};
};

TEST_F(PermissionsTest, AskingForTheMeetingAudioIsAHalfSecondCapture)
{
    // Something plays, so that the capture has a stream to record.
    playTone(QString::fromLatin1(kSpeakers), 48000, 440, 0.25, 10);
    ASSERT_TRUE(waitForPlaybackStreams(1));
    for (int round = 0; round < 2; ++round) {
        bool done = false;
        auto asked = m_permissions.requestSystemAudio().then([&] { done = true; });
        // The capture runs (the server shows its stream) and stays up until half a second passed.
        const auto &sleeps = m_clock->sleeps();
        // Sleeps of earlier rounds still count, so round 0 waits for a first 500 ms sleep and
        // round 1 for a second.
        ASSERT_TRUE(waitUntil(
            [&] { return std::count(sleeps.begin(), sleeps.end(), Clock::Duration(500ms)) > round; }));
        // PulseAudio: the tone's record, and the one that holds the sink's latency low. PipeWire:
        // the node the tone is linked into.
        EXPECT_EQ(recordStreams(), onPipeWire() ? 0 : 2);
        EXPECT_EQ(meetingNodes(), onPipeWire() ? 1 : 0);
        m_clock->advance(499ms);
        // Gives a completion that came too early the chance to run; otherwise the check at 499 ms
        // could pass unnoticed.
        QCoreApplication::processEvents();
        EXPECT_FALSE(done);
        m_clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_TRUE(m_permissions.systemAudioAsked());
        // The next round's exact counts hold only once this capture's streams and node are gone.
        EXPECT_TRUE(waitUntil([&] { return recordStreams() == 0 && meetingNodes() == 0; }));
    }
}

TEST_F(PermissionsTest, AFailedCaptureStillCountsAsAsked)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray("unix:") + qgetenv("XDG_RUNTIME_DIR") + "/no-such-socket");
    EXPECT_FALSE(m_permissions.systemAudioAsked());
    const bool finished = runTask(m_permissions.requestSystemAudio());
    // Restored before the assertion, which would leave the test on failure with the dead socket
    // still set.
    qputenv("PULSE_SERVER", server);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(m_permissions.systemAudioAsked());
    EXPECT_EQ(recordStreams(), 0);
}

TEST_F(PermissionsTest, TheMicrophoneNeedsNoPermission)
{
    EXPECT_EQ(m_permissions.microphoneStatus(), Permissions::Status::granted);
    const auto granted = runTask(m_permissions.requestMicrophone());
    ASSERT_TRUE(granted.has_value());
    EXPECT_TRUE(*granted);
}

} // namespace
} // namespace daloro::test
