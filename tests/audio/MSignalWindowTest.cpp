/*
 * Checks the coefficients, sums and rebuild rules of MSignalWindowT<float> against values worked
 * out in the tests. A table drives Initialize over the window types with lengths from 1 to 11,
 * comparing coefficients within a tolerance and both sums exactly. The Bessel series has its own
 * test, because the Kaiser 60 dB row takes its expected values from that same function. The last
 * two tests lead one window through several calls, so their order matters: what is expected
 * depends on the state the previous call left.
 */
#include "audio/MSignalWindow.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Type = MSignalWindowType;

// Copies the coefficients, so the snapshot survives a later rebuild of the window and can be
// compared as a whole.
std::vector<float> CoefficientsOf(const MSignalWindowT<float>& window)
{
    return std::vector<float>(window.Coefficients.begin(), window.Coefficients.end());
}

// One row of the coefficient table. The expected values depend on Attenuation only in the Kaiser
// rows.
struct WindowCase
{
    const char* Name;
    Type::Enum WindowType;
    int Count;
    bool Complementary;
    double Attenuation;
    std::vector<double> Expected;
};

TEST(MSignalWindow, CoefficientTable)
{
    // The ends of the 3-point Sinc are sin(x)/x at x = ±1, with no factor of π.
    const double s1 = std::sin(1.0);
    // The 11-point Gaussian is centred on index 5 and steps by 0.5, so its ends lie at ±2.5:
    // exp(−0.5 · 2.5²) = exp(−3.125).
    const double g = std::exp(-3.125);
    // Kaiser at 60 dB, N = 4: β = 5.65326, centred on 2 with half-width 2.
    const double beta = 0.1102 * 60 - 0.95874;
    const double i0 = MSignalWindowT<float>::GetBesselForKaiser(beta);
    const double k1 = MSignalWindowT<float>::GetBesselForKaiser(beta * std::sqrt(0.75)) / i0;
    // With two points, both samples of Hann, Blackman and Bartlett would fall on the zero ends,
    // hence the expected ones. Complementary replaces the first half by one minus the second:
    // plain Hann 4 is {0, 0.75, 0.75, 0}, so w[0] = 1 − 0.75 = 0.25 and w[1] = 1 − 0 = 1, and
    // samples half a window apart add up to 1.
    const WindowCase cases[] = {
        {"Hann 5", Type::Hann, 5, false, 170, {0, 0.5, 1, 0.5, 0}},
        {"Hann 2 stays ones", Type::Hann, 2, false, 170, {1, 1}},
        {"Blackman 2 stays ones", Type::Blackman, 2, false, 170, {1, 1}},
        {"Bartlett 2 stays ones", Type::Bartlett, 2, false, 170, {1, 1}},
        {"Bartlett 5", Type::Bartlett, 5, false, 170, {0, 0.5, 1, 0.5, 0}},
        {"Blackman 3", Type::Blackman, 3, false, 170, {0.42 - 0.5 + 0.08, 0.42 + 0.5 + 0.08, 0.42 - 0.5 + 0.08}},
        {"Hamming 3", Type::Hamming, 3, false, 170, {0.53836 - 0.46164, 1, 0.53836 - 0.46164}},
        {"Sine 3", Type::Sine, 3, false, 170, {0, 1, 0}},
        {"Sinc 3", Type::Sinc, 3, false, 170, {s1, 1, s1}},
        {"Rectangular 3", Type::Rectangular, 3, false, 170, {1, 1, 1}},
        {"Gaussian 11 edges", Type::Gaussian, 11, false, 170,
         {g, std::exp(-0.5 * 2 * 2), std::exp(-0.5 * 1.5 * 1.5), std::exp(-0.5), std::exp(-0.125), 1,
          std::exp(-0.125), std::exp(-0.5), std::exp(-0.5 * 1.5 * 1.5), std::exp(-0.5 * 2 * 2), g}},
        {"Kaiser below 20 dB is all ones", Type::Kaiser, 4, false, 10, {1, 1, 1, 1}},
        {"Kaiser 60 dB", Type::Kaiser, 4, false, 60, {1 / i0, k1, 1, k1}},
        {"complementary Hann 4", Type::Hann, 4, true, 170, {0.25, 1, 0.75, 0}},
        {"one point", Type::Gaussian, 1, false, 170, {1}},
        {"one point Sinc", Type::Sinc, 1, false, 170, {1}},
        {"one point complementary keeps", Type::Hamming, 1, true, 170, {1}},
    };
    for (const WindowCase& c : cases)
    {
        MSignalWindowT<float> window;
        // Has to be set before Initialize, which computes the Kaiser coefficients from it.
        window.Attenuation = c.Attenuation;
        window.Initialize(c.Count, c.WindowType, c.Complementary);
        const std::vector<float> w = CoefficientsOf(window);
        ASSERT_EQ(w.size(), c.Expected.size()) << c.Name;
        // Accumulated in double and narrowed once at the end. The sums are compared exactly below,
        // so a running float total in the class could fail by a rounding step.
        double sum = 0, squares = 0;
        for (std::size_t i = 0; i < w.size(); ++i)
        {
            EXPECT_NEAR(w[i], c.Expected[i], 1e-6) << c.Name << ", i = " << i;
            sum += w[i];
            squares += static_cast<double>(w[i]) * w[i];
        }
        EXPECT_EQ(window.Sum, static_cast<float>(sum)) << c.Name;
        EXPECT_EQ(window.SumOfSquares, static_cast<float>(squares)) << c.Name;
        EXPECT_EQ(window.Type, c.WindowType) << c.Name;
        EXPECT_EQ(window.Length, c.Count) << c.Name;
    }
}

TEST(MSignalWindow, HannFiveSums)
{
    MSignalWindowT<float> window;
    window.Initialize(5, Type::Hann, false);
    // 0 + 0.5 + 1 + 0.5 + 0 = 2, and the squares give 0.25 + 1 + 0.25 = 1.5.
    EXPECT_EQ(window.Sum, 2.0f);
    EXPECT_EQ(window.SumOfSquares, 1.5f);
}

TEST(MSignalWindow, KaiserBetaAndBesselSeries)
{
    // β = 0.1102 · (60 − 8.7); I0 by its series against the closed sum to 60 terms.
    EXPECT_NEAR(0.1102 * 60 - 0.95874, 5.65326, 1e-12);
    for (double x : {0.0, 0.5, 5.65326, 18.0})
    {
        double exact = 0, term = 1;
        // Term k is (x/2)^k / k!, built from the one before, and the series adds its square. The
        // first term stays 1, which also avoids dividing by k = 0.
        for (int k = 0; k < 60; ++k)
        {
            if (k > 0)
                term *= (x / 2) / k;
            exact += term * term;
        }
        // The tolerance is relative because the value runs from 1 at x = 0 to several million at x
        // = 18.
        EXPECT_NEAR(MSignalWindowT<float>::GetBesselForKaiser(x), exact, 2e-8 * exact) << x;
    }
    EXPECT_EQ(MSignalWindowT<float>::GetBesselForKaiser(0.0), 1.0);
}

TEST(MSignalWindow, ActualiseRebuildsOnlyOnTypeOrLength)
{
    MSignalWindowT<float> window;
    // Actualise compares type and length with those of the last build. A caller that changes only
    // the complementary flag has to call Initialize to see an effect.
    window.Actualise(4, Type::Hann, false);
    const std::vector<float> plain = CoefficientsOf(window);
    window.Actualise(4, Type::Hann, true); // complementary alone does not rebuild
    EXPECT_EQ(CoefficientsOf(window), plain);
    window.Actualise(4, Type::Sine, false);
    EXPECT_NE(CoefficientsOf(window), plain);
    window.Actualise(8, Type::Sine, false);
    EXPECT_EQ(window.Coefficients.Count, 8);
    window.Actualise(3, Type::Sine, false);
    EXPECT_EQ(window.Coefficients.Count, 3);
    EXPECT_EQ(window.Coefficients.Capacity, 4) << "a shrink keeps the next power of two";
}

TEST(MSignalWindow, EmptyAndUnknownTypes)
{
    MSignalWindowT<float> window;
    window.Initialize(0, Type::Hann, false);
    EXPECT_EQ(window.Coefficients.Count, 0);
    EXPECT_EQ(window.Sum, 0.0f);
    window.Initialize(0, static_cast<Type::Enum>(9), false); // nothing to fill, no complaint

    // Gives the window a valid type and length to fall back on. The bad calls below keep the
    // length of 4, so the type alone triggers the rebuild.
    window.Initialize(4, Type::Hann, false);
    const std::vector<float> before = CoefficientsOf(window);
    for (int bad : {9, -1})
    {
        try
        {
            window.Actualise(4, static_cast<Type::Enum>(bad), false);
            ADD_FAILURE() << bad << " accepted";
        }
        catch (MException& error)
        {
            EXPECT_EQ(error.GetMessage(), MStringT<60>("Unknown signal window type."));
            EXPECT_EQ(error.GetCode(), 0);
            EXPECT_TRUE(error.GetTitle().IsEmpty());
        }
        // Refused again on the next call: the rejected type was not taken over.
        EXPECT_THROW(window.Actualise(4, static_cast<Type::Enum>(bad), false), MException);
        // Had the type been stored before the throw, the second call would have found nothing
        // changed and returned silently, leaving Hann coefficients under a wrong type.
        EXPECT_EQ(window.Type, Type::Hann);
        EXPECT_EQ(CoefficientsOf(window), before);
    }
}
} // namespace
