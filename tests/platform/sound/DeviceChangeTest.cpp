#include "SoundServer.h"
#include "ToneClient.h"

#include "assistant/ReadAloud.h"
#include "core/Clock.h"
#include "platform/EspeakRenderer.h"
#include "platform/MicCapture.h"
#include "platform/PulseSpeechPlayer.h"
#include "platform/SystemAudioCapture.h"
#include "support/Wait.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// The meeting capture on the private server, with its seams recorded and its timers on a fake
// clock: the debounce and the watchdog move only when a case advances the clock, while the device
// events and the audio come from the real server.
class DeviceChangeTest : public SoundServerTest
{
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        QObject::connect(&m_capture, &AudioCapture::seam, &m_capture,
                         [this](bool began) { m_seams.push_back(began); });
    }

    void TearDown() override
    {
        m_capture.stop();
        // A case that suspended the speakers and failed before it woke them: the next case finds
        // them as this one did.
        if (m_speakersSuspended)
            suspendSpeakers(false);
        // A fake clock's sleep ends only when the clock moves: let every timer wait end.
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    void start()
    {
        const auto started = runTask(m_capture.start(m_recorder.handler()));
        ASSERT_TRUE(started.has_value());
        ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    }

    // Waits for the seam that opens a rebuild (it follows a server event by itself), lets the
    // debounce pass on the fake clock, and waits for the rebuilt stream's closing seam.
    void rebuild()
    {
        const size_t before = m_seams.size();
        ASSERT_TRUE(waitUntil([&] { return m_seams.size() > before; }));
        // Events that arrive meanwhile restart the debounce; each time it is set, its wait is let
        // pass (but never the watchdog's, which is longer).
        const auto debounce = Clock::Duration(SystemAudioTimings().debounce);
        ASSERT_TRUE(waitUntil([&] {
            const auto next = m_clock->nextDeadline();
            if (next && *next <= m_clock->now() + debounce)
                m_clock->advance(*next - m_clock->now());
            return m_seams.size() > before + 1;
        }));
    }

    // The tone played into `sink` arrives through the capture: proof that it records that sink,
    // and a stretch of real time in which any stray server event would have shown. Notes how many
    // records the server showed meanwhile (the tone's alone, when nothing else plays).
    void expectToneFrom(const QString &sink, int rate)
    {
        m_recordsWhileTone = -1;
        m_recorder.clear();
        playTone(sink, rate, 1000, kAmplitude, 3);
        EXPECT_TRUE(waitForSound(m_recorder, 0.5));
        m_recordsWhileTone = recordStreams();
        stopTones();
    }

    // One watchdog period on the fake clock, and the watchdog's look at it (which may ask the
    // server about the sink) up to its next wait.
    void tick()
    {
        const auto period = Clock::Duration(SystemAudioTimings().watchdogPeriod);
        m_clock->advance(period);
        ASSERT_TRUE(waitUntil([&] { return m_clock->waitsUntil(m_clock->now() + period); }));
    }

    void suspendSpeakers(bool suspend)
    {
        pactl({QStringLiteral("suspend-sink"), QString::fromLatin1(kSpeakers),
               suspend ? QStringLiteral("1") : QStringLiteral("0")});
        m_speakersSuspended = suspend;
    }

    // The sink's state as the server lists it: RUNNING, IDLE or SUSPENDED.
    QString sinkState(const QString &sink)
    {
        for (const QString &line :
             pactl({QStringLiteral("list"), QStringLiteral("sinks"), QStringLiteral("short")})
                 .split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 5 && fields[1] == sink)
                return fields[4].trimmed();
        }
        return {};
    }

    // The records the capture keeps while one stream plays: on PulseAudio the stream's and the one
    // that holds the sink's latency low; on PipeWire none (the stream is linked to a node of the
    // capture's own).
    static int recordsForOneStream() { return onPipeWire() ? 0 : 2; }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
    SystemAudioCapture m_capture{m_clock, m_own};
    Recorder m_recorder;
    std::vector<bool> m_seams;
    int m_recordsWhileTone = -1;
    bool m_speakersSuspended = false;
};

TEST_F(DeviceChangeTest, ANewDefaultSinkGivesOneSeamAndOneRebuildOnIt)
{
    // The new sink runs at another rate, so the rebuilt stream must take the new format too.
    addSink(QStringLiteral("daloro_headset"), 44100);
    start();

    pactl({QStringLiteral("set-default-sink"), QStringLiteral("daloro_headset")});
    rebuild();
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
    ASSERT_TRUE(m_capture.outputDevice().has_value());
    EXPECT_EQ(m_capture.outputDevice()->uid, QStringLiteral("daloro_headset"));
    EXPECT_EQ(m_capture.outputDevice()->sampleRate, 44100.0);

    expectToneFrom(QStringLiteral("daloro_headset"), 44100);
    // PulseAudio records at the sink's rate; PipeWire's streams reach the capture at its graph's
    // (48000 Hz on the test server), which the sink converts from.
    EXPECT_EQ(m_recorder.snapshot().format.sampleRate, onPipeWire() ? 48000.0 : 44100.0);
    // The rebuilt capture's records only, and no further seam came while it played.
    EXPECT_EQ(m_recordsWhileTone, recordsForOneStream());
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
}

TEST_F(DeviceChangeTest, VolumeMuteAndANewDefaultSourceAreNoDeviceChange)
{
    start();
    pactl({QStringLiteral("set-sink-volume"), QString::fromLatin1(kSpeakers), QStringLiteral("40%")});
    pactl({QStringLiteral("set-sink-mute"), QString::fromLatin1(kSpeakers), QStringLiteral("1")});
    pactl({QStringLiteral("set-sink-mute"), QString::fromLatin1(kSpeakers), QStringLiteral("0")});
    pactl({QStringLiteral("set-sink-volume"), QString::fromLatin1(kSpeakers), QStringLiteral("100%")});
    pactl(
        {QStringLiteral("set-default-source"), QString::fromLatin1(kSpeakers) + QStringLiteral(".monitor")});
    // The events reach the capture while the tone travels; a rebuild they caused would have been
    // announced by then, and would run now.
    expectToneFrom(QString::fromLatin1(kSpeakers), 48000);
    m_clock->advance(SystemAudioTimings().debounce);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_seams.empty());
    EXPECT_EQ(m_capture.outputDevice()->uid, QLatin1String(kSpeakers));
}

TEST_F(DeviceChangeTest, TheRecordedSinkRemovedRebuildsOnTheNextDefault)
{
    const QString headset = addSink(QStringLiteral("daloro_headset"), 48000);
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("daloro_headset")});
    start();
    ASSERT_EQ(m_capture.outputDevice()->uid, QStringLiteral("daloro_headset"));

    // The stream ends with its sink (it is never moved), and the server picks another default:
    // both within one debounce, so one rebuild.
    unloadModule(headset);
    rebuild();
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
    ASSERT_TRUE(m_capture.outputDevice().has_value());
    EXPECT_EQ(m_capture.outputDevice()->uid, QLatin1String(kSpeakers));
    expectToneFrom(QString::fromLatin1(kSpeakers), 48000);
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
}

TEST_F(DeviceChangeTest, SilenceRebuildsAfter10Then20Then40Then60SecondsAndEvery60After)
{
    // A player sends zeros: the sink runs, yet its monitor carries digital silence, which the
    // watchdog reads from the real stream's meter at every tick of the fake clock.
    playTone(QString::fromLatin1(kSpeakers), 48000, 1000, 0, 60);
    ASSERT_TRUE(
        waitUntil([&] { return sinkState(QString::fromLatin1(kSpeakers)) == QLatin1String("RUNNING"); }));
    start();
    std::vector<int> ticksBetweenRebuilds;
    int ticks = 0;
    while (ticksBetweenRebuilds.size() < 6 && ticks < 100) {
        const size_t before = m_seams.size();
        tick();
        ++ticks;
        if (m_seams.size() == before)
            continue;
        ASSERT_EQ(m_seams.back(), true);
        ticksBetweenRebuilds.push_back(ticks);
        ticks = 0;
        m_clock->advance(SystemAudioTimings().debounce);
        ASSERT_TRUE(waitUntil([&] { return m_seams.size() == before + 2; }));
        ASSERT_EQ(m_seams.back(), false);
    }
    // Ticks of 5 s: 10 s, 20 s, 40 s, 60 s, then 60 s again and again.
    EXPECT_EQ(ticksBetweenRebuilds, (std::vector<int>{2, 4, 8, 12, 12, 12}));
}

TEST_F(DeviceChangeTest, ASinkNothingPlaysToIsSilentByRightsAndASuspendedOneIsWaitedFor)
{
    const QString speakers = QString::fromLatin1(kSpeakers);
    start();
    // Idle: nothing plays, and the monitor carries zeros for two minutes, far past every rebuild.
    ASSERT_NE(sinkState(speakers), QLatin1String("RUNNING"));
    for (int i = 0; i < 24; ++i)
        tick();
    EXPECT_TRUE(m_seams.empty());

    // Suspended under the capture. PulseAudio's monitor then delivers nothing: the gap is a seam,
    // and no rebuild follows however long it lasts. On PipeWire the capture hears the streams
    // themselves, and a device suspends only while none plays (pipewire-pulse calls every device
    // nothing plays to suspended): no seam, and the meeting audio runs on in silence.
    suspendSpeakers(true);
    ASSERT_TRUE(waitUntil([&] { return sinkState(speakers) == QLatin1String("SUSPENDED"); }));
    if (onPipeWire()) {
        const size_t before = m_recorder.snapshot().speech.size();
        for (int i = 0; i < 24; ++i)
            tick();
        EXPECT_TRUE(waitUntil([&] { return m_recorder.snapshot().speech.size() >= before + 8000; }));
        const auto speech = m_recorder.snapshot().speech;
        EXPECT_TRUE(std::all_of(speech.begin(), speech.end(), [](qint16 sample) { return sample == 0; }));
        suspendSpeakers(false);
        expectToneFrom(speakers, 48000);
        EXPECT_EQ(m_recordsWhileTone, recordsForOneStream());
        EXPECT_TRUE(m_seams.empty());
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return !m_seams.empty(); }));
    for (int i = 0; i < 24; ++i)
        tick();
    EXPECT_EQ(m_seams, std::vector<bool>{true});

    // Awake again, the same stream records what plays.
    suspendSpeakers(false);
    ASSERT_TRUE(waitUntil([&] { return m_seams.size() == 2; }));
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
    expectToneFrom(speakers, 48000);
    // The tone's record and the one that holds the sink's latency low, nothing reopened.
    EXPECT_EQ(m_recordsWhileTone, recordsForOneStream());
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
}

// With only the program's own sound playing, the device runs and the meeting audio is silent by
// rights: the watchdog counts none of it, whether the sound is a reply read aloud or digital
// silence from one of the program's players (which a watchdog that only asked whether the device
// runs would take for a broken recording).
TEST_F(DeviceChangeTest, TheWatchdogWithOnlyTheProgramsOwnSoundPlayingDoesNotRebuild)
{
    const QString speakers = QString::fromLatin1(kSpeakers);
    for (const bool readAloud : {true, false}) {
        SCOPED_TRACE(readAloud ? "a reply read aloud" : "an own player's silence");
        start();
        const auto renderer = std::make_shared<EspeakRenderer>();
        ReadAloud reader([&] { return std::make_unique<PulseSpeechPlayer>(renderer, m_own); });
        std::unique_ptr<ToneClient> silence;
        if (readAloud) {
            reader.speak(QStringLiteral("Yes, of course. I will send it tomorrow morning.").repeated(10),
                         MeetingLanguage::english);
        } else {
            silence = std::make_unique<ToneClient>(ToneClient::Tone{.silent = true}, m_own.get());
            ASSERT_TRUE(silence->playing());
        }
        ASSERT_TRUE(waitForPlaybackStreams(1));
        ASSERT_TRUE(waitUntil([&] { return sinkState(speakers) == QLatin1String("RUNNING"); }));
        // Two minutes of ticks, far past every rebuild.
        for (int i = 0; i < 24; ++i)
            tick();
        EXPECT_TRUE(m_seams.empty());
        // espeak-ng's audio library, started with the first reply, opens and at once closes a
        // stream of its own connection to learn whether the server works; it carries nothing,
        // and the capture lets it go as the server tells that it ended.
        EXPECT_TRUE(waitUntil([&] { return m_capture.recordedStreams().empty(); }));
        // The meeting audio runs on in silence, none of the program's own sound in it.
        EXPECT_TRUE(waitUntil([&] { return m_recorder.snapshot().speech.size() >= 1600; }));
        const auto speech = m_recorder.snapshot().speech;
        EXPECT_TRUE(std::all_of(speech.begin(), speech.end(), [](qint16 sample) { return sample == 0; }));
        reader.stop();
        silence.reset();
        m_capture.stop();
        ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0; }));
    }
}

// The sound server going away under the capture: the capture connects through an entrance of its
// own, which then goes (the server ends every connection made through it), while the server's
// usual socket stays for the rebuild. One seam around the rebuild after the debounce, and the
// stream that plays is heard again.
TEST_F(DeviceChangeTest, TheServerGoingAwayRebuildsTheRecordingAndTheStreamIsHeardAgain)
{
    ToneClient other({blockTone(31), kAmplitude});
    ASSERT_TRUE(other.playing());
    const Entrance entrance = openEntrance();
    ASSERT_FALSE(entrance.module.isEmpty());
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", entrance.address);
    start();
    qputenv("PULSE_SERVER", server);
    ASSERT_TRUE(waitForSound(m_recorder, 0.3));

    unloadModule(entrance.module);
    rebuild();
    EXPECT_EQ(m_seams, (std::vector<bool>{true, false}));
    m_recorder.clear();
    EXPECT_TRUE(waitForSound(m_recorder, 0.3));
    EXPECT_EQ(m_capture.recordedStreams(), std::vector<quint32>{other.index()});
}

TEST_F(DeviceChangeTest, StopDuringAPendingRebuildRunsNoRebuild)
{
    addSink(QStringLiteral("daloro_headset"), 48000);
    start();
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("daloro_headset")});
    ASSERT_TRUE(waitUntil([&] { return !m_seams.empty(); }));
    m_capture.stop();
    m_clock->advance(SystemAudioTimings().debounce);
    EXPECT_EQ(m_seams, (std::vector<bool>{true}));
    EXPECT_FALSE(m_capture.outputDevice().has_value());
    // Nothing reconnects: the server shows no stream of ours, now or once it had the time to
    // register one.
    EXPECT_TRUE(waitUntil([&] { return recordStreams() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recordStreams(), 0);
    EXPECT_EQ(m_seams, (std::vector<bool>{true}));
}

} // namespace
} // namespace daloro::test
