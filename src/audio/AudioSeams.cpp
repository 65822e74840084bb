/*
 * Keeps padded sample ranges around interruptions and finds the longest stretch outside them.
 * begin() stores a padded start, end() turns it into a closed range, and longestCleanRange()
 * sweeps over the closed ranges and one still open. An end() without a begin() changes nothing.
 */
#include "audio/AudioSeams.h"

#include <algorithm>
#include <limits>

namespace daloro {

namespace {

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

void AudioSeams::begin(qint64 written)
{
    if (m_openedAt)
        return;
    m_openedAt = std::max<qint64>(saturatingAdd(written, -kMarginBefore), 0);
}

void AudioSeams::end(qint64 written)
{
    if (!m_openedAt)
        return;
    const qint64 start = *m_openedAt;
    // A count lower than the start gives an empty seam, not an inverted one, and the search skips
    // it.
    m_closed.push_back({start, std::max(start, saturatingAdd(written, kMarginAfter))});
    if (qsizetype(m_closed.size()) > kKept)
        m_closed.erase(m_closed.begin(), m_closed.end() - kKept);
    m_openedAt.reset();
}

SampleRange AudioSeams::longestCleanRange(qint64 from, qint64 to) const
{
    std::vector<SampleRange> seams;
    seams.reserve(m_closed.size() + 1);
    const auto overlaps = [&](const SampleRange &seam) {
        return !seam.isEmpty() && from < to && seam.start < to && from < seam.end;
    };
    for (const SampleRange &seam : m_closed) {
        if (overlaps(seam))
            seams.push_back(seam);
    }
    if (m_openedAt) {
        // Its end is not known yet, so nothing from its start on counts as clean.
        const SampleRange open{*m_openedAt, std::numeric_limits<qint64>::max()};
        if (overlaps(open))
            seams.push_back(open);
    }
    std::stable_sort(seams.begin(), seams.end(),
                     [](const SampleRange &a, const SampleRange &b) { return a.start < b.start; });

    qint64 cursor = from;
    SampleRange best{from, from};
    for (const SampleRange &seam : seams) {
        // Seams may overlap, so a gap is never less than zero long. For [0, 20000) and a seam
        // [2000, 14000), the gap of 2000 loses to the tail of 6000.
        const qint64 gapEnd = std::max(std::min(seam.start, to), cursor);
        if (gapEnd - cursor > best.length())
            best = {cursor, gapEnd};
        cursor = std::max(cursor, seam.end);
        if (cursor >= to)
            return best;
    }
    if (to - cursor > best.length())
        best = {cursor, to};
    return best;
}

} // namespace daloro
