#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace daloro {
class OwnPlaybackClients;
}

namespace daloro::test {

// Another program playing a sine tone: a connection of its own to the private sound server (with
// its own loop thread, as another process's would be), one playback stream into a sink, fed in
// real time for as long as it lives. It can pause (cork) and resume its stream like any player.
// Unless it names the program's list of its own clients, the meeting capture takes it for someone
// else's audio; naming the list makes it stand for one of the program's own players.
//
// Test code: the constructor and cork() wait (bounded) for the server's answer.
class ToneClient
{
public:
    struct Tone
    {
        double frequency = 1000;
        // Of full scale, in every channel.
        double amplitude = 0.25;
        int rate = 48000;
        int channels = 2;
        QString sink = QStringLiteral("daloro_speakers");
        // Samples of digital silence instead of the tone.
        bool silent = false;
        // Asks the server for a short buffer (250 ms) so that a busy machine never lets it run
        // dry; without, the server's default (about 2 s), as paplay and most players do.
        bool lowLatency = true;
        // The tone ends after this many frames, and the stream once they are played out, as
        // paplay's does; 0: it plays for as long as the client lives.
        qint64 frames = 0;
    };

    explicit ToneClient(Tone tone, OwnPlaybackClients *registerIn = nullptr);
    ~ToneClient();
    ToneClient(const ToneClient &) = delete;
    ToneClient &operator=(const ToneClient &) = delete;

    // The stream plays (the server accepted it); false when anything failed.
    [[nodiscard]] bool playing() const { return m_ready; }
    // The stream's index (its sink input) and its connection's (client) index.
    [[nodiscard]] quint32 index() const { return m_index; }
    [[nodiscard]] quint32 client() const { return m_client; }

    // When it started its stream: its first write of audio (read on the monotonic clock, on its
    // loop thread); nullopt before.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> started() const;

    // Pauses or resumes the stream; returns once the server has done it.
    bool cork(bool paused);
    // Ends the stream and the connection (the destructor does it too).
    void stop();

    // What the loop thread's writes read.
    struct Feed;

private:
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::shared_ptr<Feed> m_feed;
    OwnPlaybackClients *m_registeredIn = nullptr;
    bool m_ready = false;
    quint32 m_index = 0;
    quint32 m_client = 0;
};

} // namespace daloro::test
