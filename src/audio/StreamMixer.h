#pragma once

#include "audio/AudioFormat.h"
#include "core/Clock.h"

#include <QtGlobal>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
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
// follows it at once.
//
// A stream that delivers late or nothing (a record that has just connected, a paused stream on
// PipeWire, a player that starves) holds the others back by `hold` at most: once audio the others
// delivered after its last delivery (or since it joined) has waited that long, the mix goes on
// without it, the quiet one counting as silent there, and its audio, when it comes, follows on
// from where the mix has got to. That is judged by what came since the stream's own last
// delivery, not by how long the oldest queued audio has waited: a stream that keeps delivering is
// never gone on without, even where another holds audio from before (it came before the stream's
// first audio, or in a burst after a late delivery). Such a lead only delays that stream's audio;
// it is no lateness of the others, and taking it for one would cut silences into streams that
// deliver in step. No stream's audio is ever repeated or dropped: every frame that arrives is
// mixed exactly once, in its order.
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
// While nothing plays (no stream, or only paused ones), the streams deliver nothing, where a
// recording of the whole output would carry silence: tick() hands on that silence, so that the mix
// runs on in real time and the listener hears a stream fall silent and end (a sentence is over)
// as it would on the output. A stream that has not delivered yet holds that silence back no longer
// than its first wait, and one that stopped delivering no longer than its stall wait
// (setLongestWaits): the mix never stops for a record that is slow to start.
//
// The mix keeps the output's time, as a recording of the whole output would: the silence runs on to
// where real time (on `clock`, from the mix's start) has got to, a fragment short, making up for
// what a stream's latency or the waits held back; and when a stream delivers its first audio after
// the mix handed on silence of its own (waited for or not: a caller may take a stream that has just
// started for paused a moment), that audio goes where it was played (it ends now), with silence
// before it as far as needed, and the stream's later audio follows it straight on. So no meeting
// time is lost while streams come and go, and a stream heard after a silence is where it belongs.
// Where the streams' audio runs ahead of the clock (a device's clock a little fast, or a record's
// first burst of audio rendered ahead), the mix follows the audio. The silence makes up for no more
// than kMostMadeUp at once: beyond what the waits and sparse ticks explain, the delivering thread
// stood still (a machine asleep), and that time is not the meeting's.
//
// The hold may adapt (setAdaptiveHold): each time the mix went on without a stream that then
// delivered, the hold grows to a little more than the lateness seen, up to its longest; after a
// long while without such a gap it shrinks back step by step. Only gaps at the longest hold count
// towards the alarm. For a while after a stream joins, leaves or plays again (its settling), a
// stream that has delivered is waited for up to the longest hold at once: a server may hand the streams over
// unevenly then (PipeWire relinks its graph), and the hold would grow only after a gap.
//
// Not thread-safe: one thread (or one lock) at a time. The output is called only during push() and
// tick(), on the thread that delivers the audio; add(), remove() and setWaitedFor() take effect
// with the next delivery or tick. The format is float32, interleaved.
class StreamMixer
{
public:
    using Output = std::function<void(const AudioBufferView &)>;

    // The most silence the mix hands on at once to keep up with real time.
    static constexpr std::chrono::seconds kMostMadeUp{2};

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

    // Called now and then on the delivering thread: hands on audio that has waited its hold for a
    // stream gone quiet though no delivery came to take it on, and, while no stream is waited for,
    // silence up to a fragment short of real time (a record hands its audio over a fragment at a
    // time, so a stream that starts playing finds the mix no further on). Returns whether it hands
    // on silence: then call it again within a fragment; else the streams' deliveries drive the
    // mix, and a call now and then (a second) does.
    bool tick();
    // Whether tick() hands on silence while nothing plays (it does from the start): not while the
    // output device is suspended, which a recording of the whole output would not hear either.
    void setSilenceWhileIdle(bool on);
    // How long tick() holds its silence back for a stream waited for that has delivered nothing
    // since it joined (`first`) or nothing since its last delivery (`stalled`); never, until set.
    void setLongestWaits(Clock::Duration first, Clock::Duration stalled);
    // Lets the hold grow with the lateness seen, up to `longest`, and shrink a step after `relax`
    // without a gap; within `settling` after a stream joined, left or played again, a stream that
    // has delivered is waited for up to `longest`.
    void setAdaptiveHold(Clock::Duration longest, Clock::Duration relax, Clock::Duration settling);
    // The hold now.
    [[nodiscard]] Clock::Duration hold() const { return m_hold; }
    [[nodiscard]] const AudioFormat &format() const { return m_format; }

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
    // Frames the mix would hand on now: what every stream it waits for has delivered, and audio
    // that has waited its hold for a stream gone quiet (none, after each push).
    [[nodiscard]] qint64 overdue() const;
    [[nodiscard]] bool contains(quint32 stream) const { return m_streams.contains(stream); }
    // The streams in the mix, leaving ones included until their audio is out.
    [[nodiscard]] size_t size() const { return m_streams.size(); }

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
        // When it joined, when it last delivered, and when the mix went on without it.
        Clock::Duration joined{0};
        Clock::Duration lastAt{0};
        Clock::Duration behindSince{0};
        // The number of its last delivery among all streams' (StreamMixer::m_deliveries).
        quint64 lastDelivery = 0;
        // The numbers of the deliveries still queued, alongside `deliveries`.
        std::deque<quint64> numbers;

        [[nodiscard]] qint64 frames(int channels) const { return qint64(samples.size() - head) / channels; }
        [[nodiscard]] qint64 arrivedBy(Clock::Duration time) const;
        void consume(qint64 frames, int channels);
    };

    // Whether the mix still holds for `stream`, which it waits for: no audio the others delivered
    // after its last delivery (or since it joined) has waited until `due`.
    [[nodiscard]] bool holdsFor(quint32 stream, const Queue &queue, Clock::Duration due) const;
    [[nodiscard]] qint64 readyFrames() const;
    void mixReady();
    void countGap(Clock::Duration lateness);
    void relaxHold(Clock::Duration now);
    void emitFrames(const float *samples, qint64 frames);
    // Where the mix would be at `now` had it kept real time.
    [[nodiscard]] qint64 realTimePosition(Clock::Duration now) const;
    // Frames the mix is behind real time at `now` (0 when it is not), less `allowance`, up to
    // kMostMadeUp: beyond that, real time is taken to have got no further.
    [[nodiscard]] qint64 behindRealTime(Clock::Duration now, qint64 allowance);
    void emitSilence(qint64 frames);

    const AudioFormat m_format;
    const int m_channels;
    const qint64 m_fragment;
    const Clock::Duration m_baseHold;
    Clock::Duration m_hold;
    Clock::Duration m_longestHold;
    Clock::Duration m_relax{0};
    Clock::Duration m_holdSettling{0};
    std::optional<Clock::Duration> m_lastGapAt;
    Clock::Duration m_firstWait = Clock::kNever;
    Clock::Duration m_stallWait = Clock::kNever;
    const std::shared_ptr<const Clock> m_clock;
    const Output m_output;
    std::map<quint32, Queue> m_streams;
    // One fragment of mixed samples, reused.
    std::vector<float> m_mix;
    qint64 m_position = 0;
    // Deliveries so far, of all streams: their order, whatever the clock says.
    quint64 m_deliveries = 0;
    qint64 m_gaps = 0;
    int m_alarmGaps = 0;
    Clock::Duration m_alarmWindow{0};
    Clock::Duration m_settling{0};
    // When a stream last joined, left or played again.
    std::optional<Clock::Duration> m_lastChange;
    bool m_silenceWhileIdle = true;
    // Real time, as where the mix would be by then: the position it had at a moment, from the
    // start or from when the device woke, moved on whenever the streams' audio runs ahead of it.
    std::pair<Clock::Duration, qint64> m_realTime;
    // Since the streams' audio last went on, the mix has handed on silence of its own (or
    // nothing yet).
    bool m_silent = true;
    std::function<void()> m_alarm;
    // When the latest gaps came, oldest first (at most m_alarmGaps of them).
    std::deque<Clock::Duration> m_recentGaps;
};

} // namespace daloro
