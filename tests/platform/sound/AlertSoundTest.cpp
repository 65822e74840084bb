#include "SoundServer.h"

#include "core/Clock.h"
#include "platform/AlertSound.h"
#include "platform/SystemAudioCapture.h"
#include "support/Wait.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        s_lines.append(QString::fromLatin1(context.category) + u' ' + message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

double peakOf(const std::vector<qint16> &samples)
{
    int peak = 0;
    for (const qint16 sample : samples)
        peak = std::max(peak, std::abs(int(sample)));
    return peak / 32768.0;
}

class AlertSoundTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    // Plays once and gives the error the play ended with (-1: it did not end in time).
    int playOnce(AlertSound &alert)
    {
        QSignalSpy finished(&alert, &AlertSound::finished);
        alert.play();
        if (!waitUntil([&] { return finished.count() > 0; }, 20s))
            return -1;
        return finished.first().first().toInt();
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
};

TEST(AlertChimeTest, IsAShortSoftTwoToneSoundWithoutClicks)
{
    const auto &chime = AlertSound::chime();
    ASSERT_EQ(chime.size(), size_t(AlertSound::kSampleRate * 150 / 1000));
    EXPECT_NEAR(peakOf(chime), AlertSound::kPeak, 0.02);
    // Starts and ends at silence, and no step between neighbours is a click.
    EXPECT_LE(std::abs(int(chime.front())), 200);
    EXPECT_LE(std::abs(int(chime.back())), 200);
    int largestStep = 0;
    for (size_t i = 1; i < chime.size(); ++i)
        largestStep = std::max(largestStep, std::abs(int(chime[i]) - int(chime[i - 1])));
    EXPECT_LT(largestStep, 3000);
    // The first half is the lower tone, the second the higher one.
    const auto half = chime.begin() + std::ptrdiff_t(chime.size() / 2);
    EXPECT_NEAR(readTone({chime.begin(), half}, AlertSound::kSampleRate).frequency, AlertSound::kFirstTone,
                30);
    EXPECT_NEAR(readTone({half, chime.end()}, AlertSound::kSampleRate).frequency, AlertSound::kSecondTone,
                30);
}

TEST_F(AlertSoundTest, TheMeetingCaptureOfTheDefaultOutputHearsTheChimeAtItsLevel)
{
    SystemAudioCapture meeting(m_clock);
    Recorder recorder;
    const auto started = runTask(meeting.start(recorder.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();

    AlertSound alert;
    EXPECT_EQ(playOnce(alert), 0);
    ASSERT_TRUE(waitForSound(recorder, 0.2));
    // The capture's 16 kHz speech samples from the first one that is not silent.
    const auto sound = recorder.sound();
    const std::vector<qint16> heard(sound.begin(), sound.begin() + 3200);
    EXPECT_NEAR(20 * std::log10(peakOf(heard)), 20 * std::log10(AlertSound::kPeak), 1.5);
    const std::vector<qint16> first(heard.begin() + 80, heard.begin() + 1100);
    const std::vector<qint16> second(heard.begin() + 1300, heard.begin() + 2300);
    EXPECT_NEAR(readTone(first).frequency, AlertSound::kFirstTone, 40);
    EXPECT_NEAR(readTone(second).frequency, AlertSound::kSecondTone, 40);
    // Nothing after the chime: it is short.
    const std::vector<qint16> after(heard.begin() + 2600, heard.end());
    EXPECT_LT(peakOf(after), 0.01);

    // A second play on the same connection is heard too.
    recorder.clear();
    EXPECT_EQ(playOnce(alert), 0);
    ASSERT_TRUE(waitForSound(recorder, 0.1));
    meeting.stop();
}

TEST_F(AlertSoundTest, WithoutASoundServerAPlayIsLoggedAndTheNextOneWorksAgain)
{
    AlertSound alert;
    const QByteArray server = qgetenv("PULSE_SERVER");
    {
        LogCapture log;
        qputenv("PULSE_SERVER", QByteArray("unix:") + qgetenv("XDG_RUNTIME_DIR") + "/no-such-socket");
        const int error = playOnce(alert);
        qputenv("PULSE_SERVER", server);
        EXPECT_GT(error, 0);
        const auto warnings = log.lines().filter(QStringLiteral("co.halvane.Daloro.audio Alert sound:"));
        ASSERT_EQ(warnings.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("connect to sound server failed")));
    }
    // The server is back: the next play makes a fresh connection and plays.
    EXPECT_EQ(playOnce(alert), 0);
}

TEST_F(AlertSoundTest, APlayWhileOneIsUnderWayIsDroppedAndDestroyingMidPlayIsSafe)
{
    {
        AlertSound alert;
        QSignalSpy finished(&alert, &AlertSound::finished);
        alert.play();
        alert.play();
        ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 20s));
        EXPECT_EQ(finished.first().first().toInt(), 0);
        // Only one play was under way.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 1);
    }
    // Destroyed right after asking, while connecting.
    auto alert = std::make_unique<AlertSound>();
    alert->play();
    alert.reset();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace daloro::test
