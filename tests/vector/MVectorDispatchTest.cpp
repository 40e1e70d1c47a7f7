/*
 * Checks how operation pointers leave their dispatchers, how processor levels map to builds, and
 * that the dispatching call computes the same bits as a direct one. The tests share global
 * pointers, so they reset a pointer before relying on its first call.
 */
#include "vector/MVectorDispatch.h"

#include "MVectorTestSupport.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayDouble.h"
#include "vector/MArrayReduce.h"
#include "vector/MArrayStretch.h"

#include <gtest/gtest.h>

#include <vector>

// Every operation table gets one line here: its pointers must start at their dispatchers and
// end, after the first call, on the variant the level selects.
TEST(MVectorDispatchTest, FirstCallStoresTheVariantOfTheLevel)
{
    // Each table row expands to one CheckDispatch call, which tries the levels this processor can
    // run.
    MARRAY_ARITHMETIC_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
    MARRAY_REDUCE_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
    MARRAY_COMPLEX_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
    MARRAY_DOUBLE_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
    MARRAY_STRETCH_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MVectorDispatchTest, VariantForLevel)
{
    for (int level = 0; level <= 7; ++level)
        EXPECT_EQ(MVectorDispatch::VariantForLevel(level), MVectorVariant::Default) << level;
    // The thresholds are exact: 7 still selects Default, 8 selects AVX2.
    EXPECT_EQ(MVectorDispatch::VariantForLevel(8), MVectorVariant::AVX2);
    EXPECT_EQ(MVectorDispatch::VariantForLevel(9), MVectorVariant::AVX512);
}

TEST(MVectorDispatchTest, FirstCallGivesTheValuesOfLaterCalls)
{
    const std::vector<float> source = MVectorTest::RandomFloats(100, -4, 4);
    std::vector<float> first(100), second(100);
    MArray_Multiply_FloatPtr.ResetForTesting();
    MArray_Multiply_FloatPtr(first.data(), source.data(), 100, 1.5f);
    // A changed pointer proves the second call bypasses the dispatcher.
    EXPECT_NE(MArray_Multiply_FloatPtr.Load(), MArray_Multiply_FloatPtr.GetDispatcher());
    MArray_Multiply_FloatPtr(second.data(), source.data(), 100, 1.5f);
    EXPECT_EQ(MVectorTest::FirstBitDifference(first, second), -1);
}
