/*
 * Checks the vector arithmetic on voice prints with small hand-made vectors whose results can be
 * worked out by hand. The cases concentrate on input that has no proper answer: empty prints,
 * differing lengths, zero vectors, NaN and infinity. Each function reports these in its own way:
 * the distance as infinity or NaN, average and normalizedSum as an empty optional, isValid as
 * false. The last test covers the ordering that lets such distances be sorted with ordinary ones.
 */
#include "voice/VoicePrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace daloro;
using VoicePrint::Print;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(VoicePrintTest, TheCosineDistanceIsExactForComparablePrintsAndInfiniteOrNaNOtherwise)
{
    const float r = 1.0f / std::sqrt(2.0f);
    struct Case
    {
        const char *what;
        Print a, b;
        float expected; // NaN: expect NaN
    };
    // With norm 2 the dot product is 2 * 1.4142 = 2.8284; divided by 2 * 2 it gives 0.7071, the
    // same as for unit vectors. 1.0004 * 1.0004 is about 1.0008, which without the clamp would
    // give a distance of -0.0008. In the last case the infinite norm is above 0 and passes that
    // check, but infinity times 0 makes the dot product NaN.
    const std::vector<Case> cases = {
        {"itself", {0.6f, 0.8f}, {0.6f, 0.8f}, 0.0f},
        {"negation", {0.6f, 0.8f}, {-0.6f, -0.8f}, 2.0f},
        {"orthogonal", {1, 0}, {0, 1}, 1.0f},
        {"45 degrees, unit vectors skip the division", {1, 0}, {r, r}, 1 - r},
        {"norm 2 divides and agrees with the unit versions", {2, 0}, {2 * r, 2 * r}, 1 - r},
        {"different lengths", {1, 0}, {1, 0, 0}, kInf},
        {"empty", {}, {}, kInf},
        {"a zero vector", {0, 0}, {1, 0}, kInf},
        {"similarity above 1 by rounding gives 0", {1.0004f, 0}, {1.0004f, 0}, 0.0f},
        {"a NaN norm is not above 0", {kNaN, 1}, {1, 0}, kInf},
        {"an infinite element makes the similarity NaN", {kInf, 0}, {0, 1}, kNaN},
    };
    for (const Case &c : cases) {
        const float d = VoicePrint::cosineDistance(c.a, c.b);
        // NaN equals nothing, itself included, and infinity minus infinity is NaN, so neither can
        // be checked by a difference within a tolerance.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(d)) << c.what;
        else if (std::isinf(c.expected))
            EXPECT_EQ(d, c.expected) << c.what;
        else
            EXPECT_NEAR(d, c.expected, 1e-6) << c.what;
    }
}

TEST(VoicePrintTest, TheAverageSkipsPrintsOfAnotherLengthAndKeepsAZeroMeanAtZero)
{
    // Empty list, empty first print: no result.
    EXPECT_FALSE(VoicePrint::average(std::vector<Print>{}));
    // The first print sets the length, so an empty one leaves no result even though a usable print
    // follows.
    EXPECT_FALSE(VoicePrint::average(std::vector<Print>{{}, {1, 0}}));
    // Prints of another length than the first are skipped.
    const auto mean = VoicePrint::average(std::vector<Print>{{1, 0}, {0, 1, 5}, {0, 1}});
    // The mean of (1, 0) and (0, 1) is (0.5, 0.5), scaled to 0.7071 each. Had the skipped print's
    // 1 and 5 been counted, the axes would differ or the length would be 3.
    ASSERT_TRUE(mean);
    EXPECT_NEAR((*mean)[0], 1 / std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR((*mean)[1], 1 / std::sqrt(2.0f), 1e-6);
    // A zero mean stays zero (divided by the floor, not by 0).
    const auto zero = VoicePrint::average(std::vector<Print>{{1, 0}, {-1, 0}});
    // Cancelling prints still give a value here, whereas normalizedSum gives none for the same
    // pair. A caller of average can thus get a print whose cosine distance to others is infinite.
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, (Print{0, 0}));
}

TEST(VoicePrintTest, APrintIsValidWhenFiniteWithANormAboveTheMinimum)
{
    struct Case
    {
        Print print;
        float minimum;
        bool valid;
    };
    // (1, infinity) has an infinite norm, which is above the minimum, so the norm alone would let
    // it through: the elements must be finite as well.
    const std::vector<Case> cases = {
        {{}, 0.1f, false},          {{0, 0}, 0.1f, false},    {{0.1f, 0}, 0.1f, false}, // equal is not above
        {{0.11f, 0}, 0.1f, true},   {{1, kNaN}, 0.1f, false}, {{1, kInf}, 0.1f, false},
        {{0.6f, 0.8f}, 0.1f, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoicePrint::isValid(c.print, c.minimum), c.valid) << ::testing::PrintToString(c.print);
}

TEST(VoicePrintTest, TheNormalizedSumIsAUnitVectorOrNoneForMismatchedCancellingOrNaNPrints)
{
    EXPECT_FALSE(VoicePrint::normalizedSum(std::vector<Print>{}));
    // A differing length voids the whole sum, unlike average, which skips that print.
    EXPECT_FALSE(VoicePrint::normalizedSum(std::vector<Print>{{1, 0}, {1}}));
    EXPECT_FALSE(VoicePrint::normalizedSum(std::vector<Print>{{1, 0}, {-1, 0}}));
    EXPECT_FALSE(VoicePrint::normalizedSum(std::vector<Print>{{kNaN, 0}}));
    // The prints are added as they are: (3, 4) has norm 5, giving (0.6, 0.8). Normalising each one
    // first would give 0.7071 on both axes.
    const auto sum = VoicePrint::normalizedSum(std::vector<Print>{{3, 0}, {0, 4}});
    ASSERT_TRUE(sum);
    EXPECT_NEAR((*sum)[0], 0.6f, 1e-6);
    EXPECT_NEAR((*sum)[1], 0.8f, 1e-6);
}

TEST(VoicePrintTest, SortingDistancesPutsNaNLast)
{
    std::vector<float> values = {0.5f, kNaN, 0.1f, kInf, kNaN, 0.3f, 0.1f};
    // Plain less-than is not a valid sort order once NaN is present, since NaN would count as
    // equivalent to every number. distanceLess has to place it after everything, infinity
    // included, giving 0.1, 0.1, 0.3, 0.5, infinity, NaN, NaN.
    std::stable_sort(values.begin(), values.end(), VoicePrint::distanceLess);
    EXPECT_EQ(values[0], 0.1f);
    EXPECT_EQ(values[2], 0.3f);
    EXPECT_EQ(values[3], 0.5f);
    EXPECT_EQ(values[4], kInf);
    EXPECT_TRUE(std::isnan(values[5]) && std::isnan(values[6]));
}
