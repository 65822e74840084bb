// The store a node's processing thread writes the output's monitor into, by the graph's position,
// and another thread reads a cycle back from: what it gives is exactly what was written at those
// positions, or nothing.

#include "platform/MonitorStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace daloro {
namespace {

constexpr size_t kChannels = 2;

// A sample that names its position and channel, exactly representable as a float.
float sampleAt(uint64_t position, size_t channel)
{
    return float(position % 1000000) * 2.0f + float(channel);
}

// Writes `frames` frames from `position` on, each sample naming where it was written.
void writeCycle(MonitorStore &store, uint64_t position, uint64_t frames)
{
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(frames));
    for (size_t c = 0; c < kChannels; ++c) {
        for (uint64_t f = 0; f < frames; ++f)
            channels[c][f] = sampleAt(position + f, c);
    }
    const float *buffers[kChannels] = {channels[0].data(), channels[1].data()};
    store.write(position, buffers, frames);
}

// Whether an interleaved read of [position, position + frames) holds what was written there.
bool holdsWhatWasWritten(const std::vector<float> &read, uint64_t position, uint64_t frames)
{
    for (uint64_t f = 0; f < frames; ++f) {
        for (size_t c = 0; c < kChannels; ++c) {
            if (read[f * kChannels + c] != sampleAt(position + f, c))
                return false;
        }
    }
    return true;
}

TEST(MonitorStoreTest, AStretchIsReadBackOnlyWhileEveryFrameOfItIsThere)
{
    MonitorStore store(kChannels);
    EXPECT_EQ(store.end(), 0u);
    const uint64_t start = 5'000'000'000; // a graph that has run for a while
    constexpr uint64_t kCycle = 1024;
    // Cycles written one after another, across the end of the store's slots several times.
    const uint64_t cycles = 3 * MonitorStore::kFrames / kCycle;
    for (uint64_t i = 0; i < cycles; ++i)
        writeCycle(store, start + i * kCycle, kCycle);
    const uint64_t end = start + cycles * kCycle;
    EXPECT_EQ(store.end(), end);
    // Where the positions held go from the store's last slot to its first.
    const uint64_t wrap = end / MonitorStore::kFrames * MonitorStore::kFrames;

    struct Case
    {
        const char *what;
        uint64_t position;
        uint64_t frames;
        bool there;
    };
    const Case cases[] = {
        {"the latest cycle", end - kCycle, kCycle, true},
        {"three cycles back, across two writes", end - 3 * kCycle - 100, 2 * kCycle, true},
        {"across the end of the slots", wrap - 10, 20, true},
        {"the oldest frames still held", end - MonitorStore::kFrames, kCycle, true},
        {"reaching past the latest frame", end - 10, 20, false},
        {"not written yet", end + kCycle, kCycle, false},
        {"overwritten since", end - MonitorStore::kFrames - kCycle, kCycle, false},
        {"partly overwritten", end - MonitorStore::kFrames - 1, 2, false},
        {"more than half the store at once", end - MonitorStore::kFrames / 2 - 1,
         MonitorStore::kFrames / 2 + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> read(c.frames * kChannels, -1.0f);
        ASSERT_EQ(store.read(c.position, c.frames, read.data()), c.there);
        if (c.there) {
            EXPECT_TRUE(holdsWhatWasWritten(read, c.position, c.frames));
        }
    }
}

TEST(MonitorStoreTest, AChannelWithoutABufferIsStoredAsSilenceAndAGapInPositionsIsNotThere)
{
    MonitorStore store(kChannels);
    constexpr uint64_t kCycle = 256;
    std::vector<float> left(kCycle, 0.5f);
    const float *buffers[kChannels] = {left.data(), nullptr};
    store.write(1000, buffers, kCycle);
    // The graph stood still, then ran on from further along.
    writeCycle(store, 1000 + 3 * kCycle, kCycle);

    std::vector<float> read(kCycle * kChannels);
    ASSERT_TRUE(store.read(1000, kCycle, read.data()));
    for (uint64_t f = 0; f < kCycle; ++f) {
        EXPECT_EQ(read[f * kChannels], 0.5f);
        EXPECT_EQ(read[f * kChannels + 1], 0.0f);
    }
    EXPECT_TRUE(store.has(1000 + kCycle - 1));
    EXPECT_FALSE(store.has(1000 + kCycle));
    EXPECT_FALSE(store.has(1000 + 3 * kCycle - 1));
    EXPECT_TRUE(store.has(1000 + 3 * kCycle));
    EXPECT_FALSE(store.read(1000 + kCycle, kCycle, read.data()));
    EXPECT_FALSE(store.read(1000 + kCycle / 2, kCycle, read.data()));
    EXPECT_TRUE(store.read(1000 + 3 * kCycle, kCycle, read.data()));
}

// One thread writes cycle after cycle, as a node's processing thread does, while another reads
// back the cycles just behind it and ones the writer is overwriting: every read that succeeds holds
// exactly what was written at those positions, never a frame of another lap.
TEST(MonitorStoreTest, AReadBesideTheWriterGivesWhatWasWrittenThereOrNothing)
{
    MonitorStore store(kChannels);
    constexpr uint64_t kCycle = 512;
    constexpr uint64_t kCycles = 4 * MonitorStore::kFrames / kCycle;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t i = 0; i < kCycles; ++i)
            writeCycle(store, i * kCycle, kCycle);
        done.store(true);
    });
    std::vector<float> read(kCycle * kChannels);
    int wrong = 0;
    while (!done.load()) {
        const uint64_t end = store.end();
        // Just behind the writer, what it writes now, and a whole store behind: what it overwrites
        // now.
        for (const uint64_t position : {end >= kCycle ? end - kCycle : 0, end,
                                        end >= MonitorStore::kFrames ? end - MonitorStore::kFrames : 0}) {
            if (store.read(position, kCycle, read.data()) && !holdsWhatWasWritten(read, position, kCycle))
                ++wrong;
        }
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(store.read((kCycles - 1) * kCycle, kCycle, read.data()));
    EXPECT_TRUE(holdsWhatWasWritten(read, (kCycles - 1) * kCycle, kCycle));
}

} // namespace
} // namespace daloro
