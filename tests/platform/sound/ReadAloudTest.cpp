#include "SoundServer.h"

#include "assistant/ReadAloud.h"
#include "core/Clock.h"
#include "platform/EspeakRenderer.h"
#include "platform/PulseSpeechPlayer.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <memory>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

const QString kReply = QStringLiteral("Yes, of course. I will send it tomorrow morning.");

// Read aloud through the private sound server, heard on the monitor of its default output.
class ReadAloudTest : public SoundServerTest
{
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        ASSERT_TRUE(m_listener.ok());
    }

    std::shared_ptr<EspeakRenderer> m_renderer = std::make_shared<EspeakRenderer>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
    int m_players = 0;
    ReadAloud m_readAloud{[this] {
        ++m_players;
        return std::make_unique<PulseSpeechPlayer>(m_renderer, m_own);
    }};
    OutputListener m_listener;
    Recorder &m_recorder = m_listener.recorder;
};

TEST_F(ReadAloudTest, AReplyIsHeardOnTheSpeakersAndEndsOnceItHasBeenPlayed)
{
    m_readAloud.speak(kReply, MeetingLanguage::english);
    EXPECT_EQ(m_readAloud.speaking(), kReply);
    ASSERT_TRUE(waitForSound(m_recorder, 0.5));
    ASSERT_TRUE(waitUntil([&] { return !m_readAloud.speaking(); }, 30s));
    // Played, not merely written: the output heard about as long as the reply lasts.
    EXPECT_GT(double(m_recorder.sound().size()) / 16000.0, 1.5);
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0; }));
}

TEST_F(ReadAloudTest, AStopDropsTheAudioAtOnceAndTheNextReplyPlays)
{
    m_readAloud.stop();
    EXPECT_EQ(m_players, 0);

    m_readAloud.speak(kReply.repeated(10), MeetingLanguage::english);
    ASSERT_TRUE(waitForSound(m_recorder, 0.3));
    m_readAloud.stop();
    EXPECT_FALSE(m_readAloud.speaking());
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0; }));

    m_recorder.clear();
    m_readAloud.speak(QStringLiteral("Sí, claro."), MeetingLanguage::spanish);
    ASSERT_TRUE(waitForSound(m_recorder, 0.3));
    ASSERT_TRUE(waitUntil([&] { return !m_readAloud.speaking(); }, 30s));
    EXPECT_EQ(m_players, 1);
}

TEST_F(ReadAloudTest, ASoundServerThatCannotBeReachedIsLoggedAndTheReplyAbandoned)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/daloro/native");
    LogCapture log;
    m_readAloud.speak(kReply, MeetingLanguage::english);
    ASSERT_TRUE(waitUntil([&] { return !m_readAloud.speaking(); }));
    if (server.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", server);
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("read aloud: "));
    })) << lines.join(QLatin1Char('\n')).toStdString();

    // The next reply connects anew.
    m_readAloud.speak(kReply, MeetingLanguage::english);
    ASSERT_TRUE(waitForSound(m_recorder, 0.3));
    m_readAloud.stop();
}

// A player destroyed while it connects to the sound server, and while it plays: the connection's
// answer and the renderer's last samples come to nobody, the utterance never reports its end, and
// its stream goes from the server.
TEST_F(ReadAloudTest, APlayerDestroyedWhileItConnectsOrPlaysEndsQuietly)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "connecting");
        m_recorder.clear();
        const auto ended = std::make_shared<std::atomic<int>>(0);
        auto player = std::make_unique<PulseSpeechPlayer>(m_renderer, m_own);
        player->speak(kReply.repeated(5), MeetingLanguage::english, [ended] { ++*ended; });
        if (playing) {
            ASSERT_TRUE(waitForSound(m_recorder, 0.3));
        }
        player.reset();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0; }));
        EXPECT_EQ(ended->load(), 0);
    }
    // The renderer is free for the next reply.
    m_readAloud.speak(QStringLiteral("Done."), MeetingLanguage::english);
    ASSERT_TRUE(waitUntil([&] { return !m_readAloud.speaking(); }, 30s));
}

// The synthesizer renders into memory: starting it opens no playback stream on the server (one
// the meeting capture, which leaves out only the players' connections, would take for another
// program's). The server's own events show every stream that comes, however briefly.
TEST_F(ReadAloudTest, TheSynthesizerStartsWithoutAStreamOfItsOwn)
{
    QProcess events;
    events.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    ASSERT_TRUE(events.waitForStarted());
    QByteArray seen;
    const auto newSinks = [&] {
        events.waitForReadyRead(50);
        seen += events.readAllStandardOutput();
        return seen.count("'new' on sink #");
    };
    // A sink added before and one after: the events between are all there are of the start.
    // pactl reports events only once it has connected and subscribed, which a busy machine may
    // take a while to do: marker sinks are added until it reports one.
    int markers = 0;
    const auto mark = [&] {
        const int before = newSinks();
        for (int i = 0; i < 20; ++i) {
            addSink(QStringLiteral("daloro_marker%1").arg(markers++), 48000);
            if (waitUntil([&] { return newSinks() > before; }, 1s))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(mark());
    std::atomic<bool> ended{false};
    std::atomic<int> samples{0};
    EspeakRenderer::Job job;
    job.text = QStringLiteral("Yes.");
    job.samples = [&](const qint16 *, int count) { samples += count; };
    job.ended = [&](const QString &) { ended = true; };
    EspeakRenderer renderer;
    renderer.render(std::move(job));
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, 30s));
    ASSERT_TRUE(mark());
    events.kill();
    events.waitForFinished();

    EXPECT_GT(samples.load(), 0);
    EXPECT_EQ(seen.count("'new' on sink-input"), 0) << seen.toStdString();
}

} // namespace
} // namespace daloro::test
