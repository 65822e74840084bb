#pragma once

#include <QtGlobal>

#include <map>
#include <mutex>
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
// One list per program, made at composition and shared by the players and the captures; it must
// outlive every connection registered in it. Thread-safe: connections register on their loop
// thread, the capture reads on the main thread.
class OwnPlaybackClients
{
public:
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
};

} // namespace daloro
