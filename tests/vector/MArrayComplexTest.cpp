/*
 * Compares complex-array kernels, whose bins are stored as real and imaginary pairs, and a stereo
 * widening mix with scalar formulas. Most tests gather the Default, AVX2 and AVX-512 builds of a
 * kernel and run Default alone, or all three where the machine can run eight lanes. Products must
 * match bit for bit, magnitudes and phases at least within a few ulp, and the mix within a
 * tolerance scaled to its input. Many outputs carry one spare element of known value, so that a
 * write past the end shows.
 */
#include "vector/MArrayComplex.h"

#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace MVectorTest;

namespace
{
// Index 0 is Default, 1 is AVX2 and any other value is AVX-512, so callers have to keep v below
// VariantCount().
template <class Variants>
auto Pick(const Variants& variants, int v)
{
    return v == 0 ? variants.Default : v == 1 ? variants.AVX2 : variants.AVX512;
}

// Without eight lanes the loops stop after index 0, so they do not call AVX2 or AVX-512 code that
// the machine can't execute.
int VariantCount() { return CanRunEightLanes() ? 3 : 1; }

// The rounding each build prescribes for one bin of a × b and of a × conj(b).
std::complex<float> Product(bool fused, float ar, float ai, float br, float bi)
{
    // Fused, ai * bi is rounded first and br * ar enters the subtraction unrounded, so the real
    // part is rounded twice instead of three times. Which product gets its own rounding decides
    // the last bit, so the operands can't be swapped freely.
    if (fused)
        return {std::fma(br, ar, -(ai * bi)), std::fma(bi, ar, br * ai)};
    return {ar * br - ai * bi, ar * bi + ai * br};
}
std::complex<float> ConjugateProduct(bool fused, float ar, float ai, float br, float bi)
{
    // Here ar * br and bi * ar are the products rounded on their own.
    if (fused)
        return {std::fma(bi, ai, ar * br), std::fma(br, ai, -(bi * ar))};
    return {ar * br + ai * bi, ai * br - ar * bi};
}

// Where the product goes: to a third array or over one of the inputs. Overwriting works only if
// both parts of a bin are read before either is stored.
enum class Aliasing
{
    Apart,
    DestinationIsFirst,
    DestinationIsSecond
};
} // namespace

TEST(MArrayComplexTest, ProductsRoundAsEachBuildPrescribes)
{
    auto product = MVECTOR_TEST_VARIANTS(MArray_MultiplyArraysComplex_Float);
    auto conjugate = MVECTOR_TEST_VARIANTS(MArray_MultiplyArraysComplexConjugate_Float);
    for (bool conj : {false, true})
        for (Aliasing aliasing : {Aliasing::Apart, Aliasing::DestinationIsFirst, Aliasing::DestinationIsSecond})
            for (int count : SweepCounts())
            {
                // The kernel gets count even when it is negative, while array sizes and the
                // reference loop use n, which is then 0.
                const int n = count < 0 ? 0 : count;
                const std::vector<float> a = RandomFloats(2 * n + 1, -10, 10, 5);
                const std::vector<float> b = RandomFloats(2 * n + 1, -10, 10, 6);
                std::vector<float> results[3];
                for (int v = 0; v < VariantCount(); ++v)
                {
                    // Fresh copies for each variant, because the aliased calls overwrite an input
                    // that the next variant still needs.
                    std::vector<float> first = a, second = b, out(2 * n + 1, 42.0f);
                    float* destination = aliasing == Aliasing::Apart ? out.data()
                                         : aliasing == Aliasing::DestinationIsFirst ? first.data()
                                                                                     : second.data();
                    (conj ? Pick(conjugate, v) : Pick(product, v))(destination, first.data(), second.data(), count);
                    results[v] = aliasing == Aliasing::Apart ? out : aliasing == Aliasing::DestinationIsFirst ? first : second;
                }
                for (int v = 0; v < VariantCount(); ++v)
                {
                    // Starts from what the destination held before the call. The float at index 2
                    // * n therefore has to survive, and with a count of zero or less the whole
                    // array does.
                    std::vector<float> expected = aliasing == Aliasing::Apart ? std::vector<float>(2 * n + 1, 42.0f)
                                                  : aliasing == Aliasing::DestinationIsFirst ? a
                                                                                              : b;
                    for (int k = 0; k < n; ++k)
                    {
                        const auto c = (conj ? ConjugateProduct : Product)(v > 0, a[2 * k], a[2 * k + 1], b[2 * k], b[2 * k + 1]);
                        expected[2 * k] = c.real();
                        expected[2 * k + 1] = c.imag();
                    }
                    EXPECT_EQ(FirstBitDifference(results[v], expected), -1)
                        << (conj ? "conjugate" : "product") << ", count " << count << ", variant " << v
                        << ", aliasing " << int(aliasing);
                }
            }

    // By hand, (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i, and with the conjugate (1 + 2i)(3
    // - 4i) = (3 + 8) + (6 - 4)i = 11 + 2i.
    const float a[] = {1, 2}, b[] = {3, 4};
    float c[2];
    MArray_MultiplyArraysComplex_FloatPtr(c, a, b, 1);
    EXPECT_EQ(c[0], -5.0f);
    EXPECT_EQ(c[1], 10.0f);
    MArray_MultiplyArraysComplexConjugate_FloatPtr(c, a, b, 1);
    EXPECT_EQ(c[0], 11.0f);
    EXPECT_EQ(c[1], 2.0f);
}

TEST(MArrayComplexTest, Magnitudes)
{
    auto magnitudes = MVECTOR_TEST_VARIANTS(MArray_ComputeMagnitudes_Float);
    for (int count : SweepCounts())
    {
        const int n = count < 0 ? 0 : count;
        const std::vector<float> spectrum = RandomFloats(2 * n, -100, 100, 7);
        std::vector<float> apart[3];
        for (int v = 0; v < VariantCount(); ++v)
        {
            std::vector<float> out(n + 1, 42.0f);
            Pick(magnitudes, v)(out.data(), spectrum.data(), count);
            std::vector<float> inPlace = spectrum;
            // Works in place because magnitude k goes to index k while bin k is read from 2k and
            // 2k + 1, so a bin-by-bin pass does not overwrite input it still needs.
            Pick(magnitudes, v)(inPlace.data(), inPlace.data(), count);
            for (int k = 0; k < n; ++k)
            {
                const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
                const float exact = std::sqrt(re * re + im * im);
                // Written over the spectrum, every bin is taken singly: correctly rounded.
                EXPECT_EQ(inPlace[k], exact) << k;
                // Below about 1.1e-19 the sum of squares is under the smallest normal float, about
                // 1.18e-38. The result may then be 0 or the exact root, but nothing in between.
                if (exact < 1.1e-19f)
                    EXPECT_TRUE(out[k] == 0.0f || out[k] == exact) << k;
                else
                    EXPECT_LE(UlpDistance(out[k], exact), 4) << "count " << count << ", bin " << k;
            }
            EXPECT_EQ(out[n], 42.0f);
            apart[v] = out;
        }
        // The approximation may be a few ulp off, but both 8-lane builds have to be off by the
        // same amount.
        if (VariantCount() == 3)
        {
            EXPECT_EQ(FirstBitDifference(apart[1], apart[2]), -1) << count;
        }
    }
    const std::vector<float> bins = {3, 4, 0, 0};
    float m[2];
    MArray_ComputeMagnitudes_FloatPtr(m, bins.data(), 2);
    EXPECT_EQ(m[0], 5.0f);
    EXPECT_EQ(m[1], 0.0f);
}

TEST(MArrayComplexTest, Phases)
{
    auto phases = MVECTOR_TEST_VARIANTS(MArray_ComputePhases_Float);
    for (int count : SweepCounts())
    {
        const int n = count < 0 ? 0 : count;
        const std::vector<float> spectrum = RandomFloats(2 * n, -100, 100, 8);
        std::vector<float> results[3];
        for (int v = 0; v < VariantCount(); ++v)
        {
            std::vector<float> out(n + 1, 42.0f);
            Pick(phases, v)(out.data(), spectrum.data(), count);
            std::vector<float> inPlace = spectrum;
            Pick(phases, v)(inPlace.data(), inPlace.data(), count);
            for (int k = 0; k < n; ++k)
            {
                const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
                const float expected = std::atan2(im, re);
                EXPECT_EQ(Bits(inPlace[k]), Bits(out[k])) << k;
                // Default has to equal atan2f bit for bit. The 8-lane builds may be 8 ulp off,
                // except that a zero bin has to give a zero with the sign of im; atan2f would give
                // π or -π there when re is -0.
                if (v == 0)
                    EXPECT_EQ(Bits(out[k]), Bits(expected)) << k;
                else if (re == 0.0f && im == 0.0f)
                    EXPECT_EQ(Bits(out[k]), Bits(std::copysign(0.0f, im))) << k;
                else
                    EXPECT_LE(UlpDistance(out[k], expected), 8) << "count " << count << ", bin " << k
                                                                << ": " << re << ", " << im;
            }
            EXPECT_EQ(out[n], 42.0f);
            results[v] = out;
        }
        if (VariantCount() == 3)
        {
            EXPECT_EQ(FirstBitDifference(results[1], results[2]), -1) << count;
        }
    }
}

TEST(MArrayComplexTest, PhaseWorkedCases)
{
    struct Case
    {
        float Re, Im, Phase;
    };
    // The sign of a zero imaginary part picks the side of the cut along the negative real axis:
    // (-1, +0) gives π and (-1, -0) gives -π.
    const Case cases[] = {
        {1, 0, 0.0f},          {0, 1, 1.5707964f},     {-1, 0.0f, 3.1415927f},
        {-1, -0.0f, -3.1415927f}, {0, -1, -1.5707964f}, {1, 1, 0.7853982f},
    };
    auto phases = MVECTOR_TEST_VARIANTS(MArray_ComputePhases_Float);
    for (int v = 0; v < VariantCount(); ++v)
        for (const Case& c : cases)
        {
            // Eight equal bins: the 8-lane builds take them as one vector group.
            std::vector<float> spectrum;
            for (int k = 0; k < 8; ++k)
                spectrum.insert(spectrum.end(), {c.Re, c.Im});
            std::vector<float> out(8);
            Pick(phases, v)(out.data(), spectrum.data(), 8);
            for (float phase : out)
                EXPECT_LE(UlpDistance(phase, c.Phase), 1) << c.Re << ", " << c.Im << ", variant " << v;
        }
}

// A bin (−0, +0) gives π from atan2f and +0 from the vector approximation, which shows which
// bins the 8-lane builds leave to the C library.
TEST(MArrayComplexTest, EightLaneBuildsLeaveAtMostThreeBinsToTheLibrary)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    for (auto phases : {MArray_ComputePhases_Float_AVX2, MArray_ComputePhases_Float_AVX512})
    {
        // 300 leaves 4 bins after the groups of eight, and these still go through a vector, so the
        // last bin gives 0. 259 leaves 3, which are taken singly, so the last bin gives π.
        for (int count : {300, 259})
        {
            std::vector<float> spectrum(2 * count, 1.0f);
            spectrum[2 * (count - 1)] = -0.0f;
            spectrum[2 * (count - 1) + 1] = 0.0f;
            std::vector<float> out(count);
            phases(out.data(), spectrum.data(), count);
            EXPECT_EQ(out[count - 1], count == 300 ? 0.0f : 3.1415927f) << count;
        }
    }
}

namespace
{
struct StereoCase
{
    float Gain, Pan, Width;
};

// The mix in double, with the exact 0.5 / √g.
void StereoReference(const StereoCase& c, double l, double r, double& left, double& right)
{
    // Width 1 gives s = 0.5, a = 1, b = 0 and leaves the inputs as they are; width -1 gives a = 0,
    // b = 1 and swaps them; width 0 gives a = b ≈ 0.7071, the same sum on both sides.
    const double w = c.Width;
    const double s = 0.5 / std::sqrt(0.5 * w * w + 0.5);
    const double a = (1 + w) * s, b = (1 - w) * s;
    const double wl = a * l + b * r, wr = b * l + a * r;
    const double p = c.Pan, g = c.Gain;
    // A positive pan moves the share p of the left signal to the right, a negative one moves -p of
    // the right signal to the left. With p = -0.5 and g = 1, left is wl + 0.5 * wr and right is
    // 0.5 * wr. At zero, -0.0 included, both branches agree.
    if (p >= 0)
    {
        left = (1 - p) * g * wl;
        right = p * g * wl + g * wr;
    }
    else
    {
        left = g * wl - p * g * wr;
        right = (1 + p) * g * wr;
    }
}
} // namespace

TEST(MArrayComplexTest, PanoramaWidening)
{
    auto widen = MVECTOR_TEST_VARIANTS(MArray_PanoramaWidening_Float);
    const StereoCase cases[] = {{1, 0, 1}, {1, 0, -1}, {1, 0, 0}, {0.5f, 1, 0.3f}, {2, -0.5f, 0.7f},
                                {1, -0.0f, 1}, {0.8f, 0.25f, -0.4f}};
    for (const StereoCase& c : cases)
        for (int count : {0, 1, 7, 33, 100, 1025})
            for (bool withGains : {false, true})
                for (int v = 0; v < VariantCount(); ++v)
                {
                    const std::vector<float> l = RandomFloats(count, -1, 1, 9);
                    const std::vector<float> r = RandomFloats(count, -1, 1, 10);
                    const std::vector<float> gains = RandomFloats(count, 0, 2, 11);
                    const float* g = withGains ? gains.data() : nullptr;
                    std::vector<float> left(count + 1, 42.0f), right(count + 1, 42.0f);
                    // The argument before the gains is 0 to overwrite the output and 1 to add to
                    // it. The 42 must vanish here, while the two adding calls below start from
                    // zero and must give twice the mix.
                    Pick(widen, v)(left.data(), right.data(), l.data(), r.data(), count, c.Gain, c.Pan, c.Width, 0, g);
                    std::vector<float> accumulatedLeft(count + 1, 0.0f), accumulatedRight(count + 1, 0.0f);
                    for (int twice = 0; twice < 2; ++twice)
                        Pick(widen, v)(accumulatedLeft.data(), accumulatedRight.data(), l.data(), r.data(),
                                       count, c.Gain, c.Pan, c.Width, 1, g);
                    for (int k = 0; k < count; ++k)
                    {
                        // The mix is linear, so gains per sample can be applied to the reference's
                        // input; a null pointer counts as a gain of 1.
                        const double scale = withGains ? gains[k] : 1.0;
                        double el, er;
                        StereoReference(c, l[k] * scale, r[k] * scale, el, er);
                        // Grows with gain and input, with 1e-7 as a floor near silence. For gain
                        // 1, scale 1 and |l| = |r| = 0.5 it is 4e-6 * 2 + 1e-7 = 8.1e-6.
                        const double tolerance = 4e-6 * c.Gain * (std::fabs(l[k]) + std::fabs(r[k])) * scale * 2 + 1e-7;
                        EXPECT_NEAR(left[k], el, tolerance) << "variant " << v << ", sample " << k;
                        EXPECT_NEAR(right[k], er, tolerance) << "variant " << v << ", sample " << k;
                        EXPECT_NEAR(accumulatedLeft[k], 2 * el, 2 * tolerance);
                        EXPECT_NEAR(accumulatedRight[k], 2 * er, 2 * tolerance);
                    }
                    EXPECT_EQ(left[count], 42.0f);
                    EXPECT_EQ(accumulatedRight[count], 0.0f);
                }

    // Mono source (both inputs one array) at width 0: each output is the input times √2.
    const std::vector<float> mono = {0.5f, -0.25f, 1.0f};
    std::vector<float> left(3), right(3);
    MArray_PanoramaWidening_FloatPtr(left.data(), right.data(), mono.data(), mono.data(), 3, 1, 0, 0, 0, nullptr);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(left[k], mono[k] * 1.41421356, 1e-5);
        EXPECT_NEAR(right[k], mono[k] * 1.41421356, 1e-5);
    }
}
