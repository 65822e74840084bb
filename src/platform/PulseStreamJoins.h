#pragma once

#include "audio/StreamMixer.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>

struct pa_operation;

namespace daloro {

// Other programs' playback streams joined to the meeting's mix on the sound connection's loop
// thread, as soon as the server announces them on one sink: a stream's record connects a round
// trip after the server said it exists, whatever the main thread is doing. A record of a stream
// hears only what the sink renders after the record connects, so the main thread, which may be
// busy for a second, must not stand between the two.
//
// Each stream joined here is added to the mix (waited for while it plays) and recorded into it.
// The main thread's pass over the server's list of streams still decides: it takes the record of
// each stream it wants (take()), and has the records joined before it asked for that list closed
// where it does not want their streams (dropUnwanted()). A record joined after the list was asked
// for is left to the next pass: the list may not show its stream yet. Until taken, a record whose stream goes
// away or moves to another sink is closed here. Streams the mix holds already (recorded by the main thread)
// and the program's own (OwnPlaybackClients) are never joined.
//
// Threads: made and destroyed on the main thread without the loop lock held (the destructor takes
// it to close what is left); event() is called on the loop thread and take() on the main thread,
// both with the loop lock held. The mixer is touched under the loop lock only.
class PulseStreamJoins
{
public:
    struct Setup
    {
        // The sink whose streams are joined, and a record of its monitor as the capture asks for it
        // (the stream to record is filled in per stream).
        quint32 sink = 0;
        PulseRecordStream::Request request;
        // The fragment for a record that joins a mix of others.
        std::chrono::milliseconds sharedFragment{0};
        std::shared_ptr<const OwnPlaybackClients> ownClients;
        std::shared_ptr<StreamMixer> mixer;
        // Loop lock held: once a stream joined, to have the mix looked at within a fragment.
        std::function<void()> joined;
    };

    PulseStreamJoins(PulseContext &context, Setup setup);
    ~PulseStreamJoins();
    PulseStreamJoins(const PulseStreamJoins &) = delete;
    PulseStreamJoins &operator=(const PulseStreamJoins &) = delete;

    // Loop thread, loop lock held: a change event of the connection.
    void event(PulseContext::Facility facility, PulseContext::Change change, quint32 index);

    // Loop lock held: the number of joins so far; a pass notes it before it asks for the list.
    [[nodiscard]] quint64 joins() const { return m_joins; }
    // Main thread, loop lock held: the record joined for this stream, if any, for the main thread
    // to adopt; its stream stays in the mix. Destroy it with the loop lock held if not adopted.
    [[nodiscard]] std::unique_ptr<PulseRecordStream::Early> take(quint32 index);
    // Main thread, loop lock held: closes the records that joined at or before join number `upTo`
    // whose streams are not `wanted`, and takes those streams out of the mix.
    template<typename Wanted> void dropUnwanted(quint64 upTo, const Wanted &wanted)
    {
        for (auto it = m_joined.begin(); it != m_joined.end();) {
            const quint32 index = (it++)->first;
            if (m_joined.at(index).join <= upTo && !wanted.contains(index))
                leave(index);
        }
    }

private:
    struct Joined
    {
        std::unique_ptr<PulseRecordStream::Early> record;
        quint64 join = 0;
    };
    struct Query;

    static void onInfo(pa_context *context, const struct pa_sink_input_info *info, int last, void *data);
    // Loop lock held.
    void ask(quint32 index);
    void described(const PulseSinkInputInfo &input);
    void leave(quint32 index);

    PulseContext &m_context;
    const Setup m_setup;
    // Loop lock: records not taken yet, the server's answers awaited, and the number of joins.
    std::map<quint32, Joined> m_joined;
    std::map<quint32, std::unique_ptr<Query>> m_queries;
    quint64 m_joins = 0;
};

} // namespace daloro
