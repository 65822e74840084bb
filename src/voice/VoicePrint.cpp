/*
 * Holds the arithmetic on voice prints: comparing two, combining several and checking one.
 * cosineDistance() gathers three sums in one pass and leaves the rules to distanceFromSums(). The
 * two ways of combining differ in strictness: average() skips prints of another length, while
 * normalizedSum() gives up on them.
 */
#include "voice/VoicePrint.h"
#include "voice/VoicePrintSums.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daloro::VoicePrint {

float cosineDistance(std::span<const float> a, std::span<const float> b)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    if (a.size() != b.size() || a.empty())
        return kInfinity;
    float dot = 0;
    float na = 0;
    float nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return distanceFromSums(dot, na, nb);
}

float distanceFromSums(float dot, float squaredA, float squaredB)
{
    if (!(squaredA > 0) || !(squaredB > 0))
        return std::numeric_limits<float>::infinity();
    float similarity = dot;
    // Prints that are both close to unit length skip the square roots. Otherwise the norms are
    // divided out: a dot product of 1 with squared norms 4 and 1 gives 1 / (2 * 1) = 0.5, a
    // distance of 0.5.
    if (!(std::fabs(squaredA - 1) <= kUnitTolerance && std::fabs(squaredB - 1) <= kUnitTolerance))
        similarity = dot / (std::sqrt(squaredA) * std::sqrt(squaredB));
    if (similarity != similarity)
        return similarity;
    if (similarity <= -1)
        return 2.0f;
    return 1 - std::min(similarity, 1.0f);
}

float squaredNorm(std::span<const float> print)
{
    float sum = 0;
    for (const float x : print)
        sum += x * x;
    return sum;
}

std::optional<Print> average(std::span<const Print> prints)
{
    if (prints.empty() || prints.front().empty())
        return std::nullopt;
    const size_t dimension = prints.front().size();
    std::vector<double> sum(dimension, 0.0);
    int summed = 0;
    for (const Print &print : prints) {
        if (print.size() != dimension)
            continue;
        for (size_t i = 0; i < dimension; ++i)
            sum[i] += print[i];
        ++summed;
    }
    if (summed == 0)
        return std::nullopt;
    Print mean(dimension);
    double squares = 0;
    for (size_t i = 0; i < dimension; ++i) {
        mean[i] = float(sum[i] / summed);
        squares += double(mean[i]) * mean[i];
    }
    // The floor keeps an all-zero mean from becoming NaN: it stays zero, and isValid() then
    // refuses it for its norm. The prints (1, 0) and (0, 1) average to (0.5, 0.5), which scales to
    // about (0.71, 0.71).
    const float norm = std::max(float(std::sqrt(squares)), kNormFloor);
    for (float &x : mean)
        x /= norm;
    return mean;
}

bool isValid(std::span<const float> print, float minimumNorm)
{
    if (print.empty())
        return false;
    // In double, because the square of a large finite float can overflow a float.
    double squares = 0;
    for (const float x : print) {
        if (!std::isfinite(x))
            return false;
        squares += double(x) * x;
    }
    return std::sqrt(squares) > minimumNorm;
}

std::optional<Print> normalizedSum(std::span<const Print> prints)
{
    if (prints.empty())
        return std::nullopt;
    const size_t dimension = prints.front().size();
    if (std::any_of(prints.begin(), prints.end(), [&](const Print &p) { return p.size() != dimension; }))
        return std::nullopt;
    Print sum(dimension, 0.0f);
    for (const Print &print : prints)
        for (size_t i = 0; i < dimension; ++i)
            sum[i] += print[i];
    float squares = 0;
    for (const float x : sum)
        squares += x * x;
    if (!(squares > 0))
        return std::nullopt;
    const float norm = std::sqrt(squares);
    for (float &x : sum)
        x /= norm;
    return sum;
}

} // namespace daloro::VoicePrint
