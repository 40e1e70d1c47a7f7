#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace OscillatorTest;

// The first oscillators of a process may be built on two threads at once: the shared tables are
// filled once and complete before either renders from them.
TEST(MOscillatorShapesConcurrencyTest, FirstOscillatorsOnTwoThreads)
{
    std::vector<float> first(N), second(N);
    auto build = [](std::vector<float>* out) {
        auto oscillator = Make();
        std::copy(oscillator->GetWavetable(), oscillator->GetWavetable() + N, out->begin());
    };
    std::thread a(build, &first);
    std::thread b(build, &second);
    a.join();
    b.join();
    Drain();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[2048], 1.0f);
    EXPECT_EQ(MOscillator::PrecomputationDone, 1);
}
