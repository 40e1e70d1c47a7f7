#pragma once

// Shared helpers of the oscillator kernel tests: wavetables with their guard samples, a
// double-precision model of the reads per path, the count table and the runnable builds.

#include "audio/MOscillatorInterpolator.h"

#include "../vector/MVectorTestSupport.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace OscillatorTest
{
constexpr int Length = MOscillatorInterpolator::TableLength;

/** How the owner filled the guard samples. */
enum class Fill
{
    Periodic,
    Clamped
};

/** A wavetable with its three guard samples. */
struct Wavetable
{
    std::vector<float> Storage = std::vector<float>(Length + 3);
    MOscillatorInterpolator Interpolator;

    explicit Wavetable(Fill fill, std::uint32_t salt = 0)
    {
        const std::vector<float> values = MVectorTest::RandomFloats(Length, -1.0f, 1.0f, salt);
        for (int i = 0; i < Length; ++i)
            Storage[i + 1] = values[i];
        Guard(fill);
    }

    void Guard(Fill fill)
    {
        float* w = Storage.data() + 1;
        w[-1] = fill == Fill::Periodic ? w[Length - 1] : w[0];
        w[Length] = fill == Fill::Periodic ? w[0] : w[Length - 1];
        w[Length + 1] = fill == Fill::Periodic ? w[1] : w[Length - 1];
        Interpolator.Table = w;
    }

    float* W() { return Storage.data() + 1; }
    float operator[](int index) const { return Storage[index + 1]; }
};

/** Which path computes a sample: a lane block (indices wrap) or the scalar tail (guard samples). */
enum class Path
{
    Lane,
    Scalar
};

/** Test-only model of the reads in double precision, at index k with fraction f. */
inline double ReferenceRead(const Wavetable& table, std::int64_t k, double f, bool cubic, Path path)
{
    auto at = [&](std::int64_t offset) {
        if (path == Path::Lane)
            return static_cast<double>(table[static_cast<int>((k + offset) & (Length - 1))]);
        return static_cast<double>(table[static_cast<int>(k % Length + offset)]);
    };
    const double xm = at(-1), x0 = at(0), x1 = at(1), x2 = at(2);
    if (!cubic)
        return x0 + (x1 - x0) * f;
    const double c1 = 0.5 * (x1 - xm);
    const double c2 = 2 * x1 + xm - 0.5 * (5 * x0 + x2);
    const double c3 = 0.5 * (3 * (x0 - x1) + x2 - xm);
    return ((c3 * f + c2) * f + c1) * f + x0;
}

/** The read at a position, modelled (for positions in [0, 2^18) scaling by 8192 is exact). */
inline double ReferenceAtPosition(const Wavetable& table, float position, bool cubic, Path path)
{
    const double d = static_cast<double>(position) * 8192.0;
    return ReferenceRead(table, static_cast<std::int64_t>(std::trunc(d)), d - std::trunc(d), cubic, path);
}

/** Largest deviation of a read from the model for a table in [−1, 1]: a few roundings of values up to 5. */
inline double Bound(bool cubic) { return cubic ? 2e-6 : 3e-7; }

inline const int Counts[] = {-1, 0, 1, 3, 4, 5, 8, 12, 13, 255, 256, 257, 600};

/** Sentinel of the unwritten output. */
constexpr float Sentinel = -12345.0f;

/** Default, then the 8-lane build when the processor has it. */
struct Variant
{
    const char* Name;
    bool EightLanes;
};

inline std::vector<Variant> RunnableVariants()
{
    std::vector<Variant> variants = {{"Default", false}};
    if (MVectorTest::CanRunEightLanes())
        variants.push_back({"AVX2", true});
    return variants;
}
} // namespace OscillatorTest
