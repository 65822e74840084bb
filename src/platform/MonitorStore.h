#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace daloro {

// Audio by the position of the graph it was recorded in, the latest second or so of it (at 48 kHz):
// written by one thread (a node's processing thread), read by another. Each frame carries the position
// it holds; the reader takes a frame only when that position is there before and after it read the
// samples (a sequence lock per frame), so that neither thread waits for the other. A position is any
// running frame count: the writer may fold more into its high bits (which clock counts it).
class MonitorStore
{
public:
    static constexpr uint64_t kFrames = uint64_t(1) << 16;

    explicit MonitorStore(size_t channels)
        : m_channels(channels)
        , m_samples(new std::atomic<float>[kFrames * channels])
        , m_positions(new std::atomic<uint64_t>[kFrames])
    {
        for (uint64_t i = 0; i < kFrames; ++i)
            m_positions[i].store(0, std::memory_order_relaxed);
    }

    // Processing thread: the frames from `position` on, one buffer per channel (null: silence).
    void write(uint64_t position, const float *const *channels, uint64_t frames)
    {
        for (uint64_t f = 0; f < frames; ++f) {
            const uint64_t slot = (position + f) & (kFrames - 1);
            m_positions[slot].store(0, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            for (size_t c = 0; c < m_channels; ++c) {
                m_samples[slot * m_channels + c].store(channels[c] != nullptr ? channels[c][f] : 0.0f,
                                                       std::memory_order_relaxed);
            }
            // Stored as position + 1: 0 is a slot being written or never written.
            m_positions[slot].store(position + f + 1, std::memory_order_release);
        }
        m_end.store(position + frames, std::memory_order_release);
    }

    // Where the monitor's latest frame ends (0: none yet).
    [[nodiscard]] uint64_t end() const { return m_end.load(std::memory_order_acquire); }

    // Whether the frame at `position` is here (it may be overwritten right after).
    [[nodiscard]] bool has(uint64_t position) const
    {
        return m_positions[position & (kFrames - 1)].load(std::memory_order_acquire) == position + 1;
    }

    // The frames from `position` on, interleaved; false when any of them is not (or no longer) here.
    [[nodiscard]] bool read(uint64_t position, uint64_t frames, float *interleaved) const
    {
        if (frames > kFrames / 2)
            return false;
        for (uint64_t f = 0; f < frames; ++f) {
            const uint64_t slot = (position + f) & (kFrames - 1);
            const uint64_t before = m_positions[slot].load(std::memory_order_acquire);
            if (before != position + f + 1)
                return false;
            for (size_t c = 0; c < m_channels; ++c)
                interleaved[f * m_channels + c] =
                    m_samples[slot * m_channels + c].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_positions[slot].load(std::memory_order_relaxed) != before)
                return false;
        }
        return true;
    }

private:
    const size_t m_channels;
    std::unique_ptr<std::atomic<float>[]> m_samples;
    std::unique_ptr<std::atomic<uint64_t>[]> m_positions;
    std::atomic<uint64_t> m_end{0};
};

} // namespace daloro
