#pragma once

#include "audio/AudioFormat.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <vector>

namespace daloro {

// Mixes streams that run on one clock (the playback streams of one output device, each recorded
// on its own) into one stream, sample by sample, and hands the mix on in buffers of at most one
// fragment.
//
// The streams' audio is not stamped with times, so the mix aligns it by arrival: each stream's
// audio queues up, and the mix takes as much as every stream it waits for has delivered. A stream
// that delivers late or nothing (a record that has just connected, a paused stream on PipeWire)
// holds the others back by one fragment at most: once the fullest queue holds more than one
// fragment beyond the emptiest, the mix goes on without the late one, which counts as silent
// there, and its audio, when it comes, follows on from where the mix has got to. Streams that
// deliver in step (all of them, in the usual case) are so aligned within a fragment. No stream's
// audio is ever repeated or dropped: every frame that arrives is mixed exactly once, in its
// order. Queues stay below one fragment beyond the newest delivery, so memory is bounded.
//
// A single stream passes through without a copy, as if there were no mix.
//
// Not thread-safe: one thread (or one lock) at a time, the output called on the caller's thread
// during push(), remove() or setWaitedFor(). The format is float32, interleaved.
class StreamMixer
{
public:
    using Output = std::function<void(const AudioBufferView &)>;

    StreamMixer(AudioFormat format, qint64 fragmentFrames, Output output);

    // A stream joins: its audio is mixed in from where the mix has got to. Adding one that is
    // there already does nothing.
    void add(quint32 stream);
    // A stream leaves: what it delivered still goes out (it holds nothing back any more).
    void remove(quint32 stream);
    // Whether the mix waits for a stream's audio (it does from add() on). A paused stream may
    // deliver nothing until it plays again; its audio, if any comes, is mixed in all the same.
    void setWaitedFor(quint32 stream, bool waited);
    // Appends `frames` frames of a stream's audio (interleaved, in the mixer's format) and hands on
    // whatever is ready. Audio of a stream not added is ignored.
    void push(quint32 stream, const float *samples, qint64 frames);

    // Frames handed on so far.
    [[nodiscard]] qint64 position() const { return m_position; }
    // Frames of a stream waiting to be mixed; 0 for a stream not there.
    [[nodiscard]] qint64 queued(quint32 stream) const;
    [[nodiscard]] bool contains(quint32 stream) const { return m_streams.contains(stream); }
    [[nodiscard]] const AudioFormat &format() const { return m_format; }

private:
    struct Queue
    {
        std::vector<float> samples;
        size_t head = 0;
        bool waited = true;
        bool leaving = false;

        [[nodiscard]] qint64 frames(int channels) const { return qint64(samples.size() - head) / channels; }
    };

    void mixReady();
    void emitFrames(const float *samples, qint64 frames);

    const AudioFormat m_format;
    const int m_channels;
    const qint64 m_fragment;
    const Output m_output;
    std::map<quint32, Queue> m_streams;
    // One fragment of mixed samples, reused.
    std::vector<float> m_mix;
    qint64 m_position = 0;
};

} // namespace daloro
