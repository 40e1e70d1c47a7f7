/*
 * Checks the oscillator under concurrent use. The first test holds the lock itself while a second
 * thread tries to load and then clear the custom sample; the second renders on three threads
 * through one shared oscillator and one private oscillator per thread. The threads are joined
 * before their final results are read.
 */
#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace OscillatorTest;

// A render on another thread reads the custom sample under the oscillator's lock: loading and
// clearing it wait for that lock as writers.
TEST(MOscillatorConcurrencyTest, CustomSampleChangesWaitForTheLock)
{
    auto oscillator = Make();
    MAudioBuffer buffer;
    buffer.Create(1, 48000, N, true);
    buffer.Samples[0][100] = 0.5f;

    oscillator->RWLock.Enter(true, 0);
    std::atomic<bool> loaded{false};
    std::thread writer([&] {
        oscillator->LoadCustomSample(buffer);
        loaded = true;
    });
    // Spins until the writer is queued at the lock. The second condition ends the loop if the load
    // did not wait, so that case shows up as a failed expectation and not as an endless loop.
    while (oscillator->RWLock.GetWritersWaiting() == 0 && !loaded)
        std::this_thread::yield();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(oscillator->Normal.CustomSampleLoaded);
    // Must come before the join: the writer waits for this lock, and joining it first would block
    // both threads.
    oscillator->RWLock.Exit(0);
    writer.join();
    EXPECT_TRUE(oscillator->Normal.CustomSampleLoaded);
    EXPECT_EQ(oscillator->Normal.CustomSample[100], 0.5f);

    oscillator->RWLock.Enter(true, 0);
    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        oscillator->ClearCustomSample();
        cleared = true;
    });
    while (oscillator->RWLock.GetWritersWaiting() == 0 && !cleared)
        std::this_thread::yield();
    EXPECT_FALSE(cleared);
    oscillator->RWLock.Exit(0);
    clearer.join();
    EXPECT_FALSE(oscillator->Normal.CustomSampleLoaded);
    Drain();
}

// Renders on several threads share the FFT with a scratch record each from the pool.
TEST(MOscillatorConcurrencyTest, RendersOnSeveralThreads)
{
    auto shared = Make();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            auto own = Make();
            std::vector<float> out(N);
            MOscillator::ParameterSetHarmonics harmonics;
            // Thread t uses harmonic index t + 1 and smoothness 0.1 * (t + 1), so the three
            // threads render different settings.
            harmonics.Magnitudes[t + 1] = 0.5f;
            for (int i = 0; i < 20; ++i)
            {
                shared->RenderHarmonics(out.data(), harmonics, false);
                MOscillator::ParameterSetNormal normal;
                normal.Smoothness = 0.1 * (t + 1);
                own->RenderNormal(out.data(), normal, false);
                // The negated comparison also counts a NaN, for which "<= 1" is false.
                if (!(std::fabs(out[2048]) <= 1.0f))
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    Drain();
}
