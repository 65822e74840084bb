#include "audio/StreamMixer.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace daloro {

StreamMixer::StreamMixer(AudioFormat format, qint64 fragmentFrames, Clock::Duration hold,
                         std::shared_ptr<const Clock> clock, Output output)
    : m_format(format)
    , m_channels(std::max(1, format.channels))
    , m_fragment(std::max<qint64>(1, fragmentFrames))
    , m_baseHold(hold)
    , m_hold(hold)
    , m_longestHold(hold)
    , m_clock(std::move(clock))
    , m_output(std::move(output))
    , m_mix(size_t(m_fragment * m_channels))
    , m_realTime(m_clock->now(), 0)
{}

qint64 StreamMixer::Queue::arrivedBy(Clock::Duration time) const
{
    qint64 frames = 0;
    for (const auto &[count, arrived] : deliveries) {
        if (arrived > time)
            break;
        frames += count;
    }
    return frames;
}

void StreamMixer::Queue::consume(qint64 frames, int channels)
{
    head += size_t(frames * channels);
    while (frames > 0 && !deliveries.empty()) {
        const qint64 taken = std::min(frames, deliveries.front().first);
        deliveries.front().first -= taken;
        frames -= taken;
        if (deliveries.front().first == 0) {
            deliveries.pop_front();
            numbers.pop_front();
        }
    }
    if (head == samples.size()) {
        samples.clear();
        head = 0;
    } else if (head > samples.size() / 2) {
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(head));
        head = 0;
    }
}

void StreamMixer::add(quint32 stream)
{
    m_lastChange = m_clock->now();
    auto [it, added] = m_streams.try_emplace(stream);
    if (!added) {
        it->second.leaving = false;
        return;
    }
    it->second.joined = *m_lastChange;
    // Room for a few deliveries waiting for the others, so that the steady state allocates
    // nothing.
    it->second.samples.reserve(size_t(4 * m_fragment * m_channels));
}

void StreamMixer::remove(quint32 stream)
{
    const auto it = m_streams.find(stream);
    if (it == m_streams.end())
        return;
    m_lastChange = m_clock->now();
    if (it->second.samples.empty())
        m_streams.erase(it);
    else
        it->second.leaving = true;
}

void StreamMixer::setWaitedFor(quint32 stream, bool waited)
{
    const auto it = m_streams.find(stream);
    if (it == m_streams.end())
        return;
    // A stream that plays again is handed over unevenly for a while, as one that joins.
    if (waited && !it->second.waited)
        m_lastChange = m_clock->now();
    it->second.waited = waited;
    // A paused stream is no longer waited for: its next audio comes when it plays again.
    if (!waited)
        it->second.behind = false;
}

qint64 StreamMixer::queued(quint32 stream) const
{
    const auto it = m_streams.find(stream);
    return it == m_streams.end() ? 0 : it->second.frames(m_channels);
}

qint64 StreamMixer::overdue() const
{
    return readyFrames();
}

void StreamMixer::setUnevenAlarm(int gaps, Clock::Duration window, Clock::Duration settling,
                                 std::function<void()> alarm)
{
    m_alarmGaps = gaps;
    m_alarmWindow = window;
    m_settling = settling;
    m_alarm = std::move(alarm);
    m_recentGaps.clear();
}

void StreamMixer::push(quint32 stream, const float *samples, qint64 frames)
{
    const auto it = m_streams.find(stream);
    if (it == m_streams.end() || samples == nullptr || frames <= 0)
        return;
    Queue &queue = it->second;
    const Clock::Duration now = m_clock->now();
    queue.delivered = true;
    queue.lastAt = now;
    queue.lastDelivery = ++m_deliveries;
    // The others' audio had waited the hold when the mix went on without it.
    if (std::exchange(queue.behind, false))
        countGap(now - queue.behindSince + m_hold);
    relaxHold(now);
    // The first audio after a silence of the mix's own goes where it was played: it ends now. (A
    // device that slept has no time to make up, even where its first audio comes before word that
    // it woke.) So it is for a stream not waited for too: the caller may take one that has just
    // started for paused a moment. The silence ends with that audio either way; else a later
    // delivery, once the stream is waited for, would cut silence into its audio.
    if (m_silent) {
        if (m_silenceWhileIdle)
            emitSilence(behindRealTime(now, frames));
        m_silent = false;
    }
    // Alone, and nothing of it waiting: nothing to mix with, so straight through.
    if (m_streams.size() == 1 && queue.frames(m_channels) == 0) {
        emitFrames(samples, frames);
        return;
    }
    queue.samples.insert(queue.samples.end(), samples, samples + frames * m_channels);
    queue.deliveries.emplace_back(frames, now);
    queue.numbers.push_back(queue.lastDelivery);
    mixReady();
}

bool StreamMixer::holdsFor(quint32 stream, const Queue &queue, Clock::Duration due) const
{
    for (const auto &[other, theirs] : m_streams) {
        if (other == stream)
            continue;
        // Their first delivery after this stream's last is their oldest such, as both run in order.
        const auto later = std::upper_bound(theirs.numbers.begin(), theirs.numbers.end(), queue.lastDelivery);
        if (later != theirs.numbers.end() &&
            theirs.deliveries[size_t(later - theirs.numbers.begin())].second <= due)
            return false;
    }
    return true;
}

qint64 StreamMixer::readyFrames() const
{
    const Clock::Duration now = m_clock->now();
    const Clock::Duration due = now - m_hold;
    // Just after a stream joined, left or played again, a server may hand the streams over unevenly
    // for a while (PipeWire relinks its graph): a stream that has delivered is then held for up to
    // the longest hold, so that the while leaves no gap in it. A stream yet to deliver holds the
    // others back no longer than the hold.
    const bool settling = m_lastChange && now - *m_lastChange < m_holdSettling;
    const Clock::Duration settlingDue = settling ? now - std::max(m_hold, m_longestHold) : due;
    qint64 fullest = 0;
    qint64 overdueFrames = 0;
    // Over the streams waited for, and over those of them the mix still holds for.
    std::optional<qint64> emptiest;
    std::optional<qint64> holding;
    for (const auto &[stream, queue] : m_streams) {
        const qint64 frames = queue.frames(m_channels);
        fullest = std::max(fullest, frames);
        overdueFrames = std::max(overdueFrames, queue.arrivedBy(due));
        if (!queue.waited || queue.leaving)
            continue;
        emptiest = std::min(emptiest.value_or(frames), frames);
        if (holdsFor(stream, queue, queue.delivered ? settlingDue : due))
            holding = std::min(holding.value_or(frames), frames);
    }
    if (!emptiest)
        return fullest;
    // What every stream waited for has delivered, and beyond that whatever has waited its hold for
    // the streams gone quiet, as far as those still held for have delivered.
    return std::max(*emptiest, std::min(holding.value_or(fullest), overdueFrames));
}

void StreamMixer::mixReady()
{
    qint64 ready = readyFrames();
    while (ready > 0) {
        const qint64 frames = std::min(ready, m_fragment);
        const auto mixSamples = std::ptrdiff_t(frames * m_channels);
        std::fill(m_mix.begin(), m_mix.begin() + mixSamples, 0.0f);
        for (auto &[stream, queue] : m_streams) {
            const qint64 taken = std::min(frames, queue.frames(m_channels));
            if (taken < frames && queue.waited && !queue.leaving && queue.delivered && !queue.behind) {
                queue.behind = true;
                queue.behindSince = m_clock->now();
            }
            const float *from = queue.samples.data() + queue.head;
            for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(taken * m_channels); ++i)
                m_mix[size_t(i)] += from[i];
            queue.consume(taken, m_channels);
        }
        emitFrames(m_mix.data(), frames);
        ready -= frames;
    }
    std::erase_if(m_streams,
                  [](const auto &entry) { return entry.second.leaving && entry.second.samples.empty(); });
}

bool StreamMixer::tick()
{
    mixReady();
    const Clock::Duration now = m_clock->now();
    relaxHold(now);
    // Streams that play; among them, those that have not delivered yet, which want a look again
    // within a fragment, once their first wait is over.
    bool playing = false;
    bool starting = false;
    for (const auto &[stream, queue] : m_streams) {
        if (!queue.waited || queue.leaving)
            continue;
        const bool quiet =
            queue.delivered ? now - queue.lastAt >= m_stallWait : now - queue.joined >= m_firstWait;
        if (quiet)
            continue;
        playing = true;
        starting = starting || (!queue.delivered && m_firstWait != Clock::kNever);
    }
    if (playing || !m_silenceWhileIdle)
        return starting;
    // Where the output's own recording would have got to, a fragment short; what paused streams
    // still delivered counts towards it.
    const qint64 silence = behindRealTime(now, m_fragment);
    if (silence > 0) {
        emitSilence(silence);
        m_silent = true;
    }
    return true;
}

qint64 StreamMixer::realTimePosition(Clock::Duration now) const
{
    return m_realTime.second +
           qint64(std::chrono::duration<double>(now - m_realTime.first).count() * m_format.sampleRate);
}

qint64 StreamMixer::behindRealTime(Clock::Duration now, qint64 allowance)
{
    const qint64 behind = realTimePosition(now) - allowance - m_position;
    const auto most = qint64(std::chrono::duration<double>(kMostMadeUp).count() * m_format.sampleRate);
    if (behind > most)
        m_realTime.second -= behind - most;
    return std::clamp<qint64>(behind, 0, most);
}

void StreamMixer::emitSilence(qint64 frames)
{
    if (frames <= 0)
        return;
    std::fill(m_mix.begin(), m_mix.end(), 0.0f);
    while (frames > 0) {
        const qint64 piece = std::min(frames, m_fragment);
        emitFrames(m_mix.data(), piece);
        frames -= piece;
    }
}

void StreamMixer::setSilenceWhileIdle(bool on)
{
    m_silenceWhileIdle = on;
    // A device that wakes delivered nothing while it slept, and neither does the mix.
    m_realTime = {m_clock->now(), m_position};
}

void StreamMixer::setLongestWaits(Clock::Duration first, Clock::Duration stalled)
{
    m_firstWait = first;
    m_stallWait = stalled;
}

void StreamMixer::setAdaptiveHold(Clock::Duration longest, Clock::Duration relax, Clock::Duration settling)
{
    m_holdSettling = settling;
    m_longestHold = std::max(longest, m_baseHold);
    m_relax = relax;
}

void StreamMixer::relaxHold(Clock::Duration now)
{
    if (m_hold <= m_baseHold || !m_lastGapAt || now - *m_lastGapAt < m_relax)
        return;
    m_hold = std::max(m_baseHold, m_hold / 2);
    m_lastGapAt = now;
}

void StreamMixer::countGap(Clock::Duration lateness)
{
    ++m_gaps;
    const Clock::Duration now = m_clock->now();
    m_lastGapAt = now;
    if (m_hold < m_longestHold) {
        // A little more than the lateness seen, and at least half as much again as before.
        m_hold = std::min(m_longestHold, std::max(m_hold + m_hold / 2, lateness + lateness / 4));
        return;
    }
    if (!m_alarm || m_alarmGaps <= 0)
        return;
    if (m_lastChange && now - *m_lastChange < m_settling)
        return;
    m_recentGaps.push_back(now);
    while (!m_recentGaps.empty() && now - m_recentGaps.front() > m_alarmWindow)
        m_recentGaps.pop_front();
    if (int(m_recentGaps.size()) >= m_alarmGaps)
        std::exchange(m_alarm, nullptr)();
}

void StreamMixer::emitFrames(const float *samples, qint64 frames)
{
    handOnInPieces(m_format, samples, frames, m_fragment, m_output);
    m_position += frames;
    // The streams' audio ran ahead of real time: real time is where the audio is.
    const Clock::Duration now = m_clock->now();
    if (m_position > realTimePosition(now))
        m_realTime = {now, m_position};
}

} // namespace daloro
