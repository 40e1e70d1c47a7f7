#pragma once

// Shared helpers of the vector kernel tests: variant lists, seeded inputs salted with edge
// values, bitwise and ulp comparisons, and the floating-point control word.

#include "kernel/MSystemInfo.h"
#include "vector/MVectorDispatch.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace MVectorTest
{
/** The three builds of one operation, tested directly (not through the pointer). */
template <class Function>
struct Variants
{
    Function Default;
    Function AVX2;
    Function AVX512;
};

#define MVECTOR_TEST_VARIANTS(Name)                                                              \
    MVectorTest::Variants<decltype(&Name##_Default)> { &Name##_Default, &Name##_AVX2, &Name##_AVX512 }

/** True when this processor can run the 8-lane builds (AVX2 and FMA). */
inline bool CanRunEightLanes() { return MSystemInformationBase::GetInstructionSet() >= 8; }

#define MVECTOR_SKIP_WITHOUT_EIGHT_LANES()                                                       \
    do                                                                                           \
    {                                                                                            \
        if (!MVectorTest::CanRunEightLanes())                                                    \
            GTEST_SKIP() << "processor lacks AVX2 or FMA";                                       \
    } while (false)

/** Fixed-seed generator; every test starts from the same seed. */
constexpr std::uint32_t Seed = 0x4B657374;

/**
 * `count` floats in [low, high), with edge values (zeros of both signs, ±1, the smallest
 * normal, a subnormal, the bounds) salted in at fixed positions.
 */
inline std::vector<float> RandomFloats(int count, float low, float high, std::uint32_t salt = 0)
{
    std::mt19937 generator(Seed + salt);
    std::uniform_real_distribution<float> distribution(low, high);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& value : values)
        value = distribution(generator);
    const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, FLT_MIN, -FLT_MIN, 1e-40f, low, high * 0.999f};
    for (std::size_t i = 0; i < values.size(); i += 13)
    {
        const float edge = edges[(i / 13) % (sizeof edges / sizeof edges[0])];
        if (edge >= low && edge < high)
            values[i] = edge;
    }
    return values;
}

inline std::vector<double> RandomDoubles(int count, double low, double high, std::uint32_t salt = 0)
{
    std::mt19937_64 generator(Seed + salt);
    std::uniform_real_distribution<double> distribution(low, high);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& value : values)
        value = distribution(generator);
    const double edges[] = {0.0, -0.0, 1.0, -1.0, DBL_MIN, low};
    for (std::size_t i = 0; i < values.size(); i += 11)
    {
        const double edge = edges[(i / 11) % (sizeof edges / sizeof edges[0])];
        if (edge >= low && edge < high)
            values[i] = edge;
    }
    return values;
}

/** The bit pattern of a float or double. */
inline std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline std::uint64_t Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/** Distance in units in the last place between two finite floats of the same sign. */
inline std::int64_t UlpDistance(float a, float b)
{
    auto key = [](float v) {
        const std::int64_t bits = static_cast<std::int32_t>(Bits(v));
        return bits < 0 ? std::int64_t(INT32_MIN) - bits : bits;
    };
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

/** Index of the first element whose bits differ, or -1. */
template <class T>
int FirstBitDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Bits(a[i]) != Bits(b[i]))
            return static_cast<int>(i);
    return -1;
}

/** Counts for sweeps: around every block edge of both builds. */
inline std::vector<int> SweepCounts()
{
    std::vector<int> counts = {-3, 0};
    for (int n = 1; n <= 70; ++n)
        counts.push_back(n);
    for (int n : {127, 128, 129, 130, 255, 256, 257, 258, 300, 1023, 1024, 1025})
        counts.push_back(n);
    return counts;
}

/** Sets denormals-are-zero and flush-to-zero as given for its lifetime, then restores. */
class MxcsrScope
{
public:
    MxcsrScope(bool denormalsAreZero, bool flushToZero) : Saved(_mm_getcsr())
    {
        unsigned value = Saved & ~(0x0040u | 0x8000u);
        if (denormalsAreZero)
            value |= 0x0040u;
        if (flushToZero)
            value |= 0x8000u;
        _mm_setcsr(value);
    }
    ~MxcsrScope() { _mm_setcsr(Saved); }
    MxcsrScope(const MxcsrScope&) = delete;
    MxcsrScope& operator=(const MxcsrScope&) = delete;

private:
    unsigned Saved;
};

//------------------------------------------------------------------------------
// Dispatch pattern: every pointer of a table, first called at a forced level, must end on the
// variant that level selects.
//------------------------------------------------------------------------------

/** A harmless argument: zero, a null pointer, or a reference to a zeroed slot. */
template <class T>
T EmptyArgument()
{
    if constexpr (std::is_reference_v<T>)
    {
        static std::remove_reference_t<T> slot{};
        return slot;
    }
    else
        return T{};
}

/** Calls the pointer with every count 0 (and null arrays), which no kernel may touch. */
template <class Result, class... Parameters>
void CallEmpty(MKernelPointerT<Result(Parameters...)>& pointer)
{
    pointer(EmptyArgument<Parameters>()...);
}

/** Levels that this processor can run, each with the variant it must select. */
inline std::vector<int> RunnableLevels()
{
    std::vector<int> levels = {0, 5, 7};
    const int level = MSystemInformationBase::GetInstructionSet();
    if (level >= 8)
        levels.push_back(8);
    if (level >= 9)
        levels.push_back(9);
    return levels;
}

/** Resets, forces, calls, checks; for one row of an operation table. */
template <class Result, class... Parameters>
void CheckDispatch(const char* name, MKernelPointerT<Result(Parameters...)>& pointer,
                   Result (*defaultVariant)(Parameters...), Result (*avx2Variant)(Parameters...),
                   Result (*avx512Variant)(Parameters...))
{
    for (int level : RunnableLevels())
    {
        pointer.ResetForTesting();
        ASSERT_EQ(pointer.Load(), pointer.GetDispatcher()) << name;
        MVectorDispatch::ForceLevelForTesting(level);
        CallEmpty(pointer);
        MVectorDispatch::ForceLevelForTesting(-1);
        const auto expected = level >= 9 ? avx512Variant : level == 8 ? avx2Variant : defaultVariant;
        EXPECT_EQ(pointer.Load(), expected) << name << " at level " << level;
    }
    // Leave the pointer as a real process would have it.
    pointer.ResetForTesting();
}

#define MVECTOR_TEST_CHECK_DISPATCH(Result, Name, Parameters, Arguments)                         \
    MVectorTest::CheckDispatch(#Name, Name##Ptr, &Name##_Default, &Name##_AVX2, &Name##_AVX512);
} // namespace MVectorTest
