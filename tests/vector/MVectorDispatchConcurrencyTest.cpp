#include "vector/MVectorDispatch.h"

#include "MVectorTestSupport.h"
#include "vector/MArrayArithmetic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Threads that make the first call of an operation at once all run its dispatcher: they must
// agree on the variant and store the one the processor's level selects.
TEST(MVectorDispatchConcurrency, ThreadsRacingThroughTheFirstCallAgree)
{
    MArray_MultiplyThenAdd_FloatPtr.ResetForTesting();
    const std::vector<float> source = MVectorTest::RandomFloats(64, -1, 1);
    std::vector<std::vector<float>> results(8, std::vector<float>(64));
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&source, &result] {
            MArray_MultiplyThenAdd_FloatPtr(result.data(), source.data(), 64, 3.0f, 0.25f);
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(MVectorTest::FirstBitDifference(result, results[0]), -1);
    // This operation has no 16-lane build of its own: its AVX-512 name is the AVX2 build, so
    // the stored pointer is checked against what the processor's level chooses, not by name.
    MVectorDispatch::ForceLevelForTesting(-1);
    EXPECT_EQ(MArray_MultiplyThenAdd_FloatPtr.Load(),
              MVectorDispatch::Choose(&MArray_MultiplyThenAdd_Float_Default,
                                      &MArray_MultiplyThenAdd_Float_AVX2,
                                      &MArray_MultiplyThenAdd_Float_AVX512));
}
