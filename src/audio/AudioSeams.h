#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace daloro {

// A half-open range [start, end) of absolute sample indices.
struct SampleRange
{
    qint64 start = 0;
    qint64 end = 0;

    [[nodiscard]] qint64 length() const { return end - start; }
    [[nodiscard]] bool isEmpty() const { return end <= start; }
    bool operator==(const SampleRange &) const = default;
};

// The stretches of recent audio around audio-device changes, which must not be used as anyone's
// voice. A plain value used on the main thread, with the ring buffer's written count.
class AudioSeams
{
public:
    static constexpr qint64 kMarginBefore = 8000; // 0.5 s at 16 kHz
    static constexpr qint64 kMarginAfter = 4000;  // 0.25 s
    static constexpr qsizetype kKept = 8;

    // A device change begins: opens a seam half a second back, unless one is open already.
    void begin(qint64 written);
    // The stream is whole again: closes the open seam a quarter second past `written`.
    void end(qint64 written);

    // The longest part of [from, to) that touches no seam; of equally long parts the earliest.
    // Empty (at `from`) when seams cover it all.
    [[nodiscard]] SampleRange longestCleanRange(qint64 from, qint64 to) const;

    [[nodiscard]] const std::vector<SampleRange> &closed() const { return m_closed; }
    [[nodiscard]] std::optional<qint64> openedAt() const { return m_openedAt; }

private:
    std::vector<SampleRange> m_closed;
    std::optional<qint64> m_openedAt;
};

} // namespace daloro
