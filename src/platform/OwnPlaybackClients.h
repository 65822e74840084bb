#pragma once

#include <QtGlobal>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace daloro {

// The sound server connections over which this program plays its own sounds (the replies read
// aloud, the alert chime, saved voices' clips), by the client index the server gave each one. The
// meeting capture leaves the playback streams of these clients out of the meeting audio.
//
// A player's connection (PulseContext) adds its index as soon as the server has accepted it, so
// before the player can make a stream, and takes it out when the connection closes or fails: the
// server gives a closed connection's index to the next client (PipeWire does at once), which may
// be the meeting itself. Streams are never told apart by process id or stream name: another
// program (in a sandbox, say) can carry the same process id, and any program can name a stream
// anything.
//
// Besides, each player marks that it is about to play, before it connects its stream, and ends the
// mark once that stream is gone (Playing). A recording of the whole output, which carries the
// program's sounds too, reads the mark where it hands its audio on (the capture's loop thread), so
// that it drops the meeting audio from the very first millisecond a sound can reach the output,
// without a round trip through the server or the main thread.
//
// One list per program, made at composition and shared by the players and the captures; it must
// outlive every connection registered in it. Thread-safe: connections register on their loop
// thread, the capture reads on the main thread and on its loop thread.
class OwnPlaybackClients
{
public:
    using Time = std::chrono::steady_clock::time_point;

    // A player's mark, from before it connects its stream until the stream is gone (its
    // destruction). Any thread.
    class Playing
    {
    public:
        explicit Playing(std::shared_ptr<OwnPlaybackClients> list)
            : m_list(std::move(list))
        {
            if (m_list)
                m_list->beginPlaying();
        }
        ~Playing()
        {
            if (m_list)
                m_list->endPlaying();
        }
        Playing(const Playing &) = delete;
        Playing &operator=(const Playing &) = delete;

    private:
        const std::shared_ptr<OwnPlaybackClients> m_list;
    };

    void beginPlaying()
    {
        std::lock_guard lock(m_lock);
        ++m_playing;
    }
    void endPlaying(Time now = std::chrono::steady_clock::now())
    {
        std::lock_guard lock(m_lock);
        if (m_playing > 0 && --m_playing == 0)
            m_lastEnded = now;
    }
    // Whether one of the program's own sounds is marked now, or its last mark ended less than
    // `tail` before `now`: what the output rendered of it may still reach a record until then.
    [[nodiscard]] bool soundedWithin(std::chrono::steady_clock::duration tail,
                                     Time now = std::chrono::steady_clock::now()) const
    {
        std::lock_guard lock(m_lock);
        return m_playing > 0 || (m_lastEnded && now - *m_lastEnded < tail);
    }

    void add(quint32 client)
    {
        std::lock_guard lock(m_lock);
        ++m_clients[client];
    }

    void remove(quint32 client)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_clients.find(client);
        if (it != m_clients.end() && --it->second == 0)
            m_clients.erase(it);
    }

    [[nodiscard]] bool contains(quint32 client) const
    {
        std::lock_guard lock(m_lock);
        return m_clients.contains(client);
    }

    // The registered indexes, ascending (logs and tests).
    [[nodiscard]] std::vector<quint32> clients() const
    {
        std::lock_guard lock(m_lock);
        std::vector<quint32> indexes;
        for (const auto &[client, count] : m_clients)
            indexes.push_back(client);
        return indexes;
    }

private:
    mutable std::mutex m_lock;
    // A count per index: after the server restarted, a new connection may get the index of an old
    // one whose failure is taken note of only later, and that removal must leave the new one in.
    std::map<quint32, int> m_clients;
    // Players' marks open now, and when the last one ended.
    int m_playing = 0;
    std::optional<Time> m_lastEnded;
};

} // namespace daloro
