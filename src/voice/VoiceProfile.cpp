/*
 * Holds the distance limits that decide whether samples are the same and how far a match is
 * believed. isConfident and isTentative divide the same ranges, so no comparison is both.
 */
#include "voice/VoiceProfile.h"

#include <algorithm>

namespace daloro {

bool VoiceProfile::hasSample(const VoicePrint::Print &print) const
{
    return std::any_of(embeddings.begin(), embeddings.end(), [&](const VoicePrint::Print &s) {
        return VoicePrint::cosineDistance(s, print) <= kSameSample;
    });
}

VoiceStrength VoiceProfile::strength() const
{
    return VoiceStrength(std::min<size_t>(embeddings.size(), 4));
}

QString VoiceProfile::idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool VoiceComparison::isTentative() const
{
    const float d = distance;
    // Only NaN differs from itself.
    if (d != d)
        return false;
    if (d <= 0.4f)
        return runnerUpDistance && *runnerUpDistance - d < 0.1f;
    if (d <= 0.5f) {
        if (!runnerUpDistance)
            return true;
        // A near tie above 0.4 says too little even for a suggestion.
        const float margin = *runnerUpDistance - d;
        // At distance 0.45, a runner-up at 0.6 leaves 0.15, a suggestion; one at 0.75 leaves 0.3,
        // which isConfident accepts.
        return margin >= 0.1f && margin < 0.25f;
    }
    return false;
}

bool VoiceComparison::isConfident() const
{
    const float d = distance;
    if (d <= 0.4f && (!runnerUpDistance || *runnerUpDistance - d >= 0.1f))
        return true;
    return runnerUpDistance && d <= 0.5f && *runnerUpDistance - d >= 0.25f;
}

} // namespace daloro
