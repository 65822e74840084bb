/*
 * Gathers samples per speaker up to the cap and counts the release points already handed out, so
 * that each point yields at most one clip.
 */
#include "audio/VoiceSampleAccumulator.h"

#include <algorithm>

namespace daloro {

std::optional<VoiceSampleAccumulator::Clip> VoiceSampleAccumulator::add(std::span<const float> samples,
                                                                        const QString &speaker)
{
    std::vector<float> &collected = m_samples[speaker];
    if (qsizetype(collected.size()) >= kCap)
        return std::nullopt;
    // The early return above keeps this unsigned subtraction from wrapping.
    const size_t room = size_t(kCap) - collected.size();
    const size_t taken = std::min(samples.size(), room);
    collected.insert(collected.end(), samples.begin(), samples.begin() + qsizetype(taken));

    // A first call with 320000 samples gives 2, so released jumps from 0 to 2 and no separate 10 s
    // clip follows.
    const int reached = (qsizetype(collected.size()) >= kFirstRelease ? 1 : 0) +
                        (qsizetype(collected.size()) >= kCap ? 1 : 0);
    int &released = m_released[speaker];
    if (reached <= released)
        return std::nullopt;
    released = reached;
    return Clip{speaker, collected};
}

qsizetype VoiceSampleAccumulator::collected(const QString &speaker) const
{
    const auto it = m_samples.constFind(speaker);
    return it == m_samples.constEnd() ? 0 : qsizetype(it->size());
}

} // namespace daloro
