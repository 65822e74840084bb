#include "SoundServer.h"

#include "audio/AudioFormatConverter.h"
#include "core/Clock.h"
#include "platform/AlertSound.h"
#include "platform/DesktopSessionAudio.h"
#include "platform/MicCapture.h"
#include "platform/SystemAudioCapture.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QSignalSpy>

#include <pulse/def.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

double peakOf(std::span<const qint16> samples)
{
    int peak = 0;
    for (const qint16 sample : samples)
        peak = std::max(peak, std::abs(int(sample)));
    return peak / 32768.0;
}

// The chime as the speech path turns it into 16 kHz samples (with a tail of silence, which pushes
// the resampler's delay out).
std::vector<qint16> chimeAtSpeechRate()
{
    std::vector<qint16> input = AlertSound::chime();
    input.resize(input.size() + AlertSound::kSampleRate / 10, 0);
    const void *plane = input.data();
    AudioBufferView view;
    view.format = AudioFormat{double(AlertSound::kSampleRate), 1, SampleType::int16, true};
    view.frames = qint64(input.size());
    view.planes = std::span<const void *const>(&plane, 1);
    AudioFormatConverter converter;
    const auto converted = converter.convert(view);
    if (!converted)
        return {};
    const auto samples = converted->int16Samples();
    return {samples.begin(), samples.end()};
}

// Where in `expected` the sound `heard` begins (at most `latest` samples in), and how closely the
// two then match: the largest normalised correlation (1: the same samples, up to their level).
struct Match
{
    size_t offset = 0;
    double correlation = 0;
};
Match locate(const std::vector<qint16> &heard, const std::vector<qint16> &expected, size_t latest)
{
    Match best;
    for (size_t offset = 0; offset <= latest && offset < expected.size(); ++offset) {
        const size_t length = std::min(heard.size(), expected.size() - offset);
        double both = 0, heardEnergy = 0, expectedEnergy = 0;
        for (size_t i = 0; i < length; ++i) {
            const double a = heard[i], b = expected[offset + i];
            both += a * b;
            heardEnergy += a * a;
            expectedEnergy += b * b;
        }
        const double correlation =
            heardEnergy > 0 && expectedEnergy > 0 ? both / std::sqrt(heardEnergy * expectedEnergy) : 0;
        if (correlation > best.correlation)
            best = Match{offset, correlation};
    }
    return best;
}

class AlertSoundTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        pactl({QStringLiteral("suspend-sink"), QString::fromLatin1(kSpeakers), QStringLiteral("0")});
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    // Plays once and gives the error the play ended with (-1: it did not end in time).
    static int playOnce(AlertSound &alert)
    {
        QSignalSpy finished(&alert, &AlertSound::finished);
        if (!alert.play())
            return -1;
        if (!waitUntil([&] { return finished.count() > 0; }, 20s))
            return -1;
        return finished.first().first().toInt();
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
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

// The session's own wiring: its alert plays the chime's own samples at their level on the default
// output, twice over one connection (someone at the speakers hears them), and the meeting capture
// it would make records that output without them: the chime is the program's own sound.
TEST_F(AlertSoundTest, TheSessionsChimePlaysOnTheDefaultOutputAndItsMeetingCaptureLeavesItOut)
{
    DesktopSessionAudio audio(m_clock, m_own);
    SessionServices services;
    services.captures = audio.captures();
    services.playAlert = audio.alertPlayer();
    ASSERT_TRUE(services.captures && services.playAlert);
    EXPECT_NE(dynamic_cast<MicCapture *>(services.captures(AudioSource::me).get()), nullptr);
    const auto meeting = services.captures(AudioSource::meeting);
    ASSERT_NE(dynamic_cast<SystemAudioCapture *>(meeting.get()), nullptr);

    Recorder meetingAudio;
    const auto started = runTask(meeting->start(meetingAudio.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    OutputListener listener;
    ASSERT_TRUE(listener.ok());
    const Recorder &recorder = listener.recorder;

    // Both sides from their first sample that is not silent, as Recorder::sound() cuts it.
    std::vector<qint16> expected = chimeAtSpeechRate();
    expected.erase(expected.begin(),
                   std::find_if(expected.begin(), expected.end(), [](qint16 s) { return std::abs(s) > 64; }));
    ASSERT_GT(expected.size(), size_t(2400));
    QSignalSpy finished(&audio.alert(), &AlertSound::finished);
    for (int round = 1; round <= 2; ++round) {
        listener.recorder.clear();
        meetingAudio.clear();
        services.playAlert();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == round; }, 20s));
        EXPECT_EQ(finished.last().first().toInt(), 0);
        ASSERT_TRUE(waitForSound(recorder, 0.3));
        const auto sound = recorder.sound();
        const std::vector<qint16> heard(sound.begin(), sound.begin() + 4800);
        // The chime's own samples, from where the monitor's recording of it begins. A monitor may
        // miss the start of a new stream, by up to the sink's latency: the server mixes a new stream
        // in at once by rendering again audio the sink had rendered ahead, and what the monitor had
        // already handed on of that stays as it was (a listener hears the whole chime). So the
        // samples are matched from wherever the recording picks them up, with at least 50 ms and
        // the end of the chime heard.
        const Match match = locate(heard, expected, expected.size() - 800);
        EXPECT_GT(match.correlation, 0.95) << "round " << round << ", from sample " << match.offset;
        // At the chime's own level, and nothing after its end.
        const auto rest = std::span(expected).subspan(match.offset);
        EXPECT_NEAR(20 * std::log10(peakOf(heard)), 20 * std::log10(peakOf(rest)), 1.0);
        EXPECT_LT(peakOf(std::span(heard).subspan(std::min(heard.size(), rest.size() + 200))), 0.01);
        EXPECT_TRUE(meetingAudio.sound().empty()) << "round " << round;
        // Played over the one connection of the program's own that the list holds.
        EXPECT_EQ(m_own->clients().size(), 1u);
    }
    meeting->stop();
}

TEST_F(AlertSoundTest, WithoutASoundServerAPlayIsLoggedAndTheNextOneConnectsAnew)
{
    AlertSound alert(m_clock, m_own);
    const QByteArray server = qgetenv("PULSE_SERVER");
    {
        LogCapture log;
        qputenv("PULSE_SERVER", QByteArray("unix:") + qgetenv("XDG_RUNTIME_DIR") + "/no-such-socket");
        const int error = playOnce(alert);
        qputenv("PULSE_SERVER", server);
        EXPECT_GT(error, 0);
        const auto warnings = log.lines().filter(QStringLiteral("Alert sound:"));
        ASSERT_EQ(warnings.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("connect to sound server failed")));
    }
    EXPECT_EQ(playOnce(alert), 0);
}

// PulseAudio never drains a stream into a suspended sink: without a limit that play would never end,
// and every later alert would be dropped as "under way".
TEST_F(AlertSoundTest, APlayTheServerNeverFinishesIsGivenUpAtItsLimitLoggedAndTheNextOnePlays)
{
    AlertSound alert(m_clock, m_own);
    ASSERT_EQ(playOnce(alert), 0);
    pactl({QStringLiteral("suspend-sink"), QString::fromLatin1(kSpeakers), QStringLiteral("1")});

    LogCapture log;
    QSignalSpy finished(&alert, &AlertSound::finished);
    ASSERT_TRUE(alert.play());
    const auto &sleeps = m_clock->sleeps();
    ASSERT_TRUE(waitUntil([&] {
        return finished.count() > 0 ||
               (playbackStreams() == 1 &&
                std::count(sleeps.begin(), sleeps.end(), Clock::Duration(AlertSound::kPlayLimit)) >= 2);
    }));
    const bool pulseAudio = qgetenv("DALORO_TEST_SOUND_SERVER") == "pulseaudio";
    if (pulseAudio) {
        m_clock->advance(AlertSound::kPlayLimit - 1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 0);
    }
    m_clock->advance(AlertSound::kPlayLimit);
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    const int error = finished.first().first().toInt();
    if (pulseAudio) {
        EXPECT_EQ(error, PA_ERR_TIMEOUT);
    }
    const auto warnings = log.lines().filter(QStringLiteral("Alert sound: playback failed"));
    EXPECT_EQ(warnings.size(), error == 0 ? 0 : 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return playbackStreams() == 0; }));

    pactl({QStringLiteral("suspend-sink"), QString::fromLatin1(kSpeakers), QStringLiteral("0")});
    EXPECT_EQ(playOnce(alert), 0);
}

TEST_F(AlertSoundTest, APlayWhileOneIsUnderWayIsDroppedAndDestroyingMidPlayIsSafe)
{
    {
        AlertSound alert(m_clock, m_own);
        QSignalSpy finished(&alert, &AlertSound::finished);
        EXPECT_TRUE(alert.play());
        EXPECT_FALSE(alert.play());
        ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 20s));
        EXPECT_EQ(finished.first().first().toInt(), 0);
        // Once it ended, the next one plays, over the same connection.
        EXPECT_EQ(playOnce(alert), 0);
        EXPECT_EQ(finished.count(), 2);
        EXPECT_EQ(ourClients().size(), 1);
    }
    // Destroyed while connecting, and once the server shows its stream (or it has ended): no late
    // call reaches the freed object (ASan).
    for (const bool connecting : {true, false}) {
        auto alert = std::make_unique<AlertSound>(m_clock, m_own);
        QSignalSpy finished(alert.get(), &AlertSound::finished);
        alert->play();
        if (!connecting) {
            ASSERT_TRUE(waitUntil([&] { return finished.count() > 0 || playbackStreams() > 0; }, 20s));
        }
        alert.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return ourClients().isEmpty(); }));
    // Each connection left the list of the program's own as it closed.
    EXPECT_TRUE(m_own->clients().empty());
}

} // namespace
} // namespace daloro::test
