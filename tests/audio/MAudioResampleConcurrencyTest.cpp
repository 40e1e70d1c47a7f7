/*
 * Resamples the same random signal to four lengths, first one after another for reference and then
 * on four threads at once, and expects exactly equal floats, which can expose state shared between
 * resampling calls.
 */
#include "audio/MAudioBuffer.h"

#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Buffers resampled on several threads at once (ratios one pass takes and ratios that need two)
// come out as they do on one thread alone.
TEST(MAudioResampleConcurrency, ThreadsResampleTheirOwnBuffersAlike)
{
    constexpr int threads = 4;
    constexpr int rounds = 6;
    const std::vector<float> signal = SpectralTest::RandomSignal(4410, 37);
    const int lengths[threads] = {8192, 2000, 3, 44100};

    auto resample = [&](MAudioBuffer& buffer, int length) {
        // Create has to come first in each round: the previous one left the buffer at the target
        // length, as short as 3, while the copies need room for 4410 samples.
        buffer.Create(2, 44100.0, 4410, 0);
        std::copy(signal.begin(), signal.end(), buffer.Samples[0]);
        std::copy(signal.rbegin(), signal.rend(), buffer.Samples[1]);
        buffer.ResampleToLength(length, 1, 0);
    };
    std::vector<std::vector<float>> expected;
    for (int t = 0; t < threads; ++t)
    {
        MAudioBuffer buffer;
        resample(buffer, lengths[t]);
        expected.emplace_back(buffer.Samples[1], buffer.Samples[1] + buffer.Length);
    }

    // Sized before the threads start, so each worker writes only its own element and the outer
    // vector never reallocates under them.
    std::vector<std::vector<float>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            MAudioBuffer buffer;
            for (int round = 0; round < rounds; ++round)
            {
                resample(buffer, lengths[t]);
                results[t].assign(buffer.Samples[1], buffer.Samples[1] + buffer.Length);
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(results[t], expected[t]) << "length " << lengths[t];
}
} // namespace
