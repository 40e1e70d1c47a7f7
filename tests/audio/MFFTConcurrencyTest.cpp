#include "audio/MFFT.h"

#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Several threads transform on one shared setup, each with its own scratch: the results equal
// those of one thread alone, and ThreadSanitizer sees no race on the setup.
TEST(MFFTConcurrency, ThreadsShareOneSetupWithTheirOwnScratch)
{
    constexpr int size = 4096;
    constexpr int threads = 4;
    constexpr int rounds = 20;
    MFFT<float> fft;
    fft.SetSize(size);
    const MFFT<float>& shared = fft;

    std::vector<std::vector<float>> signals, expected;
    for (int t = 0; t < threads; ++t)
    {
        signals.push_back(SpectralTest::RandomSignal(size, 100 + t));
        std::vector<float> spectrum = signals.back();
        MFFTScratch scratch;
        shared.ForwardReal(spectrum.data(), scratch);
        expected.push_back(spectrum);
    }

    std::vector<std::vector<float>> spectra(threads), roundTrips(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            MFFTScratch scratch;
            for (int round = 0; round < rounds; ++round)
            {
                std::vector<float> data = signals[t];
                shared.ForwardReal(data.data(), scratch);
                spectra[t] = data;
                shared.InverseReal(data.data(), scratch);
                roundTrips[t] = data;
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    for (int t = 0; t < threads; ++t)
    {
        EXPECT_EQ(spectra[t], expected[t]) << "thread " << t;
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(roundTrips[t][i], signals[t][i], 2e-6) << "thread " << t << ", i = " << i;
    }
}

// Objects of their own on several threads set up the same lengths at once (the setups are made
// once per process and shared): each gets the transform one object alone gives.
TEST(MFFTConcurrency, ObjectsSetUpTheSameLengthsAtOnce)
{
    constexpr int threads = 4;
    const int sizes[] = {16, 1024, 8192};
    std::vector<std::vector<float>> signals, expected;
    for (const int size : sizes)
    {
        signals.push_back(SpectralTest::RandomSignal(size, size));
        std::vector<float> spectrum = signals.back();
        MFFT<float> fft;
        fft.SetSize(size);
        fft.ForwardReal(spectrum.data());
        expected.push_back(spectrum);
    }

    std::vector<std::vector<std::vector<float>>> spectra(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t k = 0; k < std::size(sizes); ++k)
            {
                MFFT<float> fft;
                fft.SetSize(sizes[k]);
                std::vector<float> data = signals[k];
                fft.ForwardReal(data.data());
                spectra[t].push_back(data);
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    for (int t = 0; t < threads; ++t)
        for (std::size_t k = 0; k < std::size(sizes); ++k)
            EXPECT_EQ(spectra[t][k], expected[k]) << "thread " << t << ", " << sizes[k] << " points";
}
} // namespace
