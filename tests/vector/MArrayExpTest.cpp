/*
 * Checks exponential, logarithm and power kernels, which work in chunks of 256 elements, partly in
 * vectors and partly singly. The expected value of an element therefore depends on its position:
 * InVector tells which case holds, and the bits are then compared with the C library or with the
 * approximations in MVectorMathReference. Apply runs a kernel from one array into another. Further
 * tests cover special values, accuracy, in-place calls and subnormals. Several fix the
 * floating-point mode first, since it decides whether subnormal results survive.
 */
#include "vector/MArrayExp.h"

#include "MVectorMathReference.h"
#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
namespace Ref = MVectorMathReference;
using MVectorTest::Bits;
using MVectorTest::FirstBitDifference;

using FloatKernel = void (*)(float*, const float*, int);
using DoubleKernel = void (*)(double*, const double*, int);

// Fills the output with -12345 first, so that an element the kernel skips can't pass for a result.
// Arguments after the count, such as the exponent of a power, go through extra.
template <class T, class Kernel, class... Extra>
std::vector<T> Apply(Kernel kernel, const std::vector<T>& source, Extra... extra)
{
    std::vector<T> out(source.size(), T(-12345));
    kernel(out.data(), source.data(), static_cast<int>(source.size()), extra...);
    return out;
}

/**
 * Whether element i of a count-element call lies in a vector (a group): each chunk of 256 is
 * covered by vectors down to a multiple of `width`; the rest goes singly. That is the default
 * builds' groups of 4 floats (2 doubles) and the 8-lane builds' vectors of 8 (4) followed by
 * one of 4 (2).
 */
bool InVector(int i, int count, int width)
{
    // The remainder is taken per chunk, not over the whole array. For count 7 and width 4,
    // elements 0 to 3 are in a vector and 4 to 6 single. For count 300 the second chunk has 44
    // elements, a multiple of 4, so none is single.
    const int chunkStart = i / 256 * 256;
    const int chunkLength = count - chunkStart < 256 ? count - chunkStart : 256;
    return i - chunkStart < chunkLength / width * width;
}

std::vector<float> ExpInputs(int count)
{
    std::vector<float> values = MVectorTest::RandomFloats(count, -90.0f, 90.0f, 1);
    // These lie around the limits under test: 87.0 is not halved but 87.1 is, 89 overflows, and
    // -88 and -103 have subnormal results. They are placed 17 apart, one more than a multiple of
    // 8, so each sits one lane further than the last. An array needs 188 elements to hold all
    // twelve.
    const float edges[] = {0.0f, -0.0f, 87.0f, 87.1f, 87.3f, 88.0f, 88.7f, 89.0f, -87.3f, -88.0f, -103.0f, 1e-30f};
    for (std::size_t i = 0; i < sizeof edges / sizeof edges[0] && i * 17 < values.size(); ++i)
        values[i * 17] = edges[i];
    return values;
}
} // namespace

TEST(MArrayExpTest, FirstCallStoresTheVariantOfTheLevel)
{
    MARRAY_EXP_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MArrayExpTest, CountOfZeroOrLessWritesNothing)
{
    // The exponential, logarithm and square of 1 all differ from 7, so any element written would
    // show.
    std::vector<float> source(8, 1.0f), out(8, 7.0f);
    std::vector<double> sourceDouble(8, 1.0), outDouble(8, 7.0);
    for (int count : {0, -1})
    {
        MArray_Exp_FloatPtr(out.data(), source.data(), count);
        MArray_Ln_FloatPtr(out.data(), source.data(), count);
        MArray_Pow_FloatPtr(out.data(), source.data(), count, 2.0f);
        MArray_Exp_DoublePtr(outDouble.data(), sourceDouble.data(), count);
    }
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));
    EXPECT_EQ(outDouble, std::vector<double>(8, 7.0));
}

// The default variants are the C library's functions with the half-argument rule in groups.
TEST(MArrayExpTest, DefaultVariantsFollowTheCLibrary)
{
    // Subnormal results have to survive here, because inputs such as -88 and -103 produce them.
    MVectorTest::MxcsrScope mode(false, false);
    // 3 has single elements only, 4 is one full group, 7 is a group and three singles, 256 is one
    // full chunk and 300 begins a second.
    for (int count : {3, 4, 7, 256, 300})
    {
        const std::vector<float> x = ExpInputs(count);
        const std::vector<float> exp = Apply<float>(MArray_Exp_Float_Default, x);
        const std::vector<float> ln = Apply<float>(MArray_Ln_Float_Default, x);
        for (int i = 0; i < count; ++i)
        {
            // Above 87 a group computes e^x as the square of e^(x/2). That rounds differently from
            // a direct expf, so the expected value has to be formed the same way. For 89 the
            // square overflows to infinity, as the direct call does.
            const bool inGroup = InVector(i, count, 4);
            float expected = expf(x[i]);
            if (inGroup && x[i] > 87.0f)
                expected = expf(x[i] * 0.5f) * expf(x[i] * 0.5f);
            EXPECT_EQ(Bits(exp[i]), Bits(expected)) << "exp " << x[i] << " at " << i << " of " << count;
            EXPECT_EQ(Bits(ln[i]), Bits(logf(x[i]))) << "ln " << x[i];
        }

        // Bases are positive because a group takes the logarithm of each: it computes exp(2.5 *
        // log(base)) in double and rounds to float only at the end.
        const std::vector<float> bases = MVectorTest::RandomFloats(count, 1e-3f, 50.0f, 2);
        const std::vector<float> pow = Apply<float>(MArray_Pow_Float_Default, bases, 2.5f);
        for (int i = 0; i < count; ++i)
        {
            const bool inGroup = InVector(i, count, 4);
            const float expected = inGroup ? static_cast<float>(std::exp(2.5 * std::log(double(bases[i]))))
                                           : powf(bases[i], 2.5f);
            EXPECT_EQ(Bits(pow[i]), Bits(expected)) << "pow " << bases[i];
        }

        std::vector<double> xd = MVectorTest::RandomDoubles(count, -720.0, 720.0, 3);
        // Puts an input above the limit of 708 into a pair at each of these counts.
        xd[0] = 709.0;
        const std::vector<double> expd = Apply<double>(MArray_Exp_Double_Default, xd);
        for (int i = 0; i < count; ++i)
        {
            const bool inPair = InVector(i, count, 2);
            const double expected = inPair && xd[i] > 708.0 ? std::exp(xd[i] * 0.5) * std::exp(xd[i] * 0.5)
                                                            : std::exp(xd[i]);
            EXPECT_EQ(Bits(expd[i]), Bits(expected)) << "exp " << xd[i];
        }
    }
}

// Vector lanes follow the approximations step by step; the elements after the last vector
// of a chunk are the C library's.
TEST(MArrayExpTest, EightLaneVariantsFollowTheApproximations)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    MVectorTest::MxcsrScope mode(false, false);
    for (int count : MVectorTest::SweepCounts())
    {
        if (count <= 0)
            continue;
        const std::vector<float> x = ExpInputs(count);
        const std::vector<float> exp = Apply<float>(MArray_Exp_Float_AVX2, x);
        std::vector<float> lnInputs = MVectorTest::RandomFloats(count, -2.0f, 1e6f, 4);
        // 29 is one more than a multiple of 4, so the scaled inputs move from lane to lane.
        for (int i = 5; i < count; i += 29)
            lnInputs[i] = std::ldexp(lnInputs[i], -120); // small normals and subnormals
        const std::vector<float> ln = Apply<float>(MArray_Ln_Float_AVX2, lnInputs);
        const std::vector<float> bases = MVectorTest::RandomFloats(count, 1e-6f, 1e4f, 5);
        const std::vector<float> pow = Apply<float>(MArray_Pow_Float_AVX2, bases, -1.75f);
        const std::vector<double> xd = MVectorTest::RandomDoubles(count, -712.0, 712.0, 6);
        const std::vector<double> expd = Apply<double>(MArray_Exp_Double_AVX2, xd);
        for (int i = 0; i < count; ++i)
        {
            // Width 4 covers the vectors of eight and the vector of four after them, so at most
            // three elements per chunk go to the C library. Those get plain expf, without the
            // halving above 87.
            const bool vector = InVector(i, count, 4);
            const float expectedExp = vector ? Ref::ExpFloat(x[i], true) : expf(x[i]);
            ASSERT_EQ(Bits(exp[i]), Bits(expectedExp)) << "exp " << x[i] << " at " << i << " of " << count;
            const float expectedLn = vector ? Ref::LnFloat(lnInputs[i]) : logf(lnInputs[i]);
            ASSERT_EQ(Bits(ln[i]), Bits(expectedLn)) << "ln " << lnInputs[i] << " at " << i << " of " << count;
            // Logarithm, product and exponential are all taken in double, and the result is
            // narrowed to float only at the end.
            const float expectedPow =
                vector ? static_cast<float>(Ref::ExpDouble(Ref::LnDouble(double(bases[i])) * -1.75))
                       : powf(bases[i], -1.75f);
            ASSERT_EQ(Bits(pow[i]), Bits(expectedPow)) << "pow " << bases[i] << " at " << i;
            // Doubles have half as many lanes, so at most one element per chunk is single.
            const bool vectorDouble = InVector(i, count, 2);
            const double expectedExpd = vectorDouble ? Ref::ExpDouble(xd[i], true) : std::exp(xd[i]);
            ASSERT_EQ(Bits(expd[i]), Bits(expectedExpd)) << "exp " << xd[i] << " at " << i << " of " << count;
        }
    }
}

// Every 257th float bit pattern of both signs up to the overflow, about 8.7 million inputs, each
// in a vector lane: a coefficient one unit off shows as a few hundred results rounded the other
// way, which a thousand inputs would most likely miss.
TEST(MArrayExpTest, EightLaneExpMatchesTheApproximationOverMillionsOfInputs)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    MVectorTest::MxcsrScope mode(false, false);
    // An odd stride makes the low mantissa bits vary from input to input; a stride of 256 would
    // leave the lowest eight at zero.
    constexpr std::uint32_t Stride = 257;
    constexpr std::uint32_t Overflow = 0x42B17218; // 88.72284: beyond it only +inf and 0 are left
    constexpr int Block = 4096;                    // whole chunks of 256: every element in a vector
    std::vector<float> x;
    x.reserve(Block);
    long long checked = 0;
    long long differences = 0;
    std::string first;
    const auto check = [&] {
        // The last block is only partly filled. Padding it with zeros to 4096 keeps each element
        // in a vector, where a shorter array could leave some to expf.
        x.resize(Block, 0.0f);
        const std::vector<float> exp = Apply<float>(MArray_Exp_Float_AVX2, x);
        for (int i = 0; i < Block; ++i)
        {
            const float expected = Ref::ExpFloat(x[i], true);
            // The increment stands behind &&, so it counts mismatches only, and the message is
            // built for the first one alone.
            if (Bits(exp[i]) != Bits(expected) && differences++ == 0)
                first = "exp of the float with bits " + std::to_string(Bits(x[i])) + " has bits " + std::to_string(Bits(exp[i])) +
                        ", expected " + std::to_string(Bits(expected));
        }
        checked += Block;
        x.clear();
    };
    for (const std::uint32_t sign : {0u, 0x80000000u})
        for (std::uint32_t bits = 0; bits <= Overflow; bits += Stride)
        {
            float value;
            const std::uint32_t pattern = sign | bits;
            // Copies the bits, since reading the integer through a float pointer would be
            // undefined behaviour.
            std::memcpy(&value, &pattern, sizeof value);
            x.push_back(value);
            if (static_cast<int>(x.size()) == Block)
                check();
        }
    // Each sign yields 4,353,796 inputs, 8,707,592 together, which makes 2125 full blocks and 3592
    // more. Without this call those last inputs would go unchecked.
    check();
    // Guards against a loop that ran too little and would still report no differences.
    EXPECT_GT(checked, 8000000);
    EXPECT_EQ(differences, 0) << "first: " << first;
}

TEST(MArrayExpTest, EightLaneBuildsAreIdentical)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    for (int count : {1, 7, 13, 255, 300, 1025})
    {
        // These inputs range from -90 to 90, so the logarithms have to agree even in the bits of
        // their NaN results.
        const std::vector<float> x = ExpInputs(count);
        const std::vector<float> positive = MVectorTest::RandomFloats(count, 0.0f, 3e30f, 7);
        const std::vector<double> xd = MVectorTest::RandomDoubles(count, -720.0, 720.0, 8);
        EXPECT_EQ(FirstBitDifference(Apply<float>(MArray_Exp_Float_AVX2, x), Apply<float>(MArray_Exp_Float_AVX512, x)), -1);
        EXPECT_EQ(FirstBitDifference(Apply<float>(MArray_Ln_Float_AVX2, x), Apply<float>(MArray_Ln_Float_AVX512, x)), -1);
        EXPECT_EQ(FirstBitDifference(Apply<float>(MArray_Ln_Float_AVX2, positive), Apply<float>(MArray_Ln_Float_AVX512, positive)), -1);
        EXPECT_EQ(FirstBitDifference(Apply<float>(MArray_Pow_Float_AVX2, positive, 0.37f),
                                     Apply<float>(MArray_Pow_Float_AVX512, positive, 0.37f)),
                  -1);
        EXPECT_EQ(FirstBitDifference(Apply<float>(MArray_Pow_Float_AVX2, x, 3.0f), Apply<float>(MArray_Pow_Float_AVX512, x, 3.0f)), -1);
        EXPECT_EQ(FirstBitDifference(Apply<double>(MArray_Exp_Double_AVX2, xd), Apply<double>(MArray_Exp_Double_AVX512, xd)), -1);
    }
}

// The approximations against the C library over their ranges (a few ulp for exp and ln).
TEST(MArrayExpTest, EightLaneAccuracy)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    // 16 whole chunks of 256, so that only vector results are measured.
    const int count = 4096;
    const std::vector<float> x = MVectorTest::RandomFloats(count, -87.0f, 88.0f, 9);
    const std::vector<float> exp = Apply<float>(MArray_Exp_Float_AVX2, x);
    const std::vector<float> positive = MVectorTest::RandomFloats(count, 1e-30f, 1e30f, 10);
    const std::vector<float> ln = Apply<float>(MArray_Ln_Float_AVX2, positive);
    std::int64_t worstExp = 0, worstLn = 0;
    for (int i = 0; i < count; ++i)
    {
        // Subnormal results are left out: a vector lane gives 0 there, many ulp away from the true
        // value.
        if (std::fabs(exp[i]) >= FLT_MIN)
            worstExp = std::max(worstExp, MVectorTest::UlpDistance(exp[i], static_cast<float>(std::exp(double(x[i])))));
        // Near ln 1 = 0 an ulp becomes tiny, so even a small absolute error would count as many
        // ulp.
        if (std::fabs(ln[i]) > 1e-3f)
            worstLn = std::max(worstLn, MVectorTest::UlpDistance(ln[i], static_cast<float>(std::log(double(positive[i])))));
    }
    EXPECT_LE(worstExp, 2);
    EXPECT_LE(worstLn, 2);
}

struct MExpCase
{
    const char* name;
    float x;
    float expDefault;   // also 8-lane single elements
    float expEightLane; // in a vector
};

TEST(MArrayExpTest, SpecialValuesInEveryPosition)
{
    MVectorTest::MxcsrScope mode(false, false);
    const auto variants = MVECTOR_TEST_VARIANTS(MArray_Exp_Float);
    const auto lnVariants = MVECTOR_TEST_VARIANTS(MArray_Ln_Float);
    const auto powVariants = MVECTOR_TEST_VARIANTS(MArray_Pow_Float);
    // Pointers to builds this machine can't run are only stored here; the check at the top of the
    // loop keeps them from being called.
    for (auto [exp, ln, pow, eightLane] :
         {std::tuple{variants.Default, lnVariants.Default, powVariants.Default, false},
          std::tuple{variants.AVX2, lnVariants.AVX2, powVariants.AVX2, true},
          std::tuple{variants.AVX512, lnVariants.AVX512, powVariants.AVX512, true}})
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        // In the 8-lane builds, 1 and 3 are single elements only, 4 is the short vector, 8 the
        // full one, 12 both, and 13 both plus a single element.
        for (int count : {1, 3, 4, 8, 12, 13})
        {
            // e^0 = 1, ln 1 = 0, 2^10 = 1024 exactly, in vectors and singly.
            EXPECT_EQ(Apply<float>(exp, std::vector<float>(count, 0.0f)), std::vector<float>(count, 1.0f));
            const std::vector<float> lnOfOne = Apply<float>(ln, std::vector<float>(count, 1.0f));
            // Compared by bits, because == would accept -0 as well.
            for (float value : lnOfOne)
                EXPECT_EQ(Bits(value), 0u);
            EXPECT_EQ(Apply<float>(pow, std::vector<float>(count, 2.0f), 10.0f), std::vector<float>(count, 1024.0f));
            EXPECT_EQ(Apply<float>(pow, std::vector<float>(count, 3.7e29f), 0.0f), std::vector<float>(count, 1.0f));
            // e^88 is still below the largest float, about 3.4e38, while e^89, about 4.5e38, is
            // beyond it. The tolerance of 1e33 is about a hundred float steps at this size.
            for (float value : Apply<float>(exp, std::vector<float>(count, 88.0f)))
                EXPECT_NEAR(value, 1.6516363e38f, 1e33f);
            for (float value : Apply<float>(exp, std::vector<float>(count, 89.0f)))
                EXPECT_EQ(value, INFINITY);
        }
        // -88: the C library's subnormal singly, +0 in an 8-lane vector.
        const std::vector<float> low = Apply<float>(exp, std::vector<float>(5, -88.0f));
        // Of five elements the first four form a vector and the last is single, so low[0] and
        // low[4] show the two paths.
        EXPECT_EQ(Bits(low[0]), Bits(eightLane ? 0.0f : expf(-88.0f)));
        EXPECT_NEAR(low[4], 6.0546e-39f, 1e-42f);
        // ln: 0, -1 and the subnormal 1e-40 in a vector, then singly.
        const std::vector<float> special = Apply<float>(ln, {0.0f, -1.0f, 1e-40f, -0.0f, 0.0f, -1.0f, 1e-40f});
        // Elements 0 to 3 are in a vector and 4 to 6 single, so one input can have two answers: ln
        // of 1e-40 is -inf in an 8-lane vector and about -92.1034 singly.
        EXPECT_EQ(special[0], -INFINITY);
        EXPECT_EQ(special[4], -INFINITY);
        EXPECT_TRUE(std::isnan(special[5]));
        EXPECT_NEAR(special[6], -92.1034f, 1e-3f);
        if (eightLane)
        {
            // A NaN is unequal to everything, itself included, so this lane is checked by its
            // bits.
            EXPECT_EQ(Bits(special[1]), 0x7FC00101u);
            EXPECT_EQ(special[2], -INFINITY);
            EXPECT_EQ(special[3], -INFINITY);
        }
        else
        {
            EXPECT_NEAR(special[2], -92.1034f, 1e-3f);
        }
    }
}

TEST(MArrayExpTest, DoubleSpecialValues)
{
    MVectorTest::MxcsrScope mode(false, false);
    const auto variants = MVECTOR_TEST_VARIANTS(MArray_Exp_Double);
    for (auto [exp, eightLane] : {std::pair{variants.Default, false}, std::pair{variants.AVX2, true},
                                   std::pair{variants.AVX512, true}})
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        for (int count : {1, 2, 3, 4, 7})
        {
            EXPECT_EQ(Apply<double>(exp, std::vector<double>(count, 0.0)), std::vector<double>(count, 1.0));
            // 709 is above the halving limit of 708, yet e^709 is finite, as the largest double is
            // about 1.8e308.
            for (double value : Apply<double>(exp, std::vector<double>(count, 709.0)))
                EXPECT_NEAR(value, 8.218407461554972e307, 1e295);
        }
        const std::vector<double> low = Apply<double>(exp, std::vector<double>(5, -708.5));
        // e^-708.5 is below the smallest normal double, about 2.2e-308. An 8-lane vector gives 0
        // for it, while the single fifth element keeps the subnormal.
        EXPECT_EQ(Bits(low[0]), Bits(eightLane ? 0.0 : std::exp(-708.5)));
        EXPECT_NEAR(low[4], 2.0061e-308, 1e-312);
    }
}

// A zero in the first chunk sends that chunk, and only that one, to powf.
TEST(MArrayExpTest, PowChunkWithZeroGoesToTheCLibrary)
{
    std::vector<float> x = MVectorTest::RandomFloats(300, 0.5f, 4.0f, 11);
    x[10] = 0.0f;
    const float exponent = 1.3f;
    const auto variants = MVECTOR_TEST_VARIANTS(MArray_Pow_Float);
    for (auto [pow, eightLane] : {std::pair{variants.Default, false}, std::pair{variants.AVX2, true}})
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        const std::vector<float> out = Apply<float>(pow, x, exponent);
        // Holds for the whole chunk, including the elements that would otherwise be computed in
        // vectors.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(Bits(out[i]), Bits(powf(x[i], exponent))) << i;
        // Index 256 begins a new chunk without a zero, so its vectors again compute the
        // exponential of exponent times logarithm in double.
        for (int i = 256; i < 296; ++i)
        {
            const float fast = eightLane ? static_cast<float>(Ref::ExpDouble(Ref::LnDouble(double(x[i])) * double(exponent)))
                                         : static_cast<float>(std::exp(double(exponent) * std::log(double(x[i]))));
            ASSERT_EQ(Bits(out[i]), Bits(fast)) << i;
        }
        for (int i = 296; i < 300; ++i)
            ASSERT_EQ(Bits(out[i]), Bits(powf(x[i], exponent))) << i;
    }
}

TEST(MArrayExpTest, InPlaceGivesTheValuesOfSeparateArrays)
{
    const std::vector<float> x = ExpInputs(300);
    const std::vector<float> positive = MVectorTest::RandomFloats(300, 1e-3f, 100.0f, 12);
    const std::vector<double> xd = MVectorTest::RandomDoubles(300, -700.0, 700.0, 13);
    const int level = MSystemInformationBase::GetInstructionSet();
    for (FloatKernel kernel : {MArray_Exp_Float_Default, MArray_Ln_Float_Default, MArray_Exp_Float_AVX2, MArray_Ln_Float_AVX2})
    {
        // Below level 8 the AVX2 kernels must not be called; until this check they are only
        // pointers to compare.
        if (level < 8 && (kernel == MArray_Exp_Float_AVX2 || kernel == MArray_Ln_Float_AVX2))
            continue;
        std::vector<float> inPlace = positive;
        kernel(inPlace.data(), inPlace.data(), 300);
        EXPECT_EQ(FirstBitDifference(inPlace, Apply<float>(kernel, positive)), -1);
    }
    for (DoubleKernel kernel : {MArray_Exp_Double_Default, MArray_Exp_Double_AVX2})
    {
        if (level < 8 && kernel == MArray_Exp_Double_AVX2)
            continue;
        std::vector<double> inPlace = xd;
        kernel(inPlace.data(), inPlace.data(), 300);
        EXPECT_EQ(FirstBitDifference(inPlace, Apply<double>(kernel, xd)), -1);
    }
    std::vector<float> inPlace = positive;
    // Called through the pointer, and therefore compared with a second call through it instead of
    // with a named build.
    MArray_Pow_FloatPtr(inPlace.data(), inPlace.data(), 300, 0.75f);
    std::vector<float> separate(300);
    MArray_Pow_FloatPtr(separate.data(), positive.data(), 300, 0.75f);
    EXPECT_EQ(FirstBitDifference(inPlace, separate), -1);
}

// Subnormal results follow the control word: with flush-to-zero the C library's e^-88 is 0;
// the vector lanes give 0 and ln of a subnormal -inf in both modes.
TEST(MArrayExpTest, SubnormalsUnderDenormalsAreZeroAndFlushToZero)
{
    // Five elements, so that index 0 lies in a vector.
    const std::vector<float> x(5, -88.0f);
    {
        MVectorTest::MxcsrScope mode(true, true);
        EXPECT_EQ(Apply<float>(MArray_Exp_Float_Default, x)[0], 0.0f);
        if (MVectorTest::CanRunEightLanes())
        {
            EXPECT_EQ(Apply<float>(MArray_Exp_Float_AVX2, x)[0], 0.0f);
            EXPECT_EQ(Apply<float>(MArray_Ln_Float_AVX2, std::vector<float>(4, 1e-40f))[0], -INFINITY);
        }
    }
    const std::vector<double> xd(3, -708.5);
    {
        MVectorTest::MxcsrScope mode(true, true);
        EXPECT_EQ(Apply<double>(MArray_Exp_Double_Default, xd)[0], 0.0);
    }
    {
        MVectorTest::MxcsrScope mode(false, false);
        // The same Default calls as above, now with subnormals kept, so the difference comes from
        // the mode alone.
        EXPECT_NEAR(Apply<double>(MArray_Exp_Double_Default, xd)[0], 2.0061e-308, 1e-312);
        EXPECT_NEAR(Apply<float>(MArray_Exp_Float_Default, x)[0], 6.0546e-39f, 1e-42f);
        EXPECT_NEAR(Apply<float>(MArray_Ln_Float_Default, {1e-40f})[0], -92.1034f, 1e-3f);
        if (MVectorTest::CanRunEightLanes())
        {
            // The vector gives 0 in this mode too, so its zero does not depend on flushing.
            EXPECT_EQ(Apply<float>(MArray_Exp_Float_AVX2, x)[0], 0.0f);
        }
    }
}
