#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace daloro {

class OwnPlaybackClients;

// Other programs' playback streams heard through PipeWire itself, where PipeWire is the sound
// server: one capture node of this program's (an input port per channel of the output device),
// with the output ports of each stream it is told to follow linked to it. PipeWire mixes what is
// linked to a port within its own cycle, so the followed streams arrive as one stream, in step,
// sample-exact, whatever moment each was linked at; a stream not followed (the program's own) is
// not in it at all. Records of single streams through pipewire-pulse, by contrast, come over
// separately and unevenly, and each costs the server a stream of its own.
//
// What the node does not get: PipeWire (0.3.65) now and then runs a cycle of its graph without
// the node when a stream linked to it starts, ends, pauses or moves while the machine is busy (its
// log then says "client too slow!" for the node). That cycle's audio (a quantum, 1024 frames by
// default) of those streams never reaches the node, while the output device, which drives the
// graph, plays it. The node sees the graph's position jump by the quantum between two of its
// cycles. Neither a node that is not passive nor real-time scheduling of the node's thread made it
// rarer, and PipeWire's own recorder (pw-record), linked to the streams the same way, loses such
// cycles alike; a node whose links do not change is seldom left out so. So a second node of the
// tap's, on a connection and processing thread of its own, records the output device's monitor
// into a short store by the graph's position, and a cycle the tap's node was left out of is taken
// from there: the same graph, so the same positions (kept apart by the driving device), sample-
// exact. Where the output device drives the graph its monitor carries a cycle in the next one, so
// a cycle the server left both nodes out of is still there; where another device drives it, the
// monitor carries each cycle in that same cycle. The monitor carries the program's own sounds
// too: a cycle is taken from it only while no own sound is marked (OwnPlaybackClients) from a
// little before it to its end. What is not taken is lost, and logged with why. The drain holds
// what follows such a cycle back until the monitor has recorded it, by at most four of the node's
// cycles.
//
// Streams are named as the PulseAudio protocol names them (pipewire-pulse): a sink input's index
// is its node's object serial. Given the program's own connections, the tap also follows by itself
// every other program's stream the server links to the output device, as the link appears, so a
// new stream is heard without a round trip through pipewire-pulse and the main thread (the
// caller's follow() and unfollow() still decide, once it hears of the stream). A followed stream
// is linked into the node only while the server links it to the output device: one moved to
// another device is unlinked as the server unlinks it, and linked again if it comes back, without
// waiting for the caller. A stream's ports
// are linked as soon as both they and the node's own ports are known, also when they appear later;
// a port of a channel the node lacks goes to every port (a mono stream) or to the port of the same
// place in order. The node is passive: it keeps no device awake and runs only while a linked
// stream runs, so silence while nothing plays is the caller's to hand on. Its links are its
// connection's own: they go when it closes.
//
// Threads: made, used and destroyed on one thread (the main thread). The output and the failure
// report run on the tap's own loop thread; neither is called once the destructor has returned.
// The output may take other locks, but no thread may hold them while calling into the tap.
class PipeWireStreamTap
{
public:
    struct Request
    {
        // The output device as the PulseAudio protocol names it: its index (the node's object
        // serial) and name. The tap makes sure it reached the same server.
        quint32 sinkSerial = 0;
        QString sinkName;
        int channels = 2;
        quint32 rate = 48000;
        // The most the node asks the graph to process at a time, in frames at `rate`.
        qint64 quantum = 1920;
        // The node's name in the desktop's sound settings.
        QString description;
        // When set, a stream the server links to the output device is followed at once by the
        // tap itself, unless its connection is one of these.
        std::shared_ptr<const OwnPlaybackClients> ownClients;
    };

    // Interleaved float samples, `frames` of them at `rate` (the graph's rate this cycle).
    using Output = std::function<void(const float *samples, qint64 frames, quint32 rate)>;
    // After open() succeeded: the tap stopped hearing (the connection broke, a link was refused).
    using Failure = std::function<void(const QString &why)>;

    // Connects, makes the node and its ports, and completes once they are known to the server,
    // with one plain line on failure (no PipeWire here, another server than the sink's, no
    // answer within two seconds).
    static QCoro::Task<Result<std::unique_ptr<PipeWireStreamTap>, QString>>
    open(Request request, Output output, Failure failure);

    ~PipeWireStreamTap();
    PipeWireStreamTap(const PipeWireStreamTap &) = delete;
    PipeWireStreamTap &operator=(const PipeWireStreamTap &) = delete;

    // The frames of the playback streams that PipeWire ran its graph without a tap's node for and
    // that could not be taken from the output's monitor (any tap, since the program started; each
    // time is also logged), and those that were. Any thread.
    [[nodiscard]] static qint64 framesLeftOut();
    [[nodiscard]] static qint64 framesFilledIn();
    // Tests: the node skips `cycles` of the graph's cycles a few cycles on, as if the server had
    // left it out; with `monitorToo`, the monitor's node skips the same cycles. Gives the frames
    // those cycles hold. Any thread.
    static qint64 leaveOutForTesting(int cycles, bool monitorToo = false);

    // Links the stream with this serial to the node, now or as soon as its ports appear. Following
    // one already followed does nothing.
    void follow(quint32 serial);
    // Takes its links away; its audio stops reaching the node within a cycle.
    void unfollow(quint32 serial);
    // The graph's rate: the streams' ports carry their audio at it, whatever the device's own
    // rate (the device converts). A cycle at another rate is handed on with its rate.
    [[nodiscard]] quint32 rate() const { return m_rate; }

    struct State;

private:
    explicit PipeWireStreamTap(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    quint32 m_rate = 48000;
};

} // namespace daloro
