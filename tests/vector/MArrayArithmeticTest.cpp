/*
 * Runs the float array kernels against plain scalar loops and expects the same results, mostly
 * down to the last bit. Operations() builds a table pairing a kernel's three variants with its
 * loop, and CheckAgainstReference crosses that table with the memory layouts and the sweep of
 * counts, giving each run its own copy of one random workspace. The default variant is held to the
 * loop with separate rounding, the AVX2 one to the loop with fused rounding, and the AVX-512 one
 * to the AVX2 result. The ramp kernel returns a value and keeps running sums, so it has its own
 * reference. The AVX2 and AVX-512 variants run only where CanRunEightLanes() allows it.
 */
#include "vector/MArrayArithmetic.h"

#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

using namespace MVectorTest;

namespace
{
//==============================================================================
// One harness for the element-wise kernels: every operation is bound to a uniform shape
// (first destination, second destination, first source, second source, count), run on a
// workspace whose arrays lie apart, misaligned or overlapping, and compared with the
// sequential loop (the scalar reference) run on a copy of the same workspace.
//==============================================================================

using Kernel = std::function<void(float*, float*, const float*, const float*, int)>;
using Reference = std::function<void(bool fused, float*, float*, const float*, const float*, int)>;

// Decides in Matches what happens to an element whose bits differ from the reference: Bits rejects
// it, SqrtLanes still accepts a close value or a zero for a tiny root.
enum class Match
{
    Bits,      // bit for bit the reference
    SqrtLanes  // vector lanes within a few ulp, lanes below 2^-126 give 0
};

// One row of the table. Rows are brace-initialised by position, so a field added or moved here
// shifts the meaning of the trailing values given by the Sqrt and Reverse entries.
struct Operation
{
    const char* Name;
    std::array<Kernel, 3> Variants;  // Default, AVX2, AVX512
    Reference Loop;
    Match Rule = Match::Bits;
    bool OverlapAllowed = true;  // false: only the same array or apart (reversal)
    // Range of the random inputs before CheckAgainstReference multiplies both ends by its scale;
    // at 1e-20 the default range becomes -8e-20 to 8e-20.
    float Low = -8.0f, High = 8.0f;
};

// Adapts three kernels of one signature to the uniform Kernel shape by calling the binder once per
// variant. The binder returns a lambda that holds the function pointer by value, so nothing refers
// back to the variants argument.
template <class Function, class Binder>
std::array<Kernel, 3> Bind(Variants<Function> variants, Binder binder)
{
    // This order fixes the index used later: 0 is the default build, 1 AVX2 and 2 AVX-512.
    return {binder(variants.Default), binder(variants.AVX2), binder(variants.AVX512)};
}

// The fused form rounds once, the other rounds the product and then the sum, so the last bit can
// differ. The second form needs a build that does not contract a * b + c into a fused operation,
// or the two references would be the same.
float Fma(bool fused, float a, float b, float c) { return fused ? std::fma(a, b, c) : a * b + c; }

// The processor's minimum and maximum: under denormals-are-zero they return a subnormal input
// as zero, where a comparison and a move would keep it.
float HardwareMin(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
// For both instructions the second operand is returned when either one is NaN or both are zeros,
// so the argument order in the loops below is part of the expected result.
float HardwareMax(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }

// The loops and the kernels must get the same constants. Both are exact in binary, so any rounding
// comes from the operation; a product with 1.75 can need up to three bits more than a float holds,
// which is what lets fused and separate rounding differ.
constexpr float Factor = 1.75f;
constexpr float Offset = -0.375f;

// Builds the table anew on each call. A parameter left unnamed in a lambda is an array or flag
// that the operation does not use. Where a loop ignores the fused flag, the default and AVX2
// variants are held to the same values.
std::vector<Operation> Operations()
{
    std::vector<Operation> ops;
    // Works on the first destination alone, so the layouts vary only where that one array lies.
    ops.push_back({"NegI",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_NegI_Float),
                        [](auto f) { return [f](float* d, float*, const float*, const float*, int n) { f(d, n); }; }),
                   [](bool, float* d, float*, const float*, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = -d[i];
                   }});
    ops.push_back({"Limit",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Limit_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, -2.5f, 3.0f); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       // The upper limit is applied first and the lower one last, so the lower one
                       // wins if they cross. Here 5 becomes 3, and -8 stays -8 in the first step
                       // and becomes -2.5 in the second.
                       for (int i = 0; i < n; ++i)
                           d[i] = HardwareMax(HardwareMin(a[i], 3.0f), -2.5f);
                   }});
    ops.push_back({"Split",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Split_Float),
                        [](auto f) { return [f](float* d, float* e, const float* a, const float*, int n) { f(d, e, a, n); }; }),
                   [](bool, float* d, float* e, const float* a, const float*, int n) {
                       // The count is in input floats, not pairs: 7 floats make 3 pairs and the
                       // last float is not read.
                       for (int j = 0; j < n / 2; ++j)
                       {
                           // Both values are read before either store. With the destination one
                           // float after the source, d[0] is a[1], so storing x first would
                           // destroy y.
                           const float x = a[2 * j], y = a[2 * j + 1];
                           d[j] = x;
                           e[j] = y;
                       }
                   }});
    ops.push_back({"Multiply",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Multiply_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, Factor); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = a[i] * Factor;
                   }});
    ops.push_back({"MultiplyAdd",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyAdd_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, Factor); }; }),
                   [](bool fused, float* d, float*, const float* a, const float*, int n) {
                       // Reads the old destination as the addend. When source and destination are
                       // the same array, 3 becomes 3 + 3 * 1.75 = 8.25.
                       for (int i = 0; i < n; ++i)
                           d[i] = Fma(fused, a[i], Factor, d[i]);
                   }});
    ops.push_back({"AddThenMultiply",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_AddThenMultiply_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, Offset, Factor); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       // The sum comes before the product, so there is no a * b + c to fuse and
                       // the flag has no effect.
                       for (int i = 0; i < n; ++i)
                           d[i] = (a[i] + Offset) * Factor;
                   }});
    ops.push_back({"MultiplyThenAdd",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyThenAdd_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, Factor, Offset); }; }),
                   [](bool fused, float* d, float*, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = Fma(fused, a[i], Factor, Offset);
                   }});
    ops.push_back({"Multiply2Dst",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Multiply2Dst_Float),
                        [](auto f) { return [f](float* d, float* e, const float* a, const float*, int n) { f(d, e, a, n, Factor); }; }),
                   [](bool, float* d, float* e, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           // The product is kept in a local because either store may overwrite
                           // a[i] when the arrays overlap.
                           const float p = a[i] * Factor;
                           e[i] = p;
                           d[i] = p;
                       }
                   }});
    ops.push_back({"Multiply2DstAdd",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Multiply2DstAdd_Float),
                        [](auto f) { return [f](float* d, float* e, const float* a, const float*, int n) { f(d, e, a, n, Factor); }; }),
                   [](bool, float* d, float* e, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           // The product is rounded on its own before the additions, for the fused
                           // reference too. A kernel that fused it into either sum could differ in
                           // the last bit.
                           const float p = a[i] * Factor;
                           // This store must come before e[i] is read. When both destinations are
                           // the same array, the product is added twice: 1 with a product of 2
                           // ends as 5.
                           d[i] = d[i] + p;
                           e[i] = e[i] + p;
                       }
                   }});
    ops.push_back({"MultiplyArrays2Dst",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyArrays2Dst_Float),
                        [](auto f) { return [f](float* d, float* e, const float* a, const float* b, int n) { f(d, e, a, b, n); }; }),
                   [](bool, float* d, float* e, const float* a, const float* b, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           // With the second source lying on the first destination, b[i] is d[i],
                           // so the product has to be formed before the stores.
                           const float p = a[i] * b[i];
                           e[i] = p;
                           d[i] = p;
                       }
                   }});
    ops.push_back({"MultiplyArrays2DstAdd",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyArrays2DstAdd_Float),
                        [](auto f) { return [f](float* d, float* e, const float* a, const float* b, int n) { f(d, e, a, b, n); }; }),
                   [](bool, float* d, float* e, const float* a, const float* b, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           const float p = a[i] * b[i];
                           d[i] = d[i] + p;
                           e[i] = e[i] + p;
                       }
                   }});
    ops.push_back({"Combine",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Combine_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float* b, int n) { f(d, a, b, n, Factor, Offset); }; }),
                   [](bool fused, float* d, float*, const float* a, const float* b, int n) {
                       // Only the second product is fused: a[i] * Factor is rounded first and then
                       // serves as the addend. Fusing the other product instead would round
                       // differently.
                       for (int i = 0; i < n; ++i)
                           d[i] = Fma(fused, b[i], Offset, a[i] * Factor);
                   }});
    ops.push_back({"AddValue",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_AddValue_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, Offset); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = a[i] + Offset;
                   }});
    ops.push_back({"AddI",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_AddI_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       // Overlap makes the order visible. With the destination one float after the
                       // source and all ones in memory, each step reads the sum just stored,
                       // giving 2, 3, 4 and so on. Loading several elements before storing would
                       // give 2 for all of them.
                       for (int i = 0; i < n; ++i)
                           d[i] = d[i] + a[i];
                   }});
    ops.push_back({"MultiplyArraysI",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyArraysI_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = d[i] * a[i];
                   }});
    ops.push_back({"MultiplyArrays",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyArrays_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float* b, int n) { f(d, a, b, n); }; }),
                   [](bool, float* d, float*, const float* a, const float* b, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = a[i] * b[i];
                   }});
    ops.push_back({"MultiplyArraysAdd",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MultiplyArraysAdd_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float* b, int n) { f(d, a, b, n); }; }),
                   [](bool fused, float* d, float*, const float* a, const float* b, int n) {
                       // Three arrays are read here, and the addend is the old destination value.
                       // With the second source on the destination, the step becomes d[i] = a[i] *
                       // d[i] + d[i].
                       for (int i = 0; i < n; ++i)
                           d[i] = Fma(fused, a[i], b[i], d[i]);
                   }});
    ops.push_back({"MaximizeValue",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_MaximizeValue_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n, 0.5f); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       // The bound is the second operand, so a NaN input would yield 0.5.
                       for (int i = 0; i < n; ++i)
                           d[i] = HardwareMax(a[i], 0.5f);
                   }});
    // The inputs run from 0 to 1e6, so no negative number reaches the root and no NaN arises.
    // Overlap stays allowed, but the comparison uses the looser SqrtLanes rule.
    ops.push_back({"Sqrt",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Sqrt_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                           d[i] = std::sqrt(a[i]);
                   },
                   Match::SqrtLanes, true, 0.0f, 1e6f});
    ops.push_back({"Reverse",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Reverse_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       // In place, the elements have to be swapped in pairs. A plain copy of {0,
                       // 1, 2, 3, 4} would put 4 in the first slot and later read that 4 back for
                       // the last one. With an odd count the middle element stays put.
                       if (d == a)
                       {
                           for (int j = 0; j < n / 2; ++j)
                               std::swap(d[j], d[n - 1 - j]);
                       }
                       else
                           for (int i = 0; i < n; ++i)
                               d[i] = a[n - 1 - i];
                   },
                   Match::Bits, false});
    ops.push_back({"Sqr4",
                   Bind(MVECTOR_TEST_VARIANTS(MArray_Sqr4_Float),
                        [](auto f) { return [f](float* d, float*, const float* a, const float*, int n) { f(d, a, n); }; }),
                   [](bool, float* d, float*, const float* a, const float*, int n) {
                       for (int i = 0; i < n; ++i)
                       {
                           // Squares twice, which rounds twice; a[i] * a[i] * a[i] * a[i] would
                           // round three times and could end in other bits.
                           const float t = a[i] * a[i];
                           d[i] = t * t;
                       }
                   }});
    return ops;
}

//------------------------------------------------------------------------------
// Workspace layouts: offsets (in floats) of the four arrays inside one buffer.
//------------------------------------------------------------------------------

struct Layout
{
    const char* Name;
    int First, Second, Source, SecondSource;  // in units of Span, plus a float offset below
    int FirstShift = 0, SecondShift = 0, SourceShift = 0, SecondSourceShift = 0;
    // Read only for operations that forbid overlap: CheckAgainstReference then skips the layouts
    // marked here, except the one named "in place".
    bool Overlapping = false;
};

// The first four numbers are regions and the next four are shifts in floats, in the order first
// destination, second destination, source, second source; equal regions share memory. The shift of
// 40 overlaps only for counts above 40. The text "in place" is compared in CheckAgainstReference,
// so renaming that row would drop the in-place runs of Reverse.
const Layout Layouts[] = {
    {"apart", 0, 1, 2, 3},
    {"apart, misaligned", 0, 1, 2, 3, 1, 3, 2, 5},
    {"in place", 0, 1, 0, 3, 0, 0, 0, 0, true},
    {"destination one after source", 0, 1, 0, 3, 1, 0, 0, 0, true},
    {"source one after destination", 0, 1, 0, 3, 0, 0, 1, 0, true},
    {"destination 40 after source", 0, 1, 0, 3, 40, 0, 0, 0, true},
    {"both destinations the same", 0, 0, 2, 3, 0, 0, 0, 0, true},
    {"second source is the destination", 0, 1, 2, 0, 0, 0, 0, 0, true},
};

// Copying a workspace copies the whole buffer, and At works from the copy's own buffer, so runs on
// different copies cannot disturb one another.
struct Workspace
{
    // Must stay declared before Buffer, whose initialiser uses it: members are initialised in
    // declaration order.
    int Span;
    std::vector<float> Buffer;

    // A count of 10 gives a span of 74 and asks for 4 * 74 + 64 = 360 floats. The 64 floats
    // between regions exceed the largest shift, 40, so an array does not run into the next region.
    Workspace(int count, float low, float high, std::uint32_t salt)
        : Span(count + 64), Buffer(RandomFloats(4 * Span + 64, low, high, salt))
    {
    }
    float* At(int region, int shift) { return Buffer.data() + region * Span + shift; }
};

// Kernels and reference loops both go through here, so they see the same overlaps at the same
// offsets.
void RunLayout(const Layout& layout, Workspace& w, int count, const std::function<void(float*, float*, const float*, const float*, int)>& run)
{
    run(w.At(layout.First, layout.FirstShift), w.At(layout.Second, layout.SecondShift),
        w.At(layout.Source, layout.SourceShift), w.At(layout.SecondSource, layout.SecondSourceShift),
        count);
}

/** Compares a variant's workspace with the reference's, by the operation's rule. */
::testing::AssertionResult Matches(const Operation& op, const std::vector<float>& actual,
                                   const std::vector<float>& expected)
{
    // Covers the whole buffer, including sources and gaps, so a stray write inside it is reported
    // as well. The loop follows the length of actual, so expected must be at least as long and an
    // empty actual would match anything.
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        // Compares bits and not values, so 0 and -0 count as different while identical NaNs count
        // as equal.
        if (Bits(actual[i]) == Bits(expected[i]))
            continue;
        // The limit 1.1e-19 lies just above 2^-63, the root of 2^-126, below which a lane may give
        // 0. An input of 1e-39 has a root near 3.2e-20, so 0 is accepted for it.
        if (op.Rule == Match::SqrtLanes &&
            (UlpDistance(actual[i], expected[i]) <= 4 || (actual[i] == 0.0f && expected[i] < 1.1e-19f)))
            continue;
        return ::testing::AssertionFailure()
               << "element " << i << ": " << actual[i] << " instead of " << expected[i] << std::hex
               << " (bits " << Bits(actual[i]) << " and " << Bits(expected[i]) << ")";
    }
    return ::testing::AssertionSuccess();
}

// Shrinking the scale moves the inputs, and with them the products, towards the subnormal range.
void CheckAgainstReference(bool denormalsAreZero, bool flushToZero, float scale)
{
    // Lives until the function returns, so kernels and reference loops run under the same control
    // word.
    MxcsrScope mode(denormalsAreZero, flushToZero);
    const bool eightLanes = CanRunEightLanes();
    for (const Operation& op : Operations())
        for (const Layout& layout : Layouts)
        {
            if (layout.Overlapping && !op.OverlapAllowed && std::string(layout.Name) != "in place")
                continue;
            for (int count : SweepCounts())
            {
                SCOPED_TRACE(testing::Message() << op.Name << ", " << layout.Name << ", count " << count);
                // A negative count is raised to 0 only to size the buffer. The kernel and the loop
                // still receive the negative number, for which the loops write nothing, so the
                // kernel must leave the buffer alone too.
                Workspace input(count < 0 ? 0 : count, op.Low * scale, op.High * scale, count + 7);
                std::vector<float> results[3];
                for (int v = 0; v < 3; ++v)
                {
                    if (v > 0 && !eightLanes)
                        break;
                    // A fresh copy for each variant; reusing one would feed the output of a run
                    // into the next.
                    Workspace w = input;
                    RunLayout(layout, w, count, op.Variants[v]);
                    results[v] = w.Buffer;
                }
                Workspace unfused = input;
                RunLayout(layout, unfused, count, [&](float* d, float* e, const float* a, const float* b, int n) {
                    op.Loop(false, d, e, a, b, n);
                });
                EXPECT_TRUE(Matches(op, results[0], unfused.Buffer)) << "default variant";
                // The second and third results are empty on such a processor and must not be
                // compared.
                if (!eightLanes)
                    continue;
                Workspace fused = input;
                RunLayout(layout, fused, count, [&](float* d, float* e, const float* a, const float* b, int n) {
                    op.Loop(true, d, e, a, b, n);
                });
                EXPECT_TRUE(Matches(op, results[1], fused.Buffer)) << "AVX2 variant";
                // Exact even for Sqrt, whose comparison with the loop allows a tolerance: the two
                // wide variants must agree with each other to the bit.
                EXPECT_EQ(FirstBitDifference(results[1], results[2]), -1) << "AVX2 and AVX-512 differ";
            }
        }
}
} // namespace

TEST(MArrayArithmeticTest, VariantsFollowTheSequentialLoop)
{
    CheckAgainstReference(false, false, 1.0f);
}

// Tiny inputs make subnormal products and sums: with flush-to-zero and denormals-are-zero the
// variants must flush exactly where the scalar loop does, and keep them where it does not.
TEST(MArrayArithmeticTest, SubnormalResultsFollowTheControlWord)
{
    // Inputs reach about 8e-20, so their products stay at or below about 6.4e-39, under the
    // smallest normal float of about 1.18e-38. The same inputs then run with flushing on.
    CheckAgainstReference(false, false, 1e-20f);
    CheckAgainstReference(true, true, 1e-20f);
    {
        MxcsrScope mode(false, false);
        float product = 0;
        // The product is about 1e-40, which is subnormal and must survive here. The temporary
        // vector lives until the end of the statement, so its pointer is valid during the call.
        MArray_Multiply_Float_Default(&product, std::vector<float>{1e-20f}.data(), 1, 1e-20f);
        EXPECT_GT(product, 0.0f);
    }
    {
        MxcsrScope mode(true, true);
        // Starts at 1 so that a result of 0 proves the kernel stored something.
        float product = 1;
        MArray_Multiply_Float_Default(&product, std::vector<float>{1e-20f}.data(), 1, 1e-20f);
        EXPECT_EQ(product, 0.0f);
    }
}

TEST(MArrayArithmeticTest, Ramp)
{
    auto variants = MVECTOR_TEST_VARIANTS(MArray_CopyIncreasing_Float);
    for (int v = 0; v < 3; ++v)
    {
        if (v > 0 && !CanRunEightLanes())
            break;
        auto ramp = v == 0 ? variants.Default : v == 1 ? variants.AVX2 : variants.AVX512;
        std::vector<float> values(5, -1.0f);
        // The return value is the one that would come next: 1 + 5 * 0.5 = 3.5, so a caller can
        // continue the ramp from it.
        EXPECT_EQ(ramp(values.data(), 5, 1.0, 0.5), 3.5);
        EXPECT_EQ(values, (std::vector<float>{1, 1.5f, 2, 2.5f, 3}));
        // A step of zero fills the array with the start value and returns it unchanged.
        EXPECT_EQ(ramp(values.data(), 5, 0.25, 0.0), 0.25);
        EXPECT_EQ(values, std::vector<float>(5, 0.25f));
        // Zero and negative counts must return the start value and write nothing; the array still
        // holds the earlier 0.25s afterwards.
        EXPECT_EQ(ramp(values.data(), 0, 7.0, 1.0), 7.0);
        EXPECT_EQ(ramp(values.data(), -2, 7.0, 1.0), 7.0);
        EXPECT_EQ(values, std::vector<float>(5, 0.25f));
    }
}

namespace
{
// The ramp's running sums, as each build forms them: `lanes` sums advancing by lanes × step
// over whole blocks of `block`, then a restart at f × step + start.
double RampReference(std::vector<float>& out, int count, double start, double step, int block,
                     int lanes, bool fused)
{
    auto rounded = [fused](double a, double b, double c) { return fused ? std::fma(a, b, c) : a * b + c; };
    // Short ramps use a single running sum. A zero or negative count also lands here, skips the
    // loop and returns start.
    if (count < block)
    {
        double v = start;
        for (int i = 0; i < count; ++i, v += step)
            out[i] = static_cast<float>(v);
        return v;
    }
    // Rounds down to whole blocks: a count of 19 with blocks of 8 gives 16, leaving 3 elements for
    // the tail.
    const int whole = count / block * block;
    for (int k = 0; k < lanes; ++k)
    {
        // Lane k starts at k * step + start and then advances by lanes * step, so with 4 lanes,
        // lane 1 fills elements 1, 5, 9 and so on. Sums are kept in double and narrowed only when
        // stored.
        double v = rounded(k, step, start);
        for (int i = k; i < whole; i += lanes, v += lanes * step)
            out[i] = static_cast<float>(v);
    }
    // The tail starts from a newly computed value and does not carry on a lane's sum, so the
    // rounding gathered in the lanes is dropped. If the count is a whole number of blocks, this
    // value is returned as it is.
    double v = rounded(whole, step, start);
    for (int i = whole; i < count; ++i, v += step)
        out[i] = static_cast<float>(v);
    return v;
}
} // namespace

TEST(MArrayArithmeticTest, RampRunningSumsOfEachBuild)
{
    auto variants = MVECTOR_TEST_VARIANTS(MArray_CopyIncreasing_Float);
    // None of these steps is exact in binary, so adding them up in another order or with other
    // lanes can show in the returned double.
    for (int count : SweepCounts())
        for (double step : {0.1, -3.7e-3, 1.0 / 3.0})
        {
            const int n = count < 0 ? 0 : count;
            const double start = 12.345;
            // One extra element holding 9 follows the ramp and shows a write just past the end.
            std::vector<float> expected(n + 1, 9.0f), actual(n + 1, 9.0f);
            // The default build is modelled as 4 unfused lanes over blocks of 8, the wide builds
            // below as 8 fused lanes over blocks of 32. A kernel that changes its blocking needs
            // its numbers changed here too.
            const double r = RampReference(expected, count, start, step, 8, 4, false);
            EXPECT_EQ(variants.Default(actual.data(), count, start, step), count <= 0 ? start : r);
            EXPECT_EQ(FirstBitDifference(actual, expected), -1) << "default, count " << count;
            if (!CanRunEightLanes())
                continue;
            std::vector<float> fusedExpected(n + 1, 9.0f), avx2(n + 1, 9.0f), avx512(n + 1, 9.0f);
            const double rf = RampReference(fusedExpected, count, start, step, 32, 8, true);
            EXPECT_EQ(variants.AVX2(avx2.data(), count, start, step), count <= 0 ? start : rf);
            EXPECT_EQ(variants.AVX512(avx512.data(), count, start, step), count <= 0 ? start : rf);
            EXPECT_EQ(FirstBitDifference(avx2, fusedExpected), -1) << "AVX2, count " << count;
            EXPECT_EQ(FirstBitDifference(avx2, avx512), -1);
        }
}

// The worked cases of the kernels' contracts, run through the pointers.
TEST(MArrayArithmeticTest, WorkedCases)
{
    std::vector<float> a = {5, -3, 0.5f, 2};
    // The limits are crossed, with 1 as the lower and -1 as the upper: 5 first drops to -1 and is
    // then raised to 1, as is every other element.
    MArray_Limit_FloatPtr(a.data(), a.data(), 4, 1.0f, -1.0f);
    EXPECT_EQ(a, std::vector<float>(4, 1.0f));
    a = {0.5f, -0.25f, 1, -1};
    MArray_Limit_FloatPtr(a.data(), a.data(), 4, -1.0f, 1.0f);
    EXPECT_EQ(a, (std::vector<float>{0.5f, -0.25f, 1, -1}));

    const std::vector<float> interleaved = {0, 1, 2, 3, 4, 5, 6};
    std::vector<float> left(4, -1), right(4, -1);
    // Seven floats hold three pairs. The trailing 6 is ignored, and the fourth slots keep their
    // -1.
    MArray_Split_FloatPtr(left.data(), right.data(), interleaved.data(), 7);
    EXPECT_EQ(left, (std::vector<float>{0, 2, 4, -1}));
    EXPECT_EQ(right, (std::vector<float>{1, 3, 5, -1}));

    std::vector<float> r = {0, 1, 2, 3, 4};
    MArray_Reverse_FloatPtr(r.data(), r.data(), 5);
    EXPECT_EQ(r, (std::vector<float>{4, 3, 2, 1, 0}));

    // Checked through bits because 0 and -0 compare equal as floats; computing 0 - x would leave
    // +0 as +0.
    std::vector<float> zeros = {0.0f, -0.0f};
    MArray_NegI_FloatPtr(zeros.data(), 2);
    EXPECT_EQ(Bits(zeros[0]), 0x80000000u);
    EXPECT_EQ(Bits(zeros[1]), 0u);

    std::vector<float> x = {3, -2};
    // Source and destination are one array, so an element becomes x + 0.5 * x: 3 gives 4.5 and -2
    // gives -3.
    MArray_MultiplyAdd_FloatPtr(x.data(), x.data(), 2, 0.5f);
    EXPECT_EQ(x, (std::vector<float>{4.5f, -3}));

    std::vector<float> both(3, 0);
    const std::vector<float> source = {1, 2, 3};
    // Both destinations are one array. The product is stored and not added, so the result is 2, 4,
    // 6 and not twice that.
    MArray_Multiply2Dst_FloatPtr(both.data(), both.data(), source.data(), 3, 2.0f);
    EXPECT_EQ(both, (std::vector<float>{2, 4, 6}));
}

TEST(MArrayArithmeticTest, SquareRootsSinglyAndInLanes)
{
    auto variants = MVECTOR_TEST_VARIANTS(MArray_Sqrt_Float);
    for (int v = 0; v < 3; ++v)
    {
        if (v > 0 && !CanRunEightLanes())
            break;
        auto root = v == 0 ? variants.Default : v == 1 ? variants.AVX2 : variants.AVX512;
        std::vector<float> fours(64, 4.0f);
        root(fours.data(), fours.data(), 64);  // in place: every element singly
        EXPECT_EQ(fours, std::vector<float>(64, 2.0f));
        std::vector<float> source(64, 4.0f), out(64);
        // Below 2^-126, so a lane is expected to give 0 although the true root is about 3.2e-20.
        // Its neighbour, 4, only has to come within 4 ulp of 2, whereas the in-place run above
        // must give exactly 2.
        source[0] = 1e-39f;
        root(out.data(), source.data(), 64);  // apart: the first block in lanes
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_LE(UlpDistance(out[1], 2.0f), 4);
    }
}
