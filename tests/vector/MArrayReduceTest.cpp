/*
 * Checks the float array reductions (sums, sums of products, maxima, ranges, largest magnitudes
 * and their indices) against plain scalar code. Floating-point addition depends on order, so two
 * reference functions replay the grouping of each build term by term, and the sums are compared
 * with them by bits. The extremes are compared with a simple scan in which the first of equal
 * values wins. The 8-lane variants are called only where CanRunEightLanes allows it. The remaining
 * cases use small inputs with answers worked by hand, including empty and negative counts.
 */
#include "vector/MArrayReduce.h"

#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace MVectorTest;

namespace
{
using Term = std::function<double(int)>;

// The default build's order: four lane sums over whole groups of four, combined as
// (s1 + s3) + (s0 + s2), then the rest one by one.
double DefaultOrder(const Term& x, int count)
{
    if (count <= 0)
        return 0.0;
    double total = 0.0;
    int i = 0;
    if (count >= 4)
    {
        // For count 10, s[0] becomes x(0) + x(4), and likewise for the other lanes; x(8) and x(9)
        // are added to the combined total afterwards.
        double s[4] = {0, 0, 0, 0};
        for (; i + 4 <= count; i += 4)
            for (int k = 0; k < 4; ++k)
                s[k] += x(i + k);
        total = (s[1] + s[3]) + (s[0] + s[2]);
    }
    for (; i < count; ++i)
        total += x(i);
    return total;
}

// The 8-lane builds' order: sixteen sums P(m, k) over blocks of 16, combined per lane, then the
// combined value carried into four sums over the remaining groups of four.
double EightLaneOrder(const Term& x, int count, bool pairedTotal)
{
    if (count <= 0)
        return 0.0;
    double total = 0.0;
    int i = 0;
    const int whole = count / 4 * 4;
    if (count >= 4)
    {
        double u[4] = {0, 0, 0, 0};
        bool carried = false;
        if (count >= 16)
        {
            // With count 32, p[1][2] is x(6) + x(22). The rows stay apart until all blocks are
            // done, since adding them together earlier would round differently.
            double p[4][4] = {};
            for (; i + 16 <= count; i += 16)
                for (int m = 0; m < 4; ++m)
                    for (int k = 0; k < 4; ++k)
                        p[m][k] += x(i + 4 * m + k);
            double t[4];
            // The two groupings of the rows can differ in the last bits. The plain sum is checked
            // with false, the sum of products with true.
            for (int k = 0; k < 4; ++k)
                t[k] = pairedTotal ? (p[0][k] + p[1][k]) + (p[2][k] + p[3][k])
                                   : ((p[0][k] + p[1][k]) + p[2][k]) + p[3][k];
            // The total of the blocks goes into lane 0 alone, so the other lanes start from zero.
            // For count 23, terms 16 to 19 are then added to the lanes and 20 to 22 singly.
            u[0] = (t[0] + t[2]) + (t[1] + t[3]);
            total = u[0];
            carried = true;
        }
        // Count 18 leaves no whole group after its block (i and whole are both 16), so the total
        // stays u[0]. Counts 4 to 15 have no block and start here from four zero sums.
        if (i + 4 <= whole || !carried)
        {
            for (; i < whole; i += 4)
                for (int k = 0; k < 4; ++k)
                    u[k] += x(i + k);
            total = (u[0] + u[2]) + (u[1] + u[3]);
        }
    }
    for (; i < count; ++i)
        total += x(i);
    return total;
}
} // namespace

TEST(MArrayReduceTest, SumsFollowEachBuildsOrder)
{
    auto sum = MVECTOR_TEST_VARIANTS(MArray_GetSumDouble_Float);
    auto dot = MVECTOR_TEST_VARIANTS(MArray_GetSumOfMultipliesDouble_Float);
    for (int count : SweepCounts())
    {
        // Magnitudes spread over many binades, so that the order of the additions shows.
        std::vector<float> a = RandomFloats(count < 0 ? 0 : count, -1e4f, 1e4f, 1);
        std::vector<float> b = RandomFloats(count < 0 ? 0 : count, -3.0f, 3.0f, 2);
        // Values of similar size would mostly add exactly in a double, and any order would then
        // give the same bits. Shrinking every third one to about 1e-3 or less forces rounding.
        for (std::size_t i = 0; i < a.size(); i += 3)
            a[i] *= 1e-7f;
        const Term x = [&](int i) { return double(a[i]); };
        const Term xy = [&](int i) { return double(a[i]) * double(b[i]); };
        SCOPED_TRACE(count);
        EXPECT_EQ(Bits(sum.Default(a.data(), count)), Bits(DefaultOrder(x, count)));
        EXPECT_EQ(Bits(dot.Default(a.data(), b.data(), count)), Bits(DefaultOrder(xy, count)));
        if (!CanRunEightLanes())
            continue;
        EXPECT_EQ(Bits(sum.AVX2(a.data(), count)), Bits(EightLaneOrder(x, count, false)));
        EXPECT_EQ(Bits(sum.AVX512(a.data(), count)), Bits(EightLaneOrder(x, count, false)));
        EXPECT_EQ(Bits(dot.AVX2(a.data(), b.data(), count)), Bits(EightLaneOrder(xy, count, true)));
        EXPECT_EQ(Bits(dot.AVX512(a.data(), b.data(), count)), Bits(EightLaneOrder(xy, count, true)));
    }
}

TEST(MArrayReduceTest, SumsAccumulateInDouble)
{
    // 16777217 is 2^24 + 1, which a float cannot hold: a float total would end at 16777216.
    const std::vector<float> ones(16777217, 1.0f);
    EXPECT_EQ(MArray_GetSumDouble_FloatPtr(ones.data(), 16777217), 16777217.0);
    const std::vector<float> v = {1.5f, -2.0f, 3.0f, 0.25f, 7.0f};
    // Each square and partial sum is exact in a double, so the result is 64.3125 in any order of
    // addition.
    EXPECT_EQ(MArray_GetSumOfMultipliesDouble_FloatPtr(v.data(), v.data(), 5), 2.25 + 4 + 9 + 0.0625 + 49);
    EXPECT_EQ(MArray_GetSumDouble_FloatPtr(v.data(), 0), 0.0);
    EXPECT_EQ(MArray_GetSumOfMultipliesDouble_FloatPtr(v.data(), v.data(), -1), 0.0);
}

TEST(MArrayReduceTest, ExtremesAndTheirIndices)
{
    auto max = MVECTOR_TEST_VARIANTS(MArray_GetMax_Float);
    auto range = MVECTOR_TEST_VARIANTS(MArray_GetRange_Float);
    auto maxAbs = MVECTOR_TEST_VARIANTS(MArray_GetMaxAbs_Float);
    auto maxIndex = MVECTOR_TEST_VARIANTS(MArray_GetMaxIndex_Float);
    auto maxAbsIndex = MVECTOR_TEST_VARIANTS(MArray_GetMaxAbsIndex_Float);
    for (int count : SweepCounts())
        for (std::uint32_t salt : {3u, 4u})
        {
            // The data is sized by the clamped n while the functions get the raw count, so a
            // negative count must give the same empty results as 0.
            const int n = count < 0 ? 0 : count;
            // Few distinct values, so that maxima repeat and the first one must be found.
            std::vector<float> a = RandomFloats(n, -50.0f, 50.0f, salt + count);
            for (float& v : a)
                v = std::round(v / 8.0f);
            // An empty array expects 0 for the values and -1 for the indices. Otherwise the scan
            // starts at index 0 and moves only on a strictly greater value, so ties keep the first
            // index and an array of zeros keeps index 0.
            float expectedMax = n ? a[0] : 0.0f, expectedMin = expectedMax, expectedAbs = 0.0f;
            int expectedIndex = n ? 0 : -1, expectedAbsIndex = n ? 0 : -1;
            for (int i = 0; i < n; ++i)
            {
                if (a[i] > expectedMax)
                    expectedMax = a[i], expectedIndex = i;
                expectedMin = std::min(expectedMin, a[i]);
                if (std::fabs(a[i]) > expectedAbs)
                    expectedAbs = std::fabs(a[i]), expectedAbsIndex = i;
            }
            for (int v = 0; v < 3; ++v)
            {
                // Variants 1 and 2 both need the 8-lane support, so the loop can end here.
                if (v > 0 && !CanRunEightLanes())
                    break;
                SCOPED_TRACE(testing::Message() << "count " << count << ", variant " << v);
                // The lambda is generic because the signatures differ between the operations.
                auto pick = [v](auto variants) {
                    return v == 0 ? variants.Default : v == 1 ? variants.AVX2 : variants.AVX512;
                };
                EXPECT_EQ(pick(max)(a.data(), count), expectedMax);
                // 99 lies outside the data, so an output left unwritten shows up.
                float low = 99, high = 99;
                pick(range)(a.data(), count, low, high);
                EXPECT_EQ(low, expectedMin);
                EXPECT_EQ(high, expectedMax);
                EXPECT_EQ(pick(maxAbs)(a.data(), count), expectedAbs);
                EXPECT_EQ(pick(maxIndex)(a.data(), count), expectedIndex);
                EXPECT_EQ(pick(maxAbsIndex)(a.data(), count), expectedAbsIndex);
            }
        }
}

TEST(MArrayReduceTest, WorkedCases)
{
    struct Case
    {
        std::vector<float> Values;
        int MaxIndex, MaxAbsIndex;
        float Max, MaxAbs;
    };
    // The only maximum is the last element; a search that stopped short of it would return index
    // 0.
    std::vector<float> late(300, -1.0f);
    late[299] = 4.0f;
    const Case cases[] = {
        {{1, 3, 3, 2}, 1, 1, 3, 3},
        {{-5, -2, -2}, 1, 0, -2, 5},
        {{7}, 0, 0, 7, 7},
        {{-3, 3}, 1, 0, 3, 3},
        {{0, 0, 0}, 0, 0, 0, 0},
        {{-5, 2}, 1, 0, 2, 5},
        {{-5, -7}, 0, 1, -5, 7},
        {late, 299, 299, 4, 4},
    };
    for (const Case& c : cases)
    {
        const int n = static_cast<int>(c.Values.size());
        EXPECT_EQ(MArray_GetMaxIndex_FloatPtr(c.Values.data(), n), c.MaxIndex);
        EXPECT_EQ(MArray_GetMaxAbsIndex_FloatPtr(c.Values.data(), n), c.MaxAbsIndex);
        EXPECT_EQ(MArray_GetMax_FloatPtr(c.Values.data(), n), c.Max);
        EXPECT_EQ(MArray_GetMaxAbs_FloatPtr(c.Values.data(), n), c.MaxAbs);
    }
    float low = 1, high = 1;
    const float one = -2.5f;
    MArray_GetRange_FloatPtr(&one, 1, low, high);
    EXPECT_EQ(low, -2.5f);
    EXPECT_EQ(high, -2.5f);
    // low and high still hold -2.5 from the call above, so this also shows that an empty range
    // overwrites both with 0.
    MArray_GetRange_FloatPtr(&one, 0, low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    EXPECT_EQ(MArray_GetMax_FloatPtr(&one, 0), 0.0f);
    EXPECT_EQ(MArray_GetMaxAbs_FloatPtr(&one, -1), 0.0f);
    EXPECT_EQ(MArray_GetMaxIndex_FloatPtr(&one, 0), -1);
    EXPECT_EQ(MArray_GetMaxAbsIndex_FloatPtr(&one, -4), -1);
}
