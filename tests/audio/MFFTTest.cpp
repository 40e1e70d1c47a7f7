/*
 * Checks the real FFT against known spectra, a long-double direct transform and a double-precision
 * recursive FFT, and checks its scaling, scratch handling, size limits and kernel builds. The
 * transforms work in place on packed data: slot 0 holds the DC value, slot 1 the real Nyquist
 * value, and slots 2k and 2k + 1 the real and imaginary parts of bin k. An object needs SetSize
 * before it transforms. The comparison of builds changes the process-wide kernel dispatch and has
 * to put it back for the tests that follow.
 */
#include "audio/MFFT.h"

#include "kernel/MException.h"

#include "audio/MFFTKernels.h"

#include "../vector/MVectorTestSupport.h"
#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using SpectralTest::DirectPackedDft;
using SpectralTest::RandomSignal;

TEST(MFFT, ImpulseOfEightGivesFlatSpectrum)
{
    MFFT<float> fft;
    fft.SetSize(8);
    std::vector<float> data = {1, 0, 0, 0, 0, 0, 0, 0};
    fft.ForwardReal(data.data());
    // All five bins of an impulse are 1 + 0i. Packed, that is X[0] = 1 and X[4] = 1, followed by
    // the pairs (1, 0) for bins 1 to 3.
    EXPECT_EQ(data, (std::vector<float>{1, 1, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(fft.GetSize(), 8);
    EXPECT_EQ(fft.GetLog2Size(), 3);
    EXPECT_EQ(fft.GetInvSize(), 0.125f);
}

TEST(MFFT, ShiftedImpulseAndNyquistRow)
{
    // x = δ[n − 1]: X[k] = e^(−2πik/8); x = (−1)^n: only the Nyquist value, N.
    MFFT<float> fft;
    fft.SetSize(8);
    std::vector<float> data = {0, 1, 0, 0, 0, 0, 0, 0};
    fft.ForwardReal(data.data());
    EXPECT_FLOAT_EQ(data[0], 1.0f);
    // The Nyquist bin k = 4 is e^(−πi) = −1. It has no imaginary part, which is why it fits into
    // the single slot 1.
    EXPECT_FLOAT_EQ(data[1], -1.0f);
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_NEAR(data[2 * k], std::cos(-2 * M_PI * k / 8), 1e-7) << k;
        EXPECT_NEAR(data[2 * k + 1], std::sin(-2 * M_PI * k / 8), 1e-7) << k;
    }
    data = {1, -1, 1, -1, 1, -1, 1, -1};
    fft.ForwardReal(data.data());
    EXPECT_EQ(data, (std::vector<float>{0, 8, 0, 0, 0, 0, 0, 0}));
}

// The error norm: the Euclidean norm of the difference over the whole packed spectrum, divided
// by the Euclidean norm of the exact spectrum (a long-double direct transform).
TEST(MFFT, ForwardAgreesWithDirectTransform)
{
    // Size 2 is the smallest accepted length; its packed spectrum is just the DC and Nyquist
    // values.
    for (int size : {2, 4, 8, 32, 64, 128, 256, 1024, 4096})
    {
        const std::vector<float> signal = RandomSignal(size, static_cast<unsigned>(size));
        std::vector<float> data = signal;
        MFFT<float> fft;
        fft.SetSize(size);
        fft.ForwardReal(data.data());
        const std::vector<long double> exact = DirectPackedDft(signal);
        long double difference = 0, norm = 0;
        for (int i = 0; i < size; ++i)
        {
            difference += (data[i] - exact[i]) * (data[i] - exact[i]);
            norm += exact[i] * exact[i];
        }
        EXPECT_LT(std::sqrt(difference / norm), 1e-6L) << "N = " << size;
    }
}

TEST(MFFT, InverseReturnsTheInputAndScalesAsSet)
{
    for (int size : {2, 8, 512, 8192})
    {
        const std::vector<float> signal = RandomSignal(size, 7);
        MFFT<float> fft;
        fft.SetSize(size);

        std::vector<float> data = signal;
        fft.ForwardReal(data.data());
        fft.InverseReal(data.data());
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(data[i], signal[i], 2e-6) << "N = " << size << ", i = " << i;

        // The data still holds the signal from the round trip above, so it is transformed again
        // without a refill. Without normalization the inverse returns N times the input, and the
        // tolerance grows by the same factor.
        fft.NormalizeInverse = false;
        fft.ForwardReal(data.data());
        fft.InverseReal(data.data());
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(data[i], size * signal[i], 2e-6 * size) << "N = " << size << ", i = " << i;

        fft.NormalizeInverse = true;
        // InverseScale multiplies the normalized result, sign included. The signal is copied
        // afresh because the unnormalized pass left the data N times too large.
        fft.InverseScale = -0.5f;
        data = signal;
        fft.ForwardReal(data.data());
        fft.InverseReal(data.data());
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(data[i], -0.5f * signal[i], 2e-6) << "N = " << size << ", i = " << i;
    }
}

TEST(MFFT, CallerScratchGivesTheSameBitsAsTheOwnScratch)
{
    MFFT<float> fft;
    fft.SetSize(1024);
    const std::vector<float> signal = RandomSignal(1024, 3);
    std::vector<float> own = signal, shared = signal;
    // One call uses the scratch inside the object and the other this one; the results are compared
    // exactly, because the place of the working memory must not change the arithmetic. The inverse
    // then reuses the same scratch.
    MFFTScratch scratch;
    fft.ForwardReal(own.data());
    fft.ForwardReal(shared.data(), scratch);
    EXPECT_EQ(own, shared);
    fft.InverseReal(own.data());
    fft.InverseReal(shared.data(), scratch);
    EXPECT_EQ(own, shared);

    // A scratch grown for a small transform grows again for a larger one.
    MFFT<float> small;
    small.SetSize(16);
    std::vector<float> little(16, 1.0f);
    MFFTScratch growing;
    small.ForwardReal(little.data(), growing);
    std::vector<float> large = signal;
    fft.ForwardReal(large.data(), growing);
    shared = signal;
    fft.ForwardReal(shared.data());
    EXPECT_EQ(large, shared);
}

/** The plain recursive radix-2 transform in double precision, as a reference for long inputs. */
void ReferenceFft(std::vector<std::complex<double>>& values)
{
    // Works in place and needs a power of two: at an odd length above 1, size / 2 rounds down and
    // the last value would be dropped.
    const std::size_t size = values.size();
    // One value is its own transform, which ends the recursion.
    if (size < 2)
        return;
    std::vector<std::complex<double>> even(size / 2), odd(size / 2);
    for (std::size_t i = 0; i < size / 2; ++i)
    {
        even[i] = values[2 * i];
        odd[i] = values[2 * i + 1];
    }
    ReferenceFft(even);
    ReferenceFft(odd);
    for (std::size_t k = 0; k < size / 2; ++k)
    {
        // The half transforms E and O repeat after size / 2 bins while the factor changes its sign
        // there, so a single product gives X[k] = E + wO and X[k + size / 2] = E − wO. For size 2,
        // w is 1 and the results are the sum and the difference.
        const std::complex<double> twiddled = std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) / size) * odd[k];
        values[k] = even[k] + twiddled;
        values[k + size / 2] = even[k] - twiddled;
    }
}

/** The forward and inverse results of one signal, for comparing the kernel builds. */
struct MRoundTrip
{
    std::vector<float> Spectrum, Signal;
};

MRoundTrip ForwardThenInverse(int size, unsigned seed)
{
    MFFT<float> fft;
    fft.SetSize(size);
    MRoundTrip result;
    result.Spectrum = RandomSignal(size, seed);
    fft.ForwardReal(result.Spectrum.data());
    // The inverse overwrites its input, so the spectrum is copied first and both stages can be
    // compared.
    result.Signal = result.Spectrum;
    fft.InverseReal(result.Signal.data());
    return result;
}

// Long transforms, both kernel builds, against a double-precision reference: the relative
// error norm stays at single precision's level, the round trip returns the input, and the two
// builds give the same bits.
TEST(MFFT, LongTransformsOfEveryBuildAgreeWithTheReference)
{
    // Level 0 is tested on every machine, level 8 only where the processor reports it. With one
    // level the comparison of builds at the end has just one result to look at.
    std::vector<int> levels = {0};
    if (MSystemInformationBase::GetInstructionSet() >= 8)
        levels.push_back(8);
    for (int size : {64, 512, 2048, 8192, 65536})
    {
        const std::vector<float> signal = RandomSignal(size, 11);
        std::vector<std::complex<double>> exact(signal.begin(), signal.end());
        ReferenceFft(exact);
        std::vector<MRoundTrip> results;
        for (int level : levels)
        {
            // The kernel pointers are reset before a level is forced, so that the transform
            // chooses its kernel again instead of keeping the one from the level before. The
            // object is created and used inside ForwardThenInverse, while the level is still
            // forced.
            MFFTForwardRealPtr.ResetForTesting();
            MFFTInverseRealPtr.ResetForTesting();
            MVectorDispatch::ForceLevelForTesting(level);
            // Size and seed must match those of the signal above, because the results are compared
            // with its reference spectrum.
            results.push_back(ForwardThenInverse(size, 11));
            MVectorDispatch::ForceLevelForTesting(-1);
        }
        // Drops the kernels chosen under the last forced level, so later tests choose by the real
        // processor again.
        MFFTForwardRealPtr.ResetForTesting();
        MFFTInverseRealPtr.ResetForTesting();

        const MRoundTrip& first = results.front();
        double difference = 0, norm = 0;
        auto add = [&](float value, double expected) {
            difference += (value - expected) * (value - expected);
            norm += expected * expected;
        };
        add(first.Spectrum[0], exact[0].real());
        // The reference has all N complex bins in plain order, so bin N / 2 is matched with packed
        // slot 1. The bins above N / 2 mirror the lower ones for real input and are not compared.
        add(first.Spectrum[1], exact[static_cast<std::size_t>(size / 2)].real());
        for (int k = 1; k < size / 2; ++k)
        {
            add(first.Spectrum[2 * k], exact[static_cast<std::size_t>(k)].real());
            add(first.Spectrum[2 * k + 1], exact[static_cast<std::size_t>(k)].imag());
        }
        EXPECT_LT(std::sqrt(difference / norm), 1e-6) << "N = " << size;
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(first.Signal[i], signal[i], 2e-6) << "N = " << size << ", i = " << i;
        for (const MRoundTrip& other : results)
        {
            EXPECT_EQ(other.Spectrum, first.Spectrum) << "N = " << size;
            EXPECT_EQ(other.Signal, first.Signal) << "N = " << size;
        }
    }
}

TEST(MFFT, KernelDispatchChoosesTheBuildOfTheLevel)
{
    MFFT_KERNEL_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MFFT, SizesAreChecked)
{
    MFFT<float> fft;
    fft.SetSize(16);
    // 1 is a power of two but below the smallest length 2, and the last two are powers of two that
    // are too large. The others are zero, negative or no powers of two.
    for (int size : {0, 1, 3, 12, -8, 1 << 29, 1 << 30})
    {
        try
        {
            fft.SetSize(size);
            // Reached only when SetSize did not throw.
            ADD_FAILURE() << size << " accepted";
        }
        catch (MException& error)
        {
            EXPECT_EQ(error.GetCode(), MException::CodeInvalidArgument);
        }
    }
    EXPECT_EQ(fft.GetSize(), 16) << "a refused size leaves the setup";
}

TEST(MFFT, ClearedObjectDoesNothingUntilSetUpAgain)
{
    MFFT<float> fft;
    std::vector<float> data = {1, 0, 0, 0, 0, 0, 0, 0};
    fft.ForwardReal(data.data()); // no size yet
    // A transform would have put the Nyquist value 1 here, so the 0 shows that the data was left
    // alone.
    EXPECT_EQ(data[1], 0.0f);

    fft.SetSize(8);
    fft.Clear();
    EXPECT_EQ(fft.GetSize(), 0);
    fft.ForwardReal(data.data());
    EXPECT_EQ(data, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0}));

    // The same size as before the clear builds a new setup.
    fft.SetSize(8);
    fft.ForwardReal(data.data());
    EXPECT_EQ(data, (std::vector<float>{1, 1, 1, 0, 1, 0, 1, 0}));
}
} // namespace
