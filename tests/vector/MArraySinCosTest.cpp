/*
 * Checks the functions that fill one array with sines and another with cosines. The default
 * variants must match the C library bit for bit. The 8-lane variants must match a scalar model
 * that decides for each chunk of 256 elements whether the vector approximation or the C library
 * applies, and their error is bounded separately. Further cases cover signed zeros, the exact
 * argument limit, a source array that is also a destination, and counts that must write nothing.
 * Tests of the 8-lane variants are skipped where the machine cannot run them.
 */
#include "vector/MArraySinCos.h"

#include "MVectorMathReference.h"
#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
namespace Ref = MVectorMathReference;
using MVectorTest::Bits;
using MVectorTest::FirstBitDifference;

// Sines and cosines of one source array; index i in both belongs to source element i.
template <class T>
struct MSinCosResult
{
    std::vector<T> Sine, Cosine;
};

// Runs a kernel over the whole source into fresh arrays. They are filled with -9, which no sine or
// cosine can be, so an element the kernel fails to write cannot pass for a result.
template <class T>
MSinCosResult<T> ApplySinCos(void (*kernel)(T*, T*, const T*, int), const std::vector<T>& source)
{
    MSinCosResult<T> result{std::vector<T>(source.size(), T(-9)), std::vector<T>(source.size(), T(-9))};
    kernel(result.Sine.data(), result.Cosine.data(), source.data(), static_cast<int>(source.size()));
    return result;
}

/** What the 8-lane variants give: per chunk of 256, vectors where allowed, else the C library. */
template <class T>
MSinCosResult<T> EightLaneModel(const std::vector<T>& source, int width, T limit)
{
    const int count = static_cast<int>(source.size());
    MSinCosResult<T> result{std::vector<T>(source.size()), std::vector<T>(source.size())};
    for (int start = 0; start < count; start += 256)
    {
        const int length = count - start < 256 ? count - start : 256;
        // A chunk shorter than one vector goes to the C library whole, whatever its values.
        bool vectors = length >= width;
        // One element beyond the limit sends its whole chunk to the C library. An argument equal
        // to the limit is still allowed, and so is a NaN, because its comparison is false.
        for (int i = 0; i < length; ++i)
            vectors &= !(std::fabs(source[start + i]) > limit);
        for (int i = 0; i < length; ++i)
        {
            const int k = start + i;
            // Only whole vectors use the approximation: with length 11 and width 4, elements 0 to
            // 7 do and 8 to 10 go to the C library.
            if (vectors && i < length / width * width)
            {
                // This must be if constexpr: in a plain if both branches would have to compile,
                // and a double element cannot bind to the float parameters.
                if constexpr (sizeof(T) == sizeof(float))
                    Ref::SinCosFloat(source[k], result.Sine[k], result.Cosine[k]);
                else
                    Ref::SinCosDouble(source[k], result.Sine[k], result.Cosine[k]);
            }
            else if constexpr (sizeof(T) == sizeof(float))
                sincosf(source[k], &result.Sine[k], &result.Cosine[k]);
            else
                sincos(source[k], &result.Sine[k], &result.Cosine[k]);
        }
    }
    return result;
}
} // namespace

TEST(MArraySinCosTest, FirstCallStoresTheVariantOfTheLevel)
{
    MARRAY_SINCOS_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MArraySinCosTest, DefaultVariantsAreTheCLibrary)
{
    // Both ranges reach past the limits of the 8-lane variants (8192 for float, 1e6 for double),
    // since the default variants use the C library for every argument.
    const std::vector<float> x = MVectorTest::RandomFloats(300, -20000.0f, 20000.0f, 21);
    const MSinCosResult<float> result = ApplySinCos(MArray_SinCos_Float_Default, x);
    const std::vector<double> xd = MVectorTest::RandomDoubles(300, -2e6, 2e6, 22);
    const MSinCosResult<double> resultDouble = ApplySinCos(MArray_SinCos_Double_Default, xd);
    for (int i = 0; i < 300; ++i)
    {
        float s, c;
        sincosf(x[i], &s, &c);
        ASSERT_EQ(Bits(result.Sine[i]), Bits(s)) << x[i];
        ASSERT_EQ(Bits(result.Cosine[i]), Bits(c)) << x[i];
        double sd, cd;
        sincos(xd[i], &sd, &cd);
        ASSERT_EQ(Bits(resultDouble.Sine[i]), Bits(sd)) << xd[i];
        ASSERT_EQ(Bits(resultDouble.Cosine[i]), Bits(cd)) << xd[i];
    }
}

TEST(MArraySinCosTest, EightLaneVariantsFollowTheApproximation)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    for (int count : MVectorTest::SweepCounts())
    {
        if (count <= 0)
            continue;
        std::vector<float> x = MVectorTest::RandomFloats(count, -8192.0f, 8192.0f, 23);
        std::vector<double> xd = MVectorTest::RandomDoubles(count, -1e6, 1e6, 24);
        // Index 600 lies in the chunk from 512 to 767, so the chunks before it must keep the
        // approximation. The double value is negative, which also checks that the limit applies to
        // the magnitude.
        if (count > 600)
        {
            x[600] = 8192.5f; // sends the third chunk to the C library
            xd[600] = -1000001.0;
        }
        for (auto [variant, name] : {std::pair{&MArray_SinCos_Float_AVX2, "AVX2"}, std::pair{&MArray_SinCos_Float_AVX512, "AVX512"}})
        {
            const MSinCosResult<float> result = ApplySinCos(variant, x);
            // AVX2 and AVX512 share one expectation: width 8 for float, and 4 for double below.
            // The width decides which elements at the end of a chunk go to the C library, so it is
            // part of the result.
            const MSinCosResult<float> expected = EightLaneModel(x, 8, 8192.0f);
            ASSERT_EQ(FirstBitDifference(result.Sine, expected.Sine), -1) << name << " sine, count " << count;
            ASSERT_EQ(FirstBitDifference(result.Cosine, expected.Cosine), -1) << name << " cosine, count " << count;
        }
        for (auto [variant, name] : {std::pair{&MArray_SinCos_Double_AVX2, "AVX2"}, std::pair{&MArray_SinCos_Double_AVX512, "AVX512"}})
        {
            const MSinCosResult<double> result = ApplySinCos(variant, xd);
            const MSinCosResult<double> expected = EightLaneModel(xd, 4, 1e6);
            ASSERT_EQ(FirstBitDifference(result.Sine, expected.Sine), -1) << name << " sine, count " << count;
            ASSERT_EQ(FirstBitDifference(result.Cosine, expected.Cosine), -1) << name << " cosine, count " << count;
        }
    }
}

TEST(MArraySinCosTest, EightLaneAccuracy)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    // 4096 is 16 full chunks with all arguments inside the limit, so no element falls back to the
    // C library and the error measured is that of the approximation. Only AVX2 is measured; the
    // bit comparison in the test above holds AVX512 to the same model.
    const std::vector<float> x = MVectorTest::RandomFloats(4096, -8192.0f, 8192.0f, 25);
    const MSinCosResult<float> result = ApplySinCos(MArray_SinCos_Float_AVX2, x);
    const std::vector<double> xd = MVectorTest::RandomDoubles(4096, -1e6, 1e6, 26);
    const MSinCosResult<double> resultDouble = ApplySinCos(MArray_SinCos_Double_AVX2, xd);
    double worst = 0, worstDouble = 0;
    for (int i = 0; i < 4096; ++i)
    {
        // Absolute error against the double-precision (long double) functions.
        worst = std::max(worst, std::fabs(result.Sine[i] - std::sin(double(x[i]))));
        worst = std::max(worst, std::fabs(result.Cosine[i] - std::cos(double(x[i]))));
        worstDouble = std::max(worstDouble, double(std::fabs(resultDouble.Sine[i] - std::sin((long double)xd[i]))));
        worstDouble = std::max(worstDouble, double(std::fabs(resultDouble.Cosine[i] - std::cos((long double)xd[i]))));
    }
    // The bounds are absolute, because near a zero of sine or cosine a tiny absolute error can be
    // a large relative one. Neighbouring floats just below 1 are about 6e-8 apart, and doubles
    // about 1.1e-16.
    EXPECT_LT(worst, 2e-7);
    EXPECT_LT(worstDouble, 1e-15);
}

TEST(MArraySinCosTest, WorkedValues)
{
    const auto floats = MVECTOR_TEST_VARIANTS(MArray_SinCos_Float);
    const auto doubles = MVECTOR_TEST_VARIANTS(MArray_SinCos_Double);
    const bool eightLanes = MVectorTest::CanRunEightLanes();
    for (auto [kernel, kernelDouble, isEightLane] :
         {std::tuple{floats.Default, doubles.Default, false}, std::tuple{floats.AVX2, doubles.AVX2, true},
          std::tuple{floats.AVX512, doubles.AVX512, true}})
    {
        if (isEightLane && !eightLanes)
            continue;
        // For the 8-lane variants, 1 takes the single path, 8 fills whole vectors, and 11 mixes
        // both, with three elements left over.
        for (int count : {1, 8, 11})
        {
            // ±0: sine keeps the sign, cosine exactly 1, in vectors and singly.
            std::vector<float> zeros(count, 0.0f);
            for (int i = 1; i < count; i += 2)
                zeros[i] = -0.0f;
            const MSinCosResult<float> z = ApplySinCos(kernel, zeros);
            std::vector<double> zerosDouble(count, 0.0);
            for (int i = 1; i < count; i += 2)
                zerosDouble[i] = -0.0;
            const MSinCosResult<double> zd = ApplySinCos(kernelDouble, zerosDouble);
            for (int i = 0; i < count; ++i)
            {
                // The comparison is by bits because -0.0 == 0.0 would hide a lost sign.
                EXPECT_EQ(Bits(z.Sine[i]), Bits(zeros[i])) << i;
                EXPECT_EQ(z.Cosine[i], 1.0f);
                EXPECT_EQ(Bits(zd.Sine[i]), Bits(zerosDouble[i])) << i;
                EXPECT_EQ(zd.Cosine[i], 1.0);
            }
        }
        // The float nearest π/2 lies just above it.
        const MSinCosResult<float> halfPi = ApplySinCos(kernel, std::vector<float>(8, 1.5707964f));
        // The argument exceeds π/2 by about 4.37e-8, so its cosine is about minus that excess, and
        // its sine rounds to 1. Reducing the argument with π/2 rounded to float would give a
        // cosine of zero, far outside the 1e-13 tolerance.
        EXPECT_EQ(halfPi.Sine[0], 1.0f);
        EXPECT_NEAR(halfPi.Cosine[0], -4.371139e-8f, 1e-13f);
    }
}

TEST(MArraySinCosTest, ChunkWithLargeArgumentGoesToTheCLibrary)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    std::vector<float> x = MVectorTest::RandomFloats(300, -3.0f, 3.0f, 27);
    // 10000 is over the limit of 8192, so elements 0 to 255 all go to the C library although the
    // others are small.
    x[0] = 10000.0f;
    const MSinCosResult<float> result = ApplySinCos(MArray_SinCos_Float_AVX2, x);
    for (int i = 0; i < 300; ++i)
    {
        float s, c;
        // The second chunk has 44 elements: five vectors of 8 cover 256 to 295, and the last four
        // are computed singly.
        if (i >= 256 && i < 296)
            Ref::SinCosFloat(x[i], s, c);
        else
            sincosf(x[i], &s, &c);
        ASSERT_EQ(Bits(result.Sine[i]), Bits(s)) << i;
        ASSERT_EQ(Bits(result.Cosine[i]), Bits(c)) << i;
    }

    // 1e6 itself still takes the approximation; the next double above it does not.
    for (double large : {1e6, 1000000.0000000001})
    {
        // Eight doubles make one chunk of two whole vectors. The checks look at element 0 rather
        // than the large element 3, which shows that the choice is made for the whole chunk.
        std::vector<double> xd = MVectorTest::RandomDoubles(8, -1.0, 1.0, 28);
        xd[3] = large;
        const MSinCosResult<double> resultDouble = ApplySinCos(MArray_SinCos_Double_AVX2, xd);
        double s, c;
        if (large == 1e6)
            Ref::SinCosDouble(xd[0], s, c);
        else
            sincos(xd[0], &s, &c);
        EXPECT_EQ(Bits(resultDouble.Sine[0]), Bits(s)) << large;
        EXPECT_EQ(Bits(resultDouble.Cosine[0]), Bits(c)) << large;
    }
}

// The drawer passes its array of angles as one of the destinations.
TEST(MArraySinCosTest, SourceMayBeEitherDestination)
{
    const std::vector<double> angles = MVectorTest::RandomDoubles(300, -7.0, 7.0, 29);
    const std::vector<float> anglesFloat = MVectorTest::RandomFloats(300, -7.0f, 7.0f, 30);
    for (auto kernel : {MArray_SinCos_Double_Default, MArray_SinCos_Double_AVX2, MArray_SinCos_Double_AVX512})
    {
        if (kernel != MArray_SinCos_Double_Default && !MVectorTest::CanRunEightLanes())
            continue;
        const MSinCosResult<double> separate = ApplySinCos(kernel, angles);
        // The angles are overwritten by their own sines. A kernel that stored a sine before it had
        // finished with that angle would compute the cosine from the wrong value. The second call
        // does the same with the cosines.
        std::vector<double> sine = angles, cosine(300);
        kernel(sine.data(), cosine.data(), sine.data(), 300);
        EXPECT_EQ(FirstBitDifference(sine, separate.Sine), -1);
        EXPECT_EQ(FirstBitDifference(cosine, separate.Cosine), -1);
        // 300 elements cover a full chunk, whole vectors of a shorter one and, at the float width
        // of 8, a remainder of four.
        std::vector<double> sine2(300), cosine2 = angles;
        kernel(sine2.data(), cosine2.data(), cosine2.data(), 300);
        EXPECT_EQ(FirstBitDifference(sine2, separate.Sine), -1);
        EXPECT_EQ(FirstBitDifference(cosine2, separate.Cosine), -1);
    }
    // The float version is called through MArray_SinCos_FloatPtr instead of by variant, and both
    // calls use the same pointer, so the results must agree by bits whichever variant runs.
    std::vector<float> separateSine(300), separateCosine(300);
    MArray_SinCos_FloatPtr(separateSine.data(), separateCosine.data(), anglesFloat.data(), 300);
    std::vector<float> cosine = anglesFloat, sine(300);
    MArray_SinCos_FloatPtr(sine.data(), cosine.data(), cosine.data(), 300);
    EXPECT_EQ(FirstBitDifference(sine, separateSine), -1);
    EXPECT_EQ(FirstBitDifference(cosine, separateCosine), -1);
}

TEST(MArraySinCosTest, CountOfZeroWritesNothing)
{
    // 5 cannot be a sine or cosine, so any write would change the arrays. A negative count must
    // behave like 0.
    std::vector<float> sine(4, 5.0f), cosine(4, 5.0f);
    const std::vector<float> x(4, 1.0f);
    MArray_SinCos_FloatPtr(sine.data(), cosine.data(), x.data(), 0);
    MArray_SinCos_FloatPtr(sine.data(), cosine.data(), x.data(), -2);
    EXPECT_EQ(sine, std::vector<float>(4, 5.0f));
    EXPECT_EQ(cosine, std::vector<float>(4, 5.0f));
}
