#pragma once

#include <span>

// The pieces of VoicePrint::cosineDistance, for code that makes the sums its own way (many pairs of
// prints at once) and must still get the very distances cosineDistance gives: the same sums, taken
// in element order, give the same distance bit for bit.
namespace daloro::VoicePrint {

// The cosine distance of two prints of equal, non-zero length from their dot product and squared
// norms, each summed in element order as cosineDistance sums them.
[[nodiscard]] float distanceFromSums(float dot, float squaredA, float squaredB);

// The squared norm, summed in element order.
[[nodiscard]] float squaredNorm(std::span<const float> print);

} // namespace daloro::VoicePrint
