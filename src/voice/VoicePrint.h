#pragma once

#include <optional>
#include <span>
#include <vector>

// Voice prints: unit-length vectors of 32-bit floats, compared by cosine distance. These rules are
// what every comparison of the voice area (clustering, saved voices, sound-alikes) relies on, so
// they are written out here rather than left to the model.
namespace daloro::VoicePrint {

using Print = std::vector<float>;

// An averaged print whose norm is not above this is unusable.
inline constexpr float kMinimumNorm = 0.1f;
// Lower bound of the norm an average is divided by.
inline constexpr float kNormFloor = 1e-12f;
// A squared norm within this of 1 counts as already normalised in the cosine distance.
inline constexpr float kUnitTolerance = 0.001f;

// 1 − cosine similarity: +infinity for prints of different length, empty prints or a zero print;
// 2 for opposite prints; a similarity above 1 (rounding) gives 0; NaN stays NaN.
[[nodiscard]] float cosineDistance(std::span<const float> a, std::span<const float> b);

// The element-wise mean of the prints of the first print's length (others are skipped), divided by
// max(its norm, kNormFloor). None for no prints, an empty first print or nothing summed.
[[nodiscard]] std::optional<Print> average(std::span<const Print> prints);

// Non-empty, norm strictly above `minimumNorm` and every element finite.
[[nodiscard]] bool isValid(std::span<const float> print, float minimumNorm = kMinimumNorm);

// The sum of the prints scaled to unit length: none for no prints, prints of unequal length, or a
// sum whose squared norm is not above 0 (all zero, empty or NaN).
[[nodiscard]] std::optional<Print> normalizedSum(std::span<const Print> prints);

// Sorting distances: ascending with NaN after every number (a plain < is not a strict weak order
// once NaN is among the values, and std::sort may then run past its range).
[[nodiscard]] inline bool distanceLess(float a, float b)
{
    if (a != a)
        return false;
    if (b != b)
        return true;
    return a < b;
}

} // namespace daloro::VoicePrint
