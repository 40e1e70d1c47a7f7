/*
 * Compares kernels on arrays of double with sequential loops written out here, mostly bit for bit.
 * A table pairs the three builds of each operation, bound to one common signature, with a
 * reference loop that can round fused or unfused, and one test runs it over many counts and over
 * separate, shared and overlapping arrays. Default must match the unfused loop and the 8-lane
 * builds the fused one, with some freedom for Normalize. The ramps return a value and depend on
 * how their running sums are split, so they have tests of their own.
 */
#include "vector/MArrayDouble.h"

#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace MVectorTest;

namespace
{
template <class Variants>
auto PickDouble(const Variants& variants, int v)
{
    return v == 0 ? variants.Default : v == 1 ? variants.AVX2 : variants.AVX512;
}

int DoubleVariantCount() { return CanRunEightLanes() ? 3 : 1; }

using BinaryDoubleKernel = std::function<void(double* destination, const double* a, const double* b, int count)>;
using Loop = std::function<void(bool fused, double* destination, const double* a, const double* b, int count)>;

// One row of the table. One-source operations ignore the second source, and constants bound into
// Variants have to equal those in Reference, or the two compute different things.
struct DoubleOperation
{
    const char* Name;
    std::array<BinaryDoubleKernel, 3> Variants;
    Loop Reference;
    int Width = 1;               // doubles per element (2 for 2-D vectors)
    bool FusedOnlyInGroups = false;  // the 8-lane build fuses only vectors processed in groups
};

// The binder wraps each function in a lambda that fixes its extra arguments and drops unused ones.
// The order Default, AVX2, AVX-512 is the order in which the tests index their results.
template <class Function, class Binder>
std::array<BinaryDoubleKernel, 3> BindDouble(Variants<Function> variants, Binder binder)
{
    return {binder(variants.Default), binder(variants.AVX2), binder(variants.AVX512)};
}

double Normalized(bool fused, double x, double y, double& ny)
{
    // Fused, only x * x is rounded before the sum. The floor of 1e-10 keeps a zero vector at zero
    // instead of dividing by zero. A NaN fails the comparison and takes the floor too, so (NaN, 0)
    // becomes (NaN, 0) and not (NaN, NaN).
    double q = fused ? std::fma(y, y, x * x) : x * x + y * y;
    q = q > 1e-10 ? q : 1e-10;
    const double s = 1.0 / std::sqrt(q);
    ny = y * s;
    return x * s;
}

std::vector<DoubleOperation> DoubleOperations()
{
    std::vector<DoubleOperation> ops;
    ops.push_back({"Multiply",
                   BindDouble(MVECTOR_TEST_VARIANTS(MArray_Multiply_Double),
                        [](auto f) { return [f](double* d, const double* a, const double*, int n) { f(d, a, n, -1.25); }; }),
                   [](bool, double* d, const double* a, const double*, int n) {
                       // A single multiplication has one rounding in each build, so the fused flag
                       // has no effect.
                       for (int i = 0; i < n; ++i)
                           d[i] = a[i] * -1.25;
                   }});
    ops.push_back({"MultiplyThenAdd",
                   BindDouble(MVECTOR_TEST_VARIANTS(MArray_MultiplyThenAdd_Double),
                        [](auto f) { return [f](double* d, const double* a, const double*, int n) { f(d, a, n, 0.3, 1.7); }; }),
                   [](bool fused, double* d, const double* a, const double*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = fused ? std::fma(a[i], 0.3, 1.7) : a[i] * 0.3 + 1.7;
                   }});
    ops.push_back({"Sqr4",
                   BindDouble(MVECTOR_TEST_VARIANTS(MArray_Sqr4_Double),
                        [](auto f) { return [f](double* d, const double* a, const double*, int n) { f(d, a, n); }; }),
                   [](bool, double* d, const double* a, const double*, int n) {
                       // Squares the square, with two roundings; multiplying by a[i] three times
                       // would round three times and differ in the last bits.
                       for (int i = 0; i < n; ++i)
                       {
                           const double t = a[i] * a[i];
                           d[i] = t * t;
                       }
                   }});
    ops.push_back({"MultiplyArrays",
                   BindDouble(MVECTOR_TEST_VARIANTS(MArray_MultiplyArrays_Double),
                        [](auto f) { return [f](double* d, const double* a, const double* b, int n) { f(d, a, b, n); }; }),
                   [](bool, double* d, const double* a, const double* b, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = a[i] * b[i];
                   }});
    ops.push_back({"Perpendicular",
                   BindDouble(MVECTOR_TEST_VARIANTS(MArray_Perpendicular_Double),
                        [](auto f) { return [f](double* d, const double* a, const double*, int n) { f(d, a, n); }; }),
                   [](bool, double* d, const double* a, const double*, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           // Both coordinates are read before either is written, because source
                           // and destination may be the same array: (1, 0) turned in place must
                           // give (-0, 1).
                           const double x = a[2 * i], y = a[2 * i + 1];
                           d[2 * i] = -y;
                           d[2 * i + 1] = x;
                       }
                   },
                   2});
    ops.push_back({"Normalize",
                   BindDouble(MVECTOR_TEST_VARIANTS(MArray_Normalize_Double),
                        [](auto f) { return [f](double* d, const double* a, const double*, int n) { f(d, a, n); }; }),
                   [](bool fused, double* d, const double* a, const double*, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           double y;
                           const double x = Normalized(fused, a[2 * i], a[2 * i + 1], y);
                           d[2 * i] = x;
                           d[2 * i + 1] = y;
                       }
                   },
                   2, true});
    return ops;
}

struct DoubleLayout
{
    const char* Name;
    int Destination, Source, SecondSource;  // offsets in doubles within one buffer
};
} // namespace

TEST(MArrayDoubleTest, VariantsFollowTheSequentialLoop)
{
    for (const DoubleOperation& op : DoubleOperations())
        for (int count : SweepCounts())
        {
            // For 2-D operations count is a number of vectors, so 10 vectors are 20 doubles.
            const int n = (count < 0 ? 0 : count) * op.Width;
            // The 16 spare doubles keep the separate layouts apart despite their offsets: the
            // misaligned second source ends at 2 * span + 2 + n, 14 doubles before the end of the
            // buffer.
            const int span = n + 16;
            // In the shifted layouts a loop can meet its own output. With the destination one
            // after the source, Multiply reads a[1] after it became a[0] * -1.25, so the second
            // result is a[0] * 1.5625. A kernel that loads a whole vector before storing would
            // give other values and fail.
            const DoubleLayout layouts[] = {
                {"apart", 0, span, 2 * span},
                {"misaligned", 1, span + 3, 2 * span + 2},
                {"in place", 0, 0, 0},
                {"destination one after source", 1, 0, span},
                {"source one after destination", 0, 1, span},
            };
            for (const DoubleLayout& layout : layouts)
            {
                SCOPED_TRACE(testing::Message() << op.Name << ", " << layout.Name << ", count " << count);
                const std::vector<double> input = RandomDoubles(3 * span, -1e3, 1e3, count);
                std::vector<double> results[3];
                for (int v = 0; v < DoubleVariantCount(); ++v)
                {
                    // Each run starts from the same input, and the whole buffer is compared later,
                    // so a stray write outside the destination counts as a difference too.
                    std::vector<double> w = input;
                    op.Variants[v](w.data() + layout.Destination, w.data() + layout.Source,
                                   w.data() + layout.SecondSource, count);
                    results[v] = w;
                }
                std::vector<double> unfused = input;
                op.Reference(false, unfused.data() + layout.Destination, unfused.data() + layout.Source,
                             unfused.data() + layout.SecondSource, count);
                EXPECT_EQ(FirstBitDifference(results[0], unfused), -1) << "default variant";
                if (DoubleVariantCount() < 3)
                    continue;
                EXPECT_EQ(FirstBitDifference(results[1], results[2]), -1) << "AVX2 and AVX-512 differ";
                std::vector<double> fused = input;
                op.Reference(true, fused.data() + layout.Destination, fused.data() + layout.Source,
                             fused.data() + layout.SecondSource, count);
                // Only Normalize sets this flag. The other operations have to equal the fused loop
                // in each element, those after the last full vector included.
                if (!op.FusedOnlyInGroups)
                {
                    EXPECT_EQ(FirstBitDifference(results[1], fused), -1) << "AVX2 variant";
                    continue;
                }
                // Each value is that of the fused or of the unfused formula.
                for (std::size_t i = 0; i < fused.size(); ++i)
                    EXPECT_TRUE(Bits(results[1][i]) == Bits(fused[i]) || Bits(results[1][i]) == Bits(unfused[i]))
                        << "AVX2 variant, element " << i;
            }
        }
}

TEST(MArrayDoubleTest, RampRunningSumsOfEachBuild)
{
    auto ramp = MVECTOR_TEST_VARIANTS(MArray_CopyIncreasing_Double);
    for (int count : SweepCounts())
        for (double step : {0.1, -7.3e-3, 1.0 / 7.0})
        {
            const double start = -3.21;
            const int n = count < 0 ? 0 : count;
            // Default: even and odd running sums over whole groups of four.
            std::vector<double> expected(n + 1, 9.0), actual(n + 1, 9.0);
            double value = start;
            if (count >= 4)
            {
                // Two running sums, each advancing by 2 * step. The remainder restarts from whole
                // * step + start, not from the sums. With count 6, elements 0 to 3 come from the
                // sums, element 4 is 4 * step + start, element 5 adds one step and the returned
                // value another.
                const int whole = count / 4 * 4;
                double even = start, odd = start + step;
                for (int i = 0; i < whole; i += 2, even += 2 * step, odd += 2 * step)
                    expected[i] = even, expected[i + 1] = odd;
                value = whole * step + start;
                for (int i = whole; i < count; ++i, value += step)
                    expected[i] = value;
            }
            else
                for (int i = 0; i < count; ++i, value += step)
                    expected[i] = value;
            // The return value is the one that would follow the last element, or start when count
            // is zero or less.
            EXPECT_EQ(ramp.Default(actual.data(), count, start, step), value) << count;
            EXPECT_EQ(FirstBitDifference(actual, expected), -1) << count;
            if (DoubleVariantCount() < 3)
                continue;
            // 8-lane: four fused starts over whole groups of sixteen.
            std::vector<double> fused(n + 1, 9.0), avx2(n + 1, 9.0), avx512(n + 1, 9.0);
            value = start;
            if (count >= 16)
            {
                // Sum k starts at k * step + start, rounded once, and fills elements k, k + 4, k +
                // 8 and so on. With count 20 each sum gives four elements, and the last four
                // continue from 16 * step + start, again rounded once.
                const int whole = count / 16 * 16;
                for (int k = 0; k < 4; ++k)
                {
                    double v = std::fma(double(k), step, start);
                    for (int i = k; i < whole; i += 4, v += 4 * step)
                        fused[i] = v;
                }
                value = std::fma(double(whole), step, start);
                for (int i = whole; i < count; ++i, value += step)
                    fused[i] = value;
            }
            else
                for (int i = 0; i < count; ++i, value += step)
                    fused[i] = value;
            EXPECT_EQ(ramp.AVX2(avx2.data(), count, start, step), value) << count;
            EXPECT_EQ(ramp.AVX512(avx512.data(), count, start, step), value) << count;
            EXPECT_EQ(FirstBitDifference(avx2, fused), -1) << count;
            EXPECT_EQ(FirstBitDifference(avx2, avx512), -1) << count;
        }
}

TEST(MArrayDoubleTest, WorkedCases)
{
    for (int v = 0; v < DoubleVariantCount(); ++v)
    {
        SCOPED_TRACE(v);
        std::vector<double> r(5);
        EXPECT_EQ(PickDouble(MVECTOR_TEST_VARIANTS(MArray_CopyIncreasing_Double), v)(r.data(), 5, 1.0, 0.5), 3.5);
        EXPECT_EQ(r, (std::vector<double>{1, 1.5, 2, 2.5, 3}));
        EXPECT_EQ(PickDouble(MVECTOR_TEST_VARIANTS(MArray_CopyIncreasing_Double), v)(r.data(), -3, 1.0, 0.5), 1.0);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        // (3, 4) has squared length 25 and factor 0.2, and 3 * 0.2 rounds to 0.6000000000000001.
        // (1e-6, 0) has 1e-12, below the floor, so its factor is about 1e5 and its length becomes
        // about 0.1 instead of 1.
        std::vector<double> vectors = {3, 4, 0, 0, 1e-6, 0, nan, 0};
        PickDouble(MVECTOR_TEST_VARIANTS(MArray_Normalize_Double), v)(vectors.data(), vectors.data(), 4);
        EXPECT_EQ(vectors[0], 0.6000000000000001);
        EXPECT_EQ(vectors[1], 0.8);
        EXPECT_EQ(vectors[2], 0.0);
        EXPECT_EQ(vectors[3], 0.0);
        EXPECT_EQ(vectors[4], 0.09999999999999998);
        EXPECT_EQ(vectors[5], 0.0);
        EXPECT_TRUE(std::isnan(vectors[6]));
        EXPECT_EQ(vectors[7], 0.0);

        std::vector<double> turn = {1, 0, 0, 1};
        PickDouble(MVECTOR_TEST_VARIANTS(MArray_Perpendicular_Double), v)(turn.data(), turn.data(), 2);
        // The vector comparison below takes -0.0 and 0.0 as equal, so the sign that comes from
        // negating 0 is checked by its bits.
        EXPECT_EQ(Bits(turn[0]), Bits(-0.0));
        EXPECT_EQ(turn, (std::vector<double>{-0.0, 1, -1, 0}));

        std::vector<double> square = {3, -2};
        PickDouble(MVECTOR_TEST_VARIANTS(MArray_MultiplyArrays_Double), v)(square.data(), square.data(), square.data(), 2);
        EXPECT_EQ(square, (std::vector<double>{9, 4}));
        std::vector<double> three = {3};
        PickDouble(MVECTOR_TEST_VARIANTS(MArray_MultiplyThenAdd_Double), v)(three.data(), three.data(), 1, 2.0, 1.0);
        EXPECT_EQ(three[0], 7.0);
    }
}

TEST(MArrayDoubleTest, BoundedIntegerRamp)
{
    // Written holds the elements stored and Result the value after the last of them. For a
    // positive Count, Usable tells how many have a successor not above Bound. Storing stops after
    // the first element whose successor is above it; that element is written but not counted.
    struct Case
    {
        int Count;
        long long Start, Step, Bound;
        std::vector<long long> Written;
        int Usable;
        long long Result;
    };
    const long long max = std::numeric_limits<long long>::max();
    // In the first row the successors are 10, 20 and 30, and 30 is above 25, so two are usable; a
    // bound of 30 makes it three. From 40 with bound 25, one element is stored and none is usable.
    // A count of zero or less comes back as the usable count.
    const Case cases[] = {
        {3, 0, 10, 25, {0, 10, 20}, 2, 30},
        {3, 0, 10, 30, {0, 10, 20}, 3, 30},
        {3, 40, 10, 25, {40}, 0, 50},
        {0, 5, 1, 100, {}, 0, 5},
        {-3, 5, 1, 100, {}, -3, 5},
        // Two's-complement wrap: the successor of the largest value is negative, not above.
        {3, max - 1, 1, max, {max - 1, max, std::numeric_limits<long long>::min()}, 3,
         std::numeric_limits<long long>::min() + 1},
    };
    for (int v = 0; v < DoubleVariantCount(); ++v)
        for (const Case& c : cases)
        {
            std::vector<long long> out(4, -7);
            // No row expects this value, so a call that left usable unset would fail.
            int usable = 1234;
            const long long result = PickDouble(MVECTOR_TEST_VARIANTS(MArray_CopyIncreasingMaxCntInt64_Int64), v)(
                out.data(), c.Count, c.Start, c.Step, c.Bound, usable);
            EXPECT_EQ(usable, c.Usable) << c.Count << " " << c.Bound;
            EXPECT_EQ(result, c.Result);
            for (std::size_t i = 0; i < c.Written.size(); ++i)
                EXPECT_EQ(out[i], c.Written[i]);
            // Shows that nothing is written past the count, and in the third row that storing
            // stops after one element.
            EXPECT_EQ(out[c.Written.size()], -7);
        }
}
