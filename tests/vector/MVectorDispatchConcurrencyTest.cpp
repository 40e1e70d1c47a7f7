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
    const auto chosen = MArray_MultiplyThenAdd_FloatPtr.Load();
    EXPECT_TRUE(chosen == &MArray_MultiplyThenAdd_Float_Default ||
                chosen == &MArray_MultiplyThenAdd_Float_AVX2 ||
                chosen == &MArray_MultiplyThenAdd_Float_AVX512);
    MVectorDispatch::ForceLevelForTesting(-1);
    EXPECT_EQ(MVectorDispatch::VariantForLevel(MVectorDispatch::GetLevel()),
              chosen == &MArray_MultiplyThenAdd_Float_AVX512 ? MVectorVariant::AVX512
              : chosen == &MArray_MultiplyThenAdd_Float_AVX2 ? MVectorVariant::AVX2
                                                              : MVectorVariant::Default);
}
