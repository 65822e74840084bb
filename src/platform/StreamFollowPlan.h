#pragma once

#include "platform/PulseContext.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace daloro {

// What one pass of the meeting capture over the server's list of playback streams (sink inputs)
// is to do, decided from that list and from what the capture follows as the pass begins. Plain
// data: the capture carries it out (records, seams, the tap's links, logs) and keeps the order of
// those effects; nothing here talks to the server.
//
// The streams wanted are the ones playing to the recorded sink, the program's own left out (an own
// stream on any sink is never wanted, nor looked at again). A stream PipeWire has not linked to a
// sink yet (its sink is PA_INVALID_INDEX) is no stream of the sink now: the list is to be asked for
// again soon, since PipeWire tells of no change when it links it.
//
// Recorded apart, a record whose stream is no longer wanted leaves (it ended, moved to another
// sink, or its index is one of the program's own streams now); so do its failure count and, where
// its record was lost, its seam. A wanted stream with a record that is not lost is kept, and the
// mix waits for it only while it plays (PulseAudio records a paused stream as silence, PipeWire not
// at all). One whose record was lost is reopened behind its seam, and one without a record is
// opened. Linked through PipeWire's graph instead, the tap follows the wanted streams it does not
// follow yet and no longer follows the others.
//
// Main thread.
struct StreamFollowPlan
{
    // What the capture follows as the pass begins.
    struct Followed
    {
        // The streams are linked into the tap (PipeWire's graph), not recorded one by one.
        bool throughTap = false;
        // Records apart: each recorded stream, with whether the server ended its record while the
        // stream may still be on the sink.
        std::map<quint32, bool> records{};
        // The tap: each stream linked into it, with whether it is paused.
        std::map<quint32, bool> tapped{};
        // The streams whose records failed to connect, with how often.
        std::map<quint32, int> failures{};
        // The streams whose records were lost and are not open again yet (each holds a seam open).
        std::set<quint32> lost{};
    };

    // What becomes of a wanted stream, recorded apart.
    enum class Step {
        // Its record stays; only whether the mix waits for it may change.
        keep,
        // Its record was lost: it is closed, the stream's seam opened, and a new record opened.
        reopen,
        // It has no record yet: one is opened.
        open,
    };

    struct Stream
    {
        PulseSinkInputInfo input;
        Step step = Step::open;
        // Whether the mix waits for its audio: only while it plays.
        bool waitedFor = true;
    };

    // `sink`: the recorded sink's index; `isOwn`: whether a client is one of the program's own
    // players' connections.
    static StreamFollowPlan make(const std::vector<PulseSinkInputInfo> &inputs, quint32 sink,
                                 const std::function<bool(quint32 client)> &isOwn, const Followed &now);

    // The sink's streams the capture records, by index.
    std::map<quint32, PulseSinkInputInfo> wanted;
    // A stream not linked to a sink yet: the list is to be asked for again soon.
    bool lookAgainSoon = false;

    // Records apart (none of these while through the tap), each by index, in index order.
    // The records whose streams left.
    std::vector<quint32> leaving;
    // The failure counts of streams that left.
    std::vector<quint32> forgottenFailures;
    // The lost streams that left: their seams close with no record reopened.
    std::vector<quint32> lostSeamsToClose;
    // Every wanted stream with what becomes of it. Records are opened in this order, all before
    // any is awaited.
    std::vector<Stream> streams;

    // Through the tap (none of these while recorded apart), in index order.
    // The streams it stops following.
    std::vector<quint32> unfollow;
    // The wanted streams it does not follow yet.
    std::vector<PulseSinkInputInfo> follow;
    // What it follows after the pass: every wanted stream, with whether it is paused.
    std::map<quint32, bool> tapped;
};

} // namespace daloro
