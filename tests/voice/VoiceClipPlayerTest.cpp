/*
 * Plays short WAV clips through a clip player whose sound output and clock are both fakes, so that
 * starting, failing and the passing of time happen only when a test says so. A test writes a clip
 * into a temporary home and toggles it on the player, which asks the fake output for a playback;
 * the test then drives that playback by hand and checks who is playing and what was logged. The
 * player owns each playback, while the output keeps only guarded pointers, so checks on an ended
 * playback accept either a stopped one or a deleted one.
 */
#include "voice/VoiceClipPlayer.h"
#include "voice/VoiceProfileStore.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// Playbacks the test starts and fails by hand; each records whether it was stopped.
class FakePlayback final : public ClipPlayback
{
public:
    explicit FakePlayback(VoiceClip clip)
        : clip(std::move(clip))
    {}
    // Only records the call and emits nothing, so the player's state after a stop has to come from
    // the player itself.
    void stop() override { stopped = true; }
    void start() { Q_EMIT started(); }
    void fail(const QString &reason) { Q_EMIT failed(reason); }

    VoiceClip clip;
    bool stopped = false;
};

class FakeOutput final : public ClipOutput
{
public:
    std::unique_ptr<ClipPlayback> play(VoiceClip clip) override
    {
        auto playback = std::make_unique<FakePlayback>(std::move(clip));
        // Noted before ownership goes to the caller; the QPointer turns null once the player
        // deletes the playback, so a test can look at it later without a dangling pointer.
        made.append(playback.get());
        return playback;
    }
    QList<QPointer<FakePlayback>> made;
};

class VoiceClipPlayerTest : public ::testing::Test
{
protected:
    // A clip of `seconds` at 16 kHz under `name`.
    QString clip(const QString &name, double seconds)
    {
        // The sample count is truncated to a whole number: 1.5 seconds gives 24000 samples.
        const std::vector<float> samples(size_t(seconds * 16000), 0.25f);
        return file(name, wavBytes(samples, 16000));
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        // An existing file of the same name is overwritten, and the bytes are flushed when `out`
        // goes out of scope, before the caller hands the path to the player.
        const QString path = m_home.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // Filters by the message's wording, so other log lines don't disturb the counts; rewording
    // that message in the player means changing it here too.
    QStringList voiceLines(const LogCapture &log)
    {
        return log.lines().filter(QStringLiteral("couldn't play a voice clip"));
    }

    TempHome m_home;
    // The clock, like the output below, must stay declared before the player, since members are
    // initialised in this order and the player is built from both.
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeOutput> m_output = std::make_shared<FakeOutput>();
    VoiceClipPlayer m_player{m_output, m_clock};
    const QUuid m_anna = QUuid::createUuid();
    const QUuid m_ben = QUuid::createUuid();
};

TEST_F(VoiceClipPlayerTest, TogglingTheSameClipStopsItAndAnotherSwitchesAtOnce)
{
    const QString annaClip = clip(QStringLiteral("anna.wav"), 1.0);
    const QString benClip = clip(QStringLiteral("ben.wav"), 2.0);
    QSignalSpy changes(&m_player, &VoiceClipPlayer::playingChanged);

    m_player.toggle(annaClip, m_anna);
    ASSERT_EQ(m_output->made.size(), 1);
    EXPECT_EQ(m_player.playing(), m_anna);
    EXPECT_EQ(m_output->made[0]->clip.sampleRate, 16000);
    EXPECT_EQ(m_output->made[0]->clip.samples.size(), size_t(16000));
    // 0.25 × 32767 is 8191.75, which rounds to 8192.
    EXPECT_EQ(m_output->made[0]->clip.samples[0], qint16(std::lround(0.25 * 32767)));

    m_player.toggle(benClip, m_ben);
    ASSERT_EQ(m_output->made.size(), 2);
    EXPECT_TRUE(!m_output->made[0] || m_output->made[0]->stopped);
    EXPECT_EQ(m_player.playing(), m_ben);

    m_player.toggle(benClip, m_ben);
    EXPECT_EQ(m_output->made.size(), 2);
    EXPECT_TRUE(!m_output->made[1] || m_output->made[1]->stopped);
    EXPECT_EQ(m_player.playing(), std::nullopt);
    // One change each for starting Anna's clip, switching to Ben's and stopping it: the switch is
    // announced once, with no idle state reported in between.
    EXPECT_EQ(changes.count(), 3);

    // Stopping an idle player tells nobody.
    m_player.stop();
    EXPECT_EQ(changes.count(), 3);
}

// Files that are not a 16-bit mono PCM clip, or not there: nothing plays, one log line each.
TEST_F(VoiceClipPlayerTest, AClipThatIsNotOneLeavesThePlayerIdleWithOneLogLine)
{
    // Overwrites the format fields of a good clip and leaves its sample bytes alone. The byte rate
    // and block size are worked out to match, so stereo at 16 bits gives 64000 and 4, and the
    // header stays consistent apart from the property under test.
    auto header = [](quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
        QByteArray bytes = wavBytes(std::vector<float>(160, 0.1f), 16000);
        qToLittleEndian<quint16>(tag, bytes.data() + 20);
        qToLittleEndian<quint16>(channels, bytes.data() + 22);
        qToLittleEndian<quint32>(rate, bytes.data() + 24);
        qToLittleEndian<quint32>(rate * channels * bits / 8, bytes.data() + 28);
        qToLittleEndian<quint16>(quint16(channels * bits / 8), bytes.data() + 32);
        qToLittleEndian<quint16>(bits, bytes.data() + 34);
        return bytes;
    };
    // The "cut short" case drops the last 40 bytes of this clip while its header still states the
    // full length.
    const QByteArray good = wavBytes(std::vector<float>(160, 0.1f), 16000);
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"not a WAVE file", QByteArray("ID3\x04 not a wave at all, just some bytes")},
        {"float samples", header(3, 1, 16000, 32)},
        {"8-bit samples", header(1, 1, 16000, 8)},
        {"stereo", header(1, 2, 16000, 16)},
        {"a rate of 0", header(1, 1, 0, 16)},
        {"cut short", good.left(good.size() - 40)},
        {"no sound", wavBytes({}, 16000)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so that the count of one can't be made up by another
        // case's line.
        LogCapture log;
        m_player.toggle(file(QStringLiteral("bad.wav"), c.bytes), m_anna);
        EXPECT_EQ(m_player.playing(), std::nullopt);
        EXPECT_EQ(voiceLines(log).size(), 1) << log.lines().join(u'\n').toStdString();
    }
    LogCapture log;
    m_player.toggle(m_home.filePath(QStringLiteral("missing.wav")), m_anna);
    EXPECT_EQ(voiceLines(log).size(), 1);
    // The output was never even asked to play, so the next playback made is number 0.
    EXPECT_TRUE(m_output->made.isEmpty());

    // A bad clip pressed while another plays: the other one stopped (a toggle always ends it).
    m_player.toggle(clip(QStringLiteral("ben.wav"), 1.0), m_ben);
    m_player.toggle(m_home.filePath(QStringLiteral("missing.wav")), m_anna);
    EXPECT_EQ(m_player.playing(), std::nullopt);
    EXPECT_TRUE(!m_output->made[0] || m_output->made[0]->stopped);
}

// The clip's length is counted from the output's "started", not from the toggle: a server that is
// slow to start does not cut the clip's end.
TEST_F(VoiceClipPlayerTest, AClipEndsItsLengthAndATenthAfterItStarted)
{
    m_player.toggle(clip(QStringLiteral("anna.wav"), 1.5), m_anna);
    // Far longer than the clip, yet nothing ends, because the playback hasn't reported its start.
    m_clock->advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_player.playing(), m_anna);

    m_output->made[0]->start();
    // 1.5 seconds plus the tenth is 1600 ms; stopping one nanosecond short and then adding it pins
    // the exact moment of the end.
    m_clock->advance(1600ms - 1ns);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_player.playing(), m_anna);
    m_clock->advance(1ns);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_player.playing(), std::nullopt);
    EXPECT_TRUE(!m_output->made[0] || m_output->made[0]->stopped);

    // An earlier clip's timer never ends a later clip.
    m_player.toggle(clip(QStringLiteral("anna.wav"), 1.0), m_anna);
    m_output->made[1]->start();
    m_clock->advance(500ms);
    m_player.toggle(clip(QStringLiteral("ben.wav"), 1.0), m_ben);
    m_output->made[2]->start();
    // Now 1200 ms after Anna's start, past the 1100 ms at which her clip would have ended, but
    // only 700 ms into Ben's; the further 400 ms bring his to exactly 1100.
    m_clock->advance(700ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_player.playing(), m_ben);
    m_clock->advance(400ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_player.playing(), std::nullopt);
}

TEST_F(VoiceClipPlayerTest, APlaybackThatFailsBeforeOrAfterItStartedIsLoggedOnceAndEnds)
{
    for (const bool afterStart : {false, true}) {
        SCOPED_TRACE(afterStart ? "after start" : "before start");
        LogCapture log;
        m_player.toggle(clip(QStringLiteral("anna.wav"), 1.0), m_anna);
        // Held from before the failure, so that the deletion can be seen below; the last one made
        // is this round's, as both rounds share one player.
        QPointer<FakePlayback> playback = m_output->made.last();
        if (afterStart)
            playback->start();
        playback->fail(QStringLiteral("the sound server connection was lost"));
        EXPECT_EQ(m_player.playing(), std::nullopt);
        const auto lines = voiceLines(log);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QStringLiteral("connection was lost")));
        // Freed on the next turn, never while it was telling us.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(playback.isNull());
        // Runs past the 1100 ms at which a started clip would end, to show that a leftover timer
        // adds no second log line.
        m_clock->advance(5s);
        QCoreApplication::processEvents();
        EXPECT_EQ(voiceLines(log).size(), 1);
    }
    // Without an output nothing plays either.
    VoiceClipPlayer silent(nullptr, m_clock);
    LogCapture log;
    // The clip itself is a good one, so the single log line comes from the missing output.
    silent.toggle(clip(QStringLiteral("anna.wav"), 1.0), m_anna);
    EXPECT_EQ(silent.playing(), std::nullopt);
    EXPECT_EQ(voiceLines(log).size(), 1);
}

} // namespace
} // namespace daloro::test
