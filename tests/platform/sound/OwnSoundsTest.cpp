// The program's own sounds (replies read aloud, the alert, saved voices' clips) and the meeting
// audio: another program plays a tone on the default output, the program plays one of its own
// sounds there at the same time, a listener at the speakers hears both, and the meeting capture
// hears only the other program.

#include "SoundServer.h"
#include "ToneClient.h"

#include "assistant/ReadAloud.h"
#include "core/Clock.h"
#include "platform/AlertSound.h"
#include "platform/DesktopSessionAudio.h"
#include "platform/EspeakRenderer.h"
#include "platform/PulseClipOutput.h"
#include "platform/PulseSpeechPlayer.h"
#include "platform/SystemAudioCapture.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QSignalSpy>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace daloro::test {

// Set while a case stands for a sound server that will not record single playback streams
// (RefusingServer.cpp).
extern std::atomic<bool> refuseSingleStreamRecords;

namespace {

using namespace std::chrono_literals;

// The other program's tone.
constexpr double kOtherTone = blockTone(31);
constexpr double kOtherAmplitude = 0.25;

enum class OwnSound { readAloud, alert, clip };

std::string nameOf(OwnSound sound)
{
    switch (sound) {
    case OwnSound::readAloud:
        return "ReadAloud";
    case OwnSound::alert:
        return "Alert";
    case OwnSound::clip:
        return "VoiceClip";
    }
    return {};
}

// A saved voice's clip: a 440 Hz tone, as the Voices page plays one.
VoiceClip toneVoiceClip(std::chrono::milliseconds length)
{
    VoiceClip clip;
    clip.sampleRate = 16000;
    clip.samples.resize(size_t(length.count() * 16));
    for (size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] =
            qint16(std::lround(0.3 * 32767 * std::sin(2 * std::numbers::pi * 440 * double(i) / 16000)));
    return clip;
}

class OwnSoundsTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        refuseSingleStreams(false);
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    // Has the server refuse records of single streams. On PipeWire the capture links the streams
    // into a node of its own rather than record them; it records them apart only where PipeWire
    // itself is out of its reach, which these cases then arrange as well.
    static void refuseSingleStreams(bool refuse)
    {
        refuseSingleStreamRecords = refuse;
        if (refuse && onPipeWire())
            qputenv("PIPEWIRE_REMOTE", "daloro-no-such-graph");
        else
            qunsetenv("PIPEWIRE_REMOTE");
    }

    // Plays one of the program's own sounds through its own player, as the program does, and
    // returns once it has been played. The players share the program's list of its own clients.
    void playOwnSound(OwnSound sound)
    {
        switch (sound) {
        case OwnSound::readAloud: {
            ReadAloud readAloud([this] { return std::make_unique<PulseSpeechPlayer>(m_renderer, m_own); });
            readAloud.speak(QStringLiteral("Yes, of course. I will send it tomorrow morning."),
                            MeetingLanguage::english);
            ASSERT_TRUE(waitUntil([&] { return !readAloud.speaking(); }, 30s));
            break;
        }
        case OwnSound::alert: {
            QSignalSpy finished(&m_audio.alert(), &AlertSound::finished);
            m_audio.alertPlayer()();
            ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 20s));
            ASSERT_EQ(finished.first().first().toInt(), 0);
            break;
        }
        case OwnSound::clip: {
            PulseClipOutput output(m_own);
            const auto playback = output.play(toneVoiceClip(1500ms));
            QSignalSpy started(playback.get(), &ClipPlayback::started);
            ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }, 20s));
            // Played out: the listener has heard it whole (an upper bound on the wait).
            ASSERT_TRUE(
                waitUntil([&] { return m_listener.recorder.snapshot().speech.size() >= 24000 + 8000; }, 20s));
            playback->stop();
            break;
        }
        }
    }

    // Blocks in which the listener heard something besides the other program's tone.
    int blocksWithMore(const std::vector<qint16> &speech)
    {
        int count = 0;
        for (const ToneBlock &block : followTone(speech, kOtherTone))
            count += block.restDB > -40 ? 1 : 0;
        return count;
    }

    // The meeting audio carries the other program's tone unbroken, at its level, and nothing else:
    // in every whole block, what is left besides the tone is at the noise floor, and the tone's
    // phase runs on without a jump (nothing of it lost or repeated).
    static void expectOnlyTheOtherTone(const std::vector<qint16> &speech)
    {
        const auto blocks = followTone(speech, kOtherTone);
        ASSERT_GT(blocks.size(), 10u);
        double loudestRest = -200;
        for (size_t i = 1; i < blocks.size(); ++i) {
            SCOPED_TRACE("block at " + std::to_string(blocks[i].start));
            EXPECT_NEAR(blocks[i].levelDB, sineLevelDB(kOtherAmplitude), 0.5);
            EXPECT_LT(std::abs(phaseStep(blocks[i - 1].phaseDegrees, blocks[i].phaseDegrees)), 5.0);
            loudestRest = std::max(loudestRest, blocks[i].restDB);
        }
        EXPECT_LT(loudestRest, -60) << "something besides the other program's tone";
    }

    // The meeting audio of a whole-output recording that dropped an own sound: one seam pair with
    // nothing handed on between, and only the other program's tone before and after. The speech
    // conversion's own delay (a few milliseconds) carries audio from before the drop into what
    // follows the seam, where it meets the audio from after the drop: the first block after the
    // seam is that join.
    static void expectDroppedBetweenSeams(const std::vector<std::pair<bool, size_t>> &seams,
                                          const std::vector<qint16> &heard)
    {
        ASSERT_EQ(seams.size(), 2u);
        EXPECT_TRUE(seams[0].first);
        EXPECT_FALSE(seams[1].first);
        EXPECT_EQ(seams[1].second, seams[0].second) << "audio handed on while the clip played";
        expectOnlyTheOtherTone({heard.begin(), heard.begin() + std::ptrdiff_t(seams[0].second)});
        expectOnlyTheOtherTone({heard.begin() + std::ptrdiff_t(seams[1].second) + kToneBlock, heard.end()});
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
    std::shared_ptr<EspeakRenderer> m_renderer = std::make_shared<EspeakRenderer>();
    // The session's audio: its meeting capture and its alert, over the one list of its own.
    DesktopSessionAudio m_audio{m_clock, m_own};
    OutputListener m_listener;
};

class OwnSoundKinds : public OwnSoundsTest, public ::testing::WithParamInterface<OwnSound>
{
};

TEST_P(OwnSoundKinds, TheMeetingHearsAnotherProgramAllThroughAndNoneOfTheProgramsOwnSound)
{
    ASSERT_TRUE(m_listener.ok());
    ToneClient other({kOtherTone, kOtherAmplitude});
    ASSERT_TRUE(other.playing());
    const auto meeting = m_audio.captures()(AudioSource::meeting);
    Recorder meetingAudio;
    const auto started = runTask(meeting->start(meetingAudio.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    ASSERT_TRUE(waitForSound(meetingAudio, 0.3));

    // A stretch of the meeting audio from well before the sound until well after it.
    meetingAudio.clear();
    m_listener.recorder.clear();
    const auto heardFor = [&](size_t samples) {
        const size_t from = meetingAudio.snapshot().speech.size();
        return waitUntil([&] { return meetingAudio.snapshot().speech.size() > from + samples; });
    };
    ASSERT_TRUE(heardFor(4800));
    playOwnSound(GetParam());
    ASSERT_TRUE(heardFor(4800));
    const auto heard = m_listener.recorder.snapshot().speech;
    const auto meetingHeard = meetingAudio.snapshot().speech;
    meeting->stop();

    // It played, over the other program's tone, for someone at the speakers.
    EXPECT_GE(blocksWithMore(heard), 3);
    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    expectOnlyTheOtherTone(meetingHeard);
}

INSTANTIATE_TEST_SUITE_P(Players, OwnSoundKinds,
                         ::testing::Values(OwnSound::readAloud, OwnSound::alert, OwnSound::clip),
                         [](const ::testing::TestParamInfo<OwnSound> &param) { return nameOf(param.param); });

// On PipeWire the capture links other programs' streams into a node of its own. Where PipeWire
// itself is out of its reach (pipewire-pulse answering for another graph, a sandbox without
// PipeWire's socket), it says so and records each stream apart through pipewire-pulse instead: the
// other program is still heard all through, and the program's own sound is not.
TEST_F(OwnSoundsTest, WherePipeWireIsOutOfReachTheStreamsAreRecordedApart)
{
    if (!onPipeWire())
        GTEST_SKIP() << "only PipeWire's server has a graph the capture links streams into";
    ASSERT_TRUE(m_listener.ok());
    qputenv("PIPEWIRE_REMOTE", "daloro-no-such-graph");
    LogCapture log;
    ToneClient other({kOtherTone, kOtherAmplitude});
    ASSERT_TRUE(other.playing());
    SystemAudioCapture meeting(m_clock, m_own);
    Recorder meetingAudio;
    const auto started = runTask(meeting.start(meetingAudio.handler()));
    qunsetenv("PIPEWIRE_REMOTE");
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    EXPECT_EQ(meeting.recording(), SystemAudioCapture::Recording::perStream);
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("couldn't link the playback streams through PipeWire")).size(), 1)
        << log.lines().join(u'\n').toStdString();
    // The listener's record of the speakers, the stream's, and the one that holds the sink's
    // latency low; no node in the graph.
    EXPECT_EQ(recordStreams(), 3);
    EXPECT_EQ(meetingNodes(), 0);
    ASSERT_TRUE(waitForSound(meetingAudio, 0.3));
    meetingAudio.clear();
    const auto heardFor = [&](size_t samples) {
        const size_t from = meetingAudio.snapshot().speech.size();
        return waitUntil([&] { return meetingAudio.snapshot().speech.size() > from + samples; });
    };
    ASSERT_TRUE(heardFor(4800));
    playOwnSound(OwnSound::alert);
    ASSERT_TRUE(heardFor(4800));
    const auto meetingHeard = meetingAudio.snapshot().speech;
    meeting.stop();
    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    expectOnlyTheOtherTone(meetingHeard);
}

// The capture joins another program's new stream on its own thread, as PulseAudio announces it
// (its record opens there) or as PipeWire links it to the output (it is linked into the tap), not
// once the main thread has heard of it: while the main thread is busy (a long layout, say),
// another program's stream that starts is heard from near its start, and one of the program's own
// that starts with it is not heard at all.
TEST_F(OwnSoundsTest, WhileTheMainThreadIsBusyANewStreamIsHeardAndAnOwnOneIsNot)
{
    SystemAudioCapture meeting(m_clock, m_own);
    Recorder meetingAudio;
    const auto started = runTask(meeting.start(meetingAudio.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    // The output idle: what it had rendered ahead before listening held its latency low (up to 2 s
    // on PulseAudio, of which a new stream's record hears nothing) has played out.
    ASSERT_TRUE(waitUntil([&] { return meetingAudio.snapshot().speech.size() > 40000; }));

    // From here the main thread handles no event until a second of meeting audio has come after
    // both streams started (making them handles none either).
    ToneClient own({blockTone(52), kOtherAmplitude}, m_own.get());
    ToneClient other({.frequency = kOtherTone, .amplitude = kOtherAmplitude, .lowLatency = false});
    ASSERT_TRUE(own.playing() && other.playing());
    const size_t from = meetingAudio.snapshot().speech.size();
    const auto busyUntil = std::chrono::steady_clock::now() + 10s;
    while (meetingAudio.snapshot().speech.size() < from + 16000 &&
           std::chrono::steady_clock::now() < busyUntil)
        std::this_thread::yield();
    const auto speech = meetingAudio.snapshot().speech;
    ASSERT_GE(speech.size(), from + 16000);
    // The busy second's last three quarters: the other program's tone at its level, nothing else.
    if (pipeWireLeftTheTapOut())
        GTEST_SKIP() << kLeftTheTapOut;
    expectOnlyTheOtherTone(std::vector<qint16>(speech.end() - 12000, speech.end()));
    meeting.stop();
}

// Where single streams cannot be recorded (asked for, or refused by the server when the capture
// starts or when the first stream comes later), the capture records the whole output: the other
// program is heard, and while one of the program's own sounds plays, nothing at all, between
// seams, rather than the program's sound as the meeting.
struct WholeOutputCase
{
    const char *name;
    SystemAudioCapture::Recording asked;
    bool refused;
    // The other program starts playing only after the capture has started.
    bool otherComesLater;
};

class WholeOutputCases : public OwnSoundsTest, public ::testing::WithParamInterface<WholeOutputCase>
{
};

TEST_P(WholeOutputCases, TheMeetingIsDroppedBetweenSeamsWhileAnOwnSoundPlays)
{
    const WholeOutputCase &c = GetParam();
    ASSERT_TRUE(m_listener.ok());
    refuseSingleStreams(c.refused);
    LogCapture log;
    std::unique_ptr<ToneClient> other;
    if (!c.otherComesLater) {
        other = std::make_unique<ToneClient>(ToneClient::Tone{kOtherTone, kOtherAmplitude});
        ASSERT_TRUE(other->playing());
    }
    SystemAudioCapture meeting(m_clock, m_own, SystemAudioTimings(), c.asked);
    Recorder meetingAudio;
    std::vector<std::pair<bool, size_t>> seams;
    QObject::connect(&meeting, &AudioCapture::seam, &meeting,
                     [&](bool began) { seams.emplace_back(began, meetingAudio.snapshot().speech.size()); });
    const auto started = runTask(meeting.start(meetingAudio.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    if (c.otherComesLater) {
        other = std::make_unique<ToneClient>(ToneClient::Tone{kOtherTone, kOtherAmplitude});
        ASSERT_TRUE(other->playing());
        if (c.refused) {
            // The refusal rebuilds the recording, under a seam, after the debounce.
            ASSERT_TRUE(waitUntil([&] { return seams.size() == 1; }));
            m_clock->advance(SystemAudioTimings().debounce);
            ASSERT_TRUE(waitUntil([&] { return seams.size() == 2; }));
            seams.clear();
        }
    }
    EXPECT_EQ(meeting.recording(), SystemAudioCapture::Recording::wholeOutput);
    ASSERT_TRUE(waitForSound(meetingAudio, 0.3));

    meetingAudio.clear();
    ASSERT_TRUE(waitUntil([&] { return meetingAudio.snapshot().speech.size() > 8000; }));
    playOwnSound(OwnSound::clip);
    // Heard again once the clip is over.
    ASSERT_TRUE(waitUntil([&] { return seams.size() >= 2; }));
    const size_t afterClip = meetingAudio.snapshot().speech.size();
    ASSERT_TRUE(waitUntil([&] { return meetingAudio.snapshot().speech.size() > afterClip + 8000; }));
    const auto meetingHeard = meetingAudio.snapshot().speech;
    meeting.stop();

    // Nothing at all between the seams, and the other program before and after: at its level,
    // and with nothing else in it (the clip's start, say, before the seam).
    expectDroppedBetweenSeams(seams, meetingHeard);
    const auto said = log.lines().filter(QStringLiteral("single playback streams cannot be recorded here"));
    EXPECT_EQ(said.size(), c.refused ? 1 : 0) << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, WholeOutputCases,
    ::testing::Values(WholeOutputCase{"Asked", SystemAudioCapture::Recording::wholeOutput, false, false},
                      WholeOutputCase{"RefusedAtTheStart", SystemAudioCapture::Recording::perStream, true,
                                      false},
                      WholeOutputCase{"RefusedLater", SystemAudioCapture::Recording::perStream, true, true}),
    [](const ::testing::TestParamInfo<WholeOutputCase> &param) { return std::string(param.param.name); });

// A fallback to the whole output is not for good: single streams are tried again after a while,
// longer after each fallback, and each fallback says why and when the next try comes.
TEST_F(OwnSoundsTest, AFallbackIsTriedAgainLaterAndLongerAfterEachOne)
{
    LogCapture log;
    SystemAudioTimings timings;
    ToneClient first({kOtherTone, kOtherAmplitude});
    ASSERT_TRUE(first.playing());
    refuseSingleStreams(true);
    SystemAudioCapture meeting(m_clock, m_own, timings);
    Recorder meetingAudio;
    int seams = 0;
    QObject::connect(&meeting, &AudioCapture::seam, &meeting, [&](bool) { ++seams; });
    const auto started = runTask(meeting.start(meetingAudio.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    EXPECT_EQ(meeting.recording(), SystemAudioCapture::Recording::wholeOutput);
    const auto fallbacks = [&] { return log.lines().filter(QStringLiteral("cannot be recorded here")); };
    ASSERT_EQ(fallbacks().size(), 1);
    EXPECT_TRUE(fallbacks().first().contains(QStringLiteral("trying again in 60 s")))
        << fallbacks().first().toStdString();

    // The server records single streams again: the next try, a minute later, goes back to them.
    refuseSingleStreams(false);
    m_clock->advance(timings.perStreamRetry - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(seams, 0);
    m_clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return seams == 1; }));
    m_clock->advance(timings.debounce);
    ASSERT_TRUE(waitUntil([&] { return seams == 2; }));
    EXPECT_EQ(meeting.recording(), SystemAudioCapture::Recording::perStream);
    ASSERT_TRUE(waitUntil([&] { return !meeting.recordedStreams().empty(); }));

    // Refused again (a stream that joins): the next try waits twice as long.
    refuseSingleStreams(true);
    ToneClient second({blockTone(52), kOtherAmplitude});
    ASSERT_TRUE(second.playing());
    ASSERT_TRUE(waitUntil([&] { return fallbacks().size() == 2; }));
    EXPECT_TRUE(fallbacks().last().contains(QStringLiteral("trying again in 120 s")))
        << fallbacks().last().toStdString();
    m_clock->advance(timings.debounce);
    ASSERT_TRUE(waitUntil([&] { return seams == 4; }));
    EXPECT_EQ(meeting.recording(), SystemAudioCapture::Recording::wholeOutput);
    m_clock->advance(timings.perStreamRetry);
    QCoreApplication::processEvents();
    EXPECT_EQ(seams, 4);
    refuseSingleStreams(false);
    m_clock->advance(timings.perStreamRetry);
    ASSERT_TRUE(waitUntil([&] { return seams == 5; }));
    m_clock->advance(timings.debounce);
    ASSERT_TRUE(waitUntil([&] { return seams == 6; }));
    EXPECT_EQ(meeting.recording(), SystemAudioCapture::Recording::perStream);
    meeting.stop();
}

// The whole output recorded, the program's own sound starts while the main thread is busy (a
// long layout, say): the drop reads the player's mark where the audio is handed on, not through
// the main thread, so none of the sound gets into the meeting audio, not even its start.
TEST_F(OwnSoundsTest, AnOwnSoundStartingWhileTheMainThreadIsBusyIsNotHeardInTheWholeOutput)
{
    ASSERT_TRUE(m_listener.ok());
    ToneClient other({kOtherTone, kOtherAmplitude});
    ASSERT_TRUE(other.playing());
    SystemAudioCapture meeting(m_clock, m_own, SystemAudioTimings(),
                               SystemAudioCapture::Recording::wholeOutput);
    Recorder meetingAudio;
    std::vector<std::pair<bool, size_t>> seams;
    QObject::connect(&meeting, &AudioCapture::seam, &meeting,
                     [&](bool began) { seams.emplace_back(began, meetingAudio.snapshot().speech.size()); });
    const auto started = runTask(meeting.start(meetingAudio.handler()));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok()) << started->error().message().toStdString();
    ASSERT_TRUE(waitForSound(meetingAudio, 0.3));
    meetingAudio.clear();
    ASSERT_TRUE(waitUntil([&] { return meetingAudio.snapshot().speech.size() > 8000; }));

    PulseClipOutput output(m_own);
    const auto playback = output.play(toneVoiceClip(1500ms));
    // The player is about to connect its stream...
    ASSERT_TRUE(waitUntil([&] { return m_own->soundedWithin(0ms); }, 20s));
    // ...and the main thread does nothing else while the output plays 300 ms of it.
    const size_t heardBefore = m_listener.recorder.snapshot().speech.size();
    const auto busyUntil = std::chrono::steady_clock::now() + 10s;
    while (m_listener.recorder.snapshot().speech.size() < heardBefore + 4800 &&
           std::chrono::steady_clock::now() < busyUntil)
        std::this_thread::yield();
    // Played out for someone at the speakers (an upper bound on the wait), then stopped.
    ASSERT_TRUE(
        waitUntil([&] { return m_listener.recorder.snapshot().speech.size() >= heardBefore + 32000; }, 20s));
    EXPECT_GE(blocksWithMore(m_listener.recorder.snapshot().speech), 3);
    playback->stop();
    ASSERT_TRUE(waitUntil([&] { return seams.size() >= 2; }));
    const size_t afterClip = meetingAudio.snapshot().speech.size();
    ASSERT_TRUE(waitUntil([&] { return meetingAudio.snapshot().speech.size() > afterClip + 8000; }));
    const auto meetingHeard = meetingAudio.snapshot().speech;
    meeting.stop();

    expectDroppedBetweenSeams(seams, meetingHeard);
}

} // namespace
} // namespace daloro::test
