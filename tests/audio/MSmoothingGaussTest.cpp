/*
 * Checks the Gaussian smoother's kernel and its circular filtering of one period of a signal.
 * Initialize turns width and flatness into a radius and a normalised kernel, and ProcessWrapped
 * applies that kernel with indices wrapping at the ends of the period. Results are compared with
 * closed formulas, with a plain modulo sum, and between the direct and the FFT path, which have to
 * agree.
 */
#include "audio/MSmoothingGauss.h"

#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Copies the taps, so they can be compared after a later Initialize. Index 0 is the tap at offset
// −Radius.
std::vector<float> KernelOf(const MSmoothingGauss<float>& smoother)
{
    return std::vector<float>(smoother.Kernel.begin(), smoother.Kernel.end());
}

TEST(MSmoothingGauss, KernelOfWidthTwo)
{
    MSmoothingGauss<float> smoother(2);
    EXPECT_EQ(smoother.Radius, 2);
    // The taps before normalising are exp(−k²) for k = −2 … 2 at this width: 1 + 2 · (0.3679 +
    // 0.0183) = 1.7724.
    const double sum = 1 + 2 * (std::exp(-1.0) + std::exp(-4.0));
    EXPECT_NEAR(smoother.KernelSum, sum, 1e-6);
    EXPECT_NEAR(sum, 1.7724, 1e-4);
    const std::vector<float> kernel = KernelOf(smoother);
    const double expected[] = {std::exp(-4.0), std::exp(-1.0), 1, std::exp(-1.0), std::exp(-4.0)};
    ASSERT_EQ(kernel.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(kernel[i], expected[i] / sum, 1e-7) << i;
    EXPECT_EQ(kernel[0], kernel[4]);
    EXPECT_EQ(kernel[1], kernel[3]);
}

TEST(MSmoothingGauss, FlatKernelAndUnchangedSettings)
{
    MSmoothingGauss<float> smoother(0);
    // The radius is the width rounded up, ⌈3.5⌉ = 4. Flatness 1 makes the 2 · 4 + 1 = 9 taps
    // equal, a plain moving average.
    smoother.Initialize(3.5, 1.0);
    EXPECT_EQ(smoother.Radius, 4);
    for (float tap : KernelOf(smoother))
        EXPECT_FLOAT_EQ(tap, 1.0f / 9);

    smoother.Initialize(6, 0);
    const std::vector<float> before = KernelOf(smoother);
    // Differences this small count as unchanged, so neither the kernel nor the stored width is
    // touched.
    smoother.Initialize(6 + 1e-11, 1e-11);
    EXPECT_EQ(KernelOf(smoother), before);
    EXPECT_EQ(smoother.Width, 6.0);

    // A width whose ceiling is not positive stores the values but keeps the kernel.
    smoother.Initialize(-0.5, 0);
    // From here the radius no longer matches the kernel, which still holds the 13 taps of width 6.
    // Code that reads the kernel must not derive its size from Radius.
    EXPECT_EQ(smoother.Radius, 0);
    EXPECT_EQ(smoother.Width, -0.5);
    EXPECT_EQ(KernelOf(smoother), before);
}

TEST(MSmoothingGauss, RadiusOneOrLessCopies)
{
    const std::vector<float> signal = SpectralTest::RandomSignal(64, 1);
    for (double width : {0.0, 0.5, 1.0})
    {
        MSmoothingGauss<float> smoother(0);
        smoother.Initialize(width, 0);
        // Prefilled with 9 so that an output left unwritten would show. The comparison is exact:
        // widths 0.5 and 1.0 both round up to radius 1, yet no filtering may take place.
        std::vector<float> out(64, 9.0f);
        smoother.ProcessWrapped(out.data(), signal.data(), 64, true);
        EXPECT_EQ(out, signal) << width;
    }
}

TEST(MSmoothingGauss, ImpulseSpreadsCircularly)
{
    MSmoothingGauss<float> smoother(3); // radius 3
    std::vector<float> signal(32, 0.0f);
    signal[0] = 1.0f;
    std::vector<float> out(32);
    smoother.ProcessWrapped(out.data(), signal.data(), 32, true);
    const std::vector<float> kernel = KernelOf(smoother);
    // Output i gathers input i − 3 … i + 3: the impulse reaches the first 4 and the last 3.
    for (int i = 0; i < 32; ++i)
    {
        // Maps the upper indices to negative offsets: i = 31 is offset −1 and reads kernel[4],
        // while i = 2 reads kernel[1].
        const int offset = i <= 3 ? i : i - 32;
        if (offset >= -3 && offset <= 3)
            EXPECT_FLOAT_EQ(out[i], kernel[3 - offset]) << i;
        else
            EXPECT_EQ(out[i], 0.0f) << i;
    }
}

TEST(MSmoothingGauss, ConstantStaysConstantOnBothPaths)
{
    for (bool allowFFT : {false, true})
    {
        MSmoothingGauss<float> smoother(40);
        std::vector<float> signal(1000, 0.25f);
        // The taps add up to 1 and the period wraps, so a constant has to survive at the edges
        // too. Sharing one buffer also requires that no input is overwritten before it has been
        // used.
        smoother.ProcessWrapped(signal.data(), signal.data(), 1000, allowFFT); // in place
        for (float value : signal)
            ASSERT_NEAR(value, 0.25f, 1e-6) << allowFFT;
    }
}

// The oscillator's case: one 8192-sample cycle, radius 31 … 256, working length 16384 from
// radius 32 on (where the FFT path starts to pay).
TEST(MSmoothingGauss, FFTPathEqualsDirectPath)
{
    const std::vector<float> signal = SpectralTest::RandomSignal(8192, 2);
    for (double width : {30.5, 31.0, 31.5, 41.0, 100.0, 256.0})
    {
        for (double flatness : {0.0, 0.3})
        {
            // A new smoother for each setting, so PreparedFftSize cannot be left over from a
            // larger radius.
            MSmoothingGauss<float> smoother(0);
            smoother.Initialize(width, flatness);
            std::vector<float> direct(8192), viaFFT(8192);
            smoother.ProcessWrapped(direct.data(), signal.data(), 8192, false);
            smoother.ProcessWrapped(viaFFT.data(), signal.data(), 8192, true);
            // Widths 30.5 and 31 give radius 31 and stay direct even when the FFT is allowed; 31.5
            // rounds up to 32 and switches. The period extended by the radius at both ends is 8256
            // samples at radius 32 and 8704 at 256, and both fit into 16384.
            if (smoother.Radius >= 32)
                EXPECT_EQ(smoother.PreparedFftSize, 16384) << width;
            else
                EXPECT_EQ(smoother.PreparedFftSize, 0) << width;
            double largest = 0;
            for (int i = 0; i < 8192; ++i)
                largest = std::fmax(largest, std::fabs(direct[i] - viaFFT[i]));
            EXPECT_LT(largest, 2e-6) << width << ", " << flatness;
        }
    }
}

TEST(MSmoothingGauss, RadiusBeyondThePeriodWrapsAgain)
{
    // A period of 5 samples under a radius of 12: still a circular moving average.
    MSmoothingGauss<float> smoother(0);
    smoother.Initialize(12, 1.0);
    const std::vector<float> signal = {1, 2, 3, 4, 5};
    std::vector<float> out(5);
    // Adding the period once is not enough here: index −12 + 5 = −7 is still outside.
    smoother.ProcessWrapped(out.data(), signal.data(), 5, false);
    for (int i = 0; i < 5; ++i)
    {
        double expected = 0;
        // The remainder is taken twice because % keeps the sign in C++: −12 % 5 = −2, then (−2 +
        // 5) % 5 = 3. The 25 taps meet each of the 5 samples five times, so the expected output is
        // 3 everywhere.
        for (int k = -12; k <= 12; ++k)
            expected += signal[((i + k) % 5 + 5) % 5];
        EXPECT_NEAR(out[i], expected / 25, 1e-5) << i;
    }
}
} // namespace
