#pragma once

#include "audio/AudioFormat.h"
#include "core/Clock.h"

#include <QtGlobal>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

// Mixes streams that run on one clock (the playback streams of one output device, each recorded
// on its own) into one stream, sample by sample, and hands the mix on in buffers of at most one
// fragment.
//
// The streams' audio carries no times, so the mix aligns it by arrival: each stream's audio queues
// up, and the mix takes as much as every stream it waits for has delivered. Streams that deliver
// in step are so aligned within the spread of their deliveries; a server that hands a burst of one
// stream before the others' (after a stall of its own) holds no one back, since the others' audio
// follows it at once. A stream that delivers late or nothing (a record that has just connected, a
// paused stream on PipeWire) holds the others back by `hold` at most: audio that has waited that
// long goes on without it, the late one counting as silent there, and its audio, when it comes,
// follows on from where the mix has got to. No stream's audio is ever repeated or dropped: every
// frame that arrives is mixed exactly once, in its order.
//
// How long audio has waited is read on `clock` when audio arrives, so audio that has waited its
// hold goes on with the next delivery of any stream: set `hold` short of the longest wait by the
// time between deliveries.
//
// A server whose deliveries of in-step streams are spread wider than the hold (PipeWire hands
// several single-stream records over tens of milliseconds apart) makes the mix go on without one
// stream again and again, each time leaving a short silence in it. The mix counts those: a stream
// it went on without that then delivers again. Once they come often (setUnevenAlarm), it says so.
// Gaps within a settling time after a stream joined or left do not count towards that: a record
// that has just connected may hand over a first burst, and the others may be asked to hand over
// otherwise (SystemAudioCapture), which any server takes a moment to settle.
//
// A single stream passes through without a copy, as if there were no mix.
//
// Not thread-safe: one thread (or one lock) at a time. The output is called only during push(), on
// the thread that delivers the audio; add(), remove() and setWaitedFor() take effect with the next
// delivery. The format is float32, interleaved.
class StreamMixer
{
public:
    using Output = std::function<void(const AudioBufferView &)>;

    StreamMixer(AudioFormat format, qint64 fragmentFrames, Clock::Duration hold,
                std::shared_ptr<const Clock> clock, Output output);

    // A stream joins: its audio is mixed in from where the mix has got to. Adding one that is
    // there already does nothing.
    void add(quint32 stream);
    // A stream leaves: it holds nothing back any more, and what it delivered still goes out with
    // the others' next audio.
    void remove(quint32 stream);
    // Whether the mix waits for a stream's audio (it does from add() on). A paused stream may
    // deliver nothing until it plays again; its audio, if any comes, is mixed in all the same.
    void setWaitedFor(quint32 stream, bool waited);
    // Appends `frames` frames of a stream's audio (interleaved, in the mixer's format) and hands on
    // whatever is ready. Audio of a stream not added is ignored.
    void push(quint32 stream, const float *samples, qint64 frames);

    // Calls `alarm` (on the delivering thread, once) when `gaps` streams the mix went on without
    // delivered again within `window`, none of them within `settling` after a stream joined or
    // left.
    void setUnevenAlarm(int gaps, Clock::Duration window, Clock::Duration settling,
                        std::function<void()> alarm);
    // Times the mix went on without a stream that then delivered again.
    [[nodiscard]] qint64 gaps() const { return m_gaps; }

    // Frames handed on so far.
    [[nodiscard]] qint64 position() const { return m_position; }
    // Frames of a stream waiting to be mixed; 0 for a stream not there.
    [[nodiscard]] qint64 queued(quint32 stream) const;
    // Frames waiting to be mixed that arrived `hold` ago or earlier (none, after each push).
    [[nodiscard]] qint64 overdue() const;
    [[nodiscard]] bool contains(quint32 stream) const { return m_streams.contains(stream); }

private:
    struct Queue
    {
        std::vector<float> samples;
        size_t head = 0;
        // The frames of each delivery still queued, with when it arrived, oldest first.
        std::deque<std::pair<qint64, Clock::Duration>> deliveries;
        bool waited = true;
        bool leaving = false;
        // It has delivered since it was added; the mix went on without it since its last delivery.
        bool delivered = false;
        bool behind = false;

        [[nodiscard]] qint64 frames(int channels) const { return qint64(samples.size() - head) / channels; }
        [[nodiscard]] qint64 arrivedBy(Clock::Duration time) const;
        void consume(qint64 frames, int channels);
    };

    void mixReady();
    void countGap();
    void emitFrames(const float *samples, qint64 frames);

    const AudioFormat m_format;
    const int m_channels;
    const qint64 m_fragment;
    const Clock::Duration m_hold;
    const std::shared_ptr<const Clock> m_clock;
    const Output m_output;
    std::map<quint32, Queue> m_streams;
    // One fragment of mixed samples, reused.
    std::vector<float> m_mix;
    qint64 m_position = 0;
    qint64 m_gaps = 0;
    int m_alarmGaps = 0;
    Clock::Duration m_alarmWindow{0};
    Clock::Duration m_settling{0};
    // When a stream last joined or left.
    std::optional<Clock::Duration> m_lastChange;
    std::function<void()> m_alarm;
    // When the latest gaps came, oldest first (at most m_alarmGaps of them).
    std::deque<Clock::Duration> m_recentGaps;
};

} // namespace daloro
