/*
 * Runs the cubic stretch kernel in each build the machine supports on one guarded source and
 * compares the outputs with two references computed here. Positions are 32.32 fixed point, so the
 * tests rebuild them in integers and know which outputs are interpolated and which are cleared.
 * The default build must match its reference bit for bit, the wider builds must match each other
 * bit for bit, and all must stay close to a long double formula. A second test uses inputs whose
 * results can be worked out by hand.
 */
#include "vector/MArrayStretch.h"

#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace MVectorTest;

namespace
{
// Index 0 is the default build, 1 is AVX2 and 2 is AVX512. Callers loop below
// StretchVariantCount(), so the wider builds are picked only where eight lanes can run.
template <class Variants>
auto PickStretch(const Variants& variants, int v)
{
    return v == 0 ? variants.Default : v == 1 ? variants.AVX2 : variants.AVX512;
}

int StretchVariantCount() { return CanRunEightLanes() ? 3 : 1; }

/** A source with guard samples: index −1 and indices up to length + 1 are readable. */
struct GuardedSource
{
    std::vector<float> Storage;
    int Length;

    // Four extra slots hold the guard, one before the samples and three after. With 300 samples,
    // sample 0 sits in Storage[1], and the segment starting at sample 299 reads the guards at
    // indices 300 and 301.
    explicit GuardedSource(const std::vector<float>& samples, float guard = 0.0f)
        : Storage(samples.size() + 4, guard), Length(static_cast<int>(samples.size()))
    {
        std::copy(samples.begin(), samples.end(), Storage.begin() + 1);
    }
    const float* Data() const { return Storage.data() + 1; }
};

/** The Catmull-Rom segment in long double at a 32.32 position. */
long double Cubic(const float* source, std::int64_t position)
{
    // The high word is the sample index and the low word the fraction: 4.5 is stored as 4 × 2^32 +
    // 2^31, which gives i = 4 and t = 0.5.
    const std::int64_t i = position >> 32;
    const long double t = static_cast<long double>(position & 0xFFFFFFFF) / 4294967296.0L;
    const long double a = source[i - 1], b = source[i], c = source[i + 1], e = source[i + 2];
    // Horner form of the cubic. It equals b at t = 0 and c at t = 1, so neighbouring segments join
    // at the samples.
    return b + t * ((c - a) * 0.5L + t * ((2 * c + a) - (5 * b + e) * 0.5L + t * 0.5L * ((e - a) + 3 * (b - c))));
}

/** The default build's value: its vector-block formula for the blocks of four, else singly. */
float DefaultBuildValue(const float* source, std::int64_t position, bool inBlock)
{
    const std::int64_t i = position >> 32;
    const std::uint32_t f = static_cast<std::uint32_t>(position & 0xFFFFFFFF);
    const float a = source[i - 1], b = source[i], c = source[i + 1], e = source[i + 2];
    const float a3 = (e - a) + 3.0f * (b - c);
    // Both branches are the same cubic with its terms grouped differently, so their last bits can
    // differ. Regrouping a sum here would break the bit comparison even though the algebra stays
    // equal.
    if (inBlock)
    {
        // The fraction word converted as its low 31 bits plus bit 31.
        const float word = static_cast<float>(f & 0x7FFFFFFF) + ((f >> 31) ? 2147483648.0f : 0.0f);
        // The two factors are 2^-32 and 2^-33. Scaling by a power of two is exact here, so the
        // fraction is rounded only while word is formed.
        const float t = word * 2.3283064365386963e-10f;
        const float halfT = word * 1.1641532182693481e-10f;
        const float inner = (halfT * a3 + (2.0f * c + a)) + (5.0f * b + e) * -0.5f;
        return (inner * t + (c - a) * 0.5f) * t + b;
    }
    const float t = static_cast<float>(f) * 2.3283064365386963e-10f;
    const float inner = (2.0f * c + a) + (t * a3 - (e + 5.0f * b)) * 0.5f;
    return (inner * t + (c - a) * 0.5f) * t + b;
}

using Stretch = void (*)(float*, int, const float*, int, double, double);

std::vector<float> StretchInto(Stretch stretch, const GuardedSource& source, int length, double start, double step)
{
    // The extra last element keeps 42 unless the kernel writes past length.
    std::vector<float> out(length + 1, 42.0f);
    stretch(out.data(), length, source.Data(), source.Length, start, step);
    return out;
}
} // namespace

TEST(MArrayStretchTest, InterpolatesBetweenSamplesAndClearsTheRest)
{
    auto stretch = MVECTOR_TEST_VARIANTS(MArrayStretch_CubicFast);
    const GuardedSource source(RandomFloats(300, -1, 1, 12), 0.5f);
    // The grid covers both outcomes: from start 0, step 2 uses up the 300 samples after 150
    // outputs, while step 0.001 stays far from the end even at length 2000.
    for (double step : {1.0, 0.37, 2.0, 1.618, 0.001})
        for (double start : {0.0, 0.5, 3.25, 17.9})
            for (int length : {0, 1, 3, 4, 5, 8, 9, 13, 100, 257, 1024, 1025, 2000})
            {
                SCOPED_TRACE(testing::Message() << "step " << step << ", start " << start << ", length " << length);
                std::vector<float> results[3];
                for (int v = 0; v < StretchVariantCount(); ++v)
                    results[v] = StretchInto(PickStretch(stretch, v), source, length, start, step);
                const std::int64_t p0 = static_cast<std::int64_t>(start * 4294967296.0);
                const std::int64_t dp = static_cast<std::int64_t>(step * 4294967296.0);
                const std::int64_t bound = std::int64_t(source.Length) << 32;
                int usableCount = 0;
                // An output is usable while the position after it does not pass the source end.
                // With 300 samples, start 17.9 and step 1, 17.9 + 282 still fits and 17.9 + 283
                // does not, so 282 outputs are interpolated.
                while (usableCount < length && p0 + (usableCount + 1) * dp <= bound)
                    ++usableCount;
                for (int k = 0; k < length; ++k)
                {
                    const std::int64_t p = p0 + k * dp;
                    const bool usable = p + dp <= bound;
                    for (int v = 0; v < StretchVariantCount(); ++v)
                    {
                        if (!usable)
                        {
                            // Comparing bits demands +0, where a float comparison would accept −0
                            // as well.
                            EXPECT_EQ(Bits(results[v][k]), 0u) << "output " << k;
                            continue;
                        }
                        if (v == 0)
                        {
                            // Whole blocks of four usable outputs take the block formula. With 282
                            // usable, outputs 0 to 279 do, and 280 and 281 take the single one.
                            const float exact = DefaultBuildValue(source.Data(), p, k < usableCount / 4 * 4);
                            EXPECT_EQ(Bits(results[v][k]), Bits(exact)) << "output " << k;
                        }
                        const long double expected = Cubic(source.Data(), p);
                        EXPECT_NEAR(results[v][k], static_cast<double>(expected), 2e-6) << "output " << k << ", variant " << v;
                    }
                }
                for (int v = 0; v < StretchVariantCount(); ++v)
                    EXPECT_EQ(results[v][length], 42.0f);
                if (StretchVariantCount() == 3)
                {
                    EXPECT_EQ(FirstBitDifference(results[1], results[2]), -1);
                }
            }
}

TEST(MArrayStretchTest, WorkedCases)
{
    auto stretch = MVECTOR_TEST_VARIANTS(MArrayStretch_CubicFast);
    std::vector<float> ramp(40);
    for (int j = 0; j < 40; ++j)
        ramp[j] = static_cast<float>(j);
    // The guards continue the ramp, so it is reproduced exactly between samples too.
    GuardedSource indices(ramp);
    // Storage[0] is source index −1, and Storage[41] and Storage[42] are indices 40 and 41.
    indices.Storage[0] = -1.0f;
    indices.Storage[41] = 40.0f;
    indices.Storage[42] = 41.0f;
    const GuardedSource samples(RandomFloats(20, -1, 1, 13));
    for (int v = 0; v < StretchVariantCount(); ++v)
    {
        SCOPED_TRACE(v);
        const Stretch s = PickStretch(stretch, v);
        // Step 1 from 0: the source itself, then zeros.
        std::vector<float> out = StretchInto(s, samples, 25, 0.0, 1.0);
        // At whole positions the fraction is 0 and the cubic reduces to b, hence exact equality.
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(out[k], samples.Data()[k]) << k;
        for (int k = 20; k < 25; ++k)
            EXPECT_EQ(Bits(out[k]), 0u) << k;
        // Step 2 picks every second sample exactly.
        out = StretchInto(s, samples, 10, 0.0, 2.0);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(out[k], samples.Data()[2 * k]) << k;
        // A source holding its own indices is reproduced between samples.
        out = StretchInto(s, indices, 12, 1.5, 0.25);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(out[k], 1.5f + 0.25f * k) << k;
        // At t = 0.5 the value is (9b + 9c − a − e) / 16.
        const float* d = samples.Data();
        out = StretchInto(s, samples, 1, 4.5, 1.0);
        EXPECT_NEAR(out[0], (9 * d[4] + 9 * d[5] - d[3] - d[6]) / 16, 1e-6);
        // Length 8, step 1: outputs 0 to 7 interpolated, 8 onward zero.
        GuardedSource eight(std::vector<float>(8, 3.0f), 3.0f);
        // The guards hold 3 as well, so a zero at output 8 must come from clearing and not from
        // reading beyond the samples.
        out = StretchInto(s, eight, 12, 0.0, 1.0);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(out[k], k < 8 ? 3.0f : 0.0f) << k;
        // Stack and heap position arrays agree.
        const GuardedSource long_(RandomFloats(3000, -1, 1, 14));
        // 2.75 + 1025 × 1.3 stays far below 3000, so the compared outputs are interpolated values
        // and not cleared zeros.
        const std::vector<float> stack = StretchInto(s, long_, 1024, 2.75, 1.3);
        const std::vector<float> heap = StretchInto(s, long_, 1025, 2.75, 1.3);
        EXPECT_EQ(FirstBitDifference(std::vector<float>(stack.begin(), stack.begin() + 1024),
                                     std::vector<float>(heap.begin(), heap.begin() + 1024)),
                  -1);
    }
}
