#pragma once

// Helpers of the oscillator tests: oscillators on the heap, the queued events drained, and
// comparison of floats in units in the last place.

#include "instruments/MOscillator.h"
#include "kernel/MEvent.h"
#include "kernel/MRand.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace OscillatorTest
{
constexpr int N = MOscillator::TableLength;
constexpr double Pi = 3.14159265358979323846;

/** A new oscillator; the events it queued are run (and so dropped) when the test drains. */
inline std::unique_ptr<MOscillator> Make()
{
    return std::make_unique<MOscillator>();
}

inline void Drain()
{
    MEventProcessor::Global.ExecuteEvents();
}

/** The distance of two floats in units in the last place. */
inline int64_t UlpDistance(float a, float b)
{
    auto ordered = [](float value) {
        int32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits < 0 ? int64_t(INT32_MIN) - bits : int64_t(bits);
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}
} // namespace OscillatorTest
