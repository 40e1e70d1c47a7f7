#pragma once

// Fractions held in 32 unsigned bits.

#include <cstdint>

/** The unsigned 32-bit fraction scale: zero, one half and one (all 32 bits set). */
struct MFloatINT32
{
    static constexpr uint32_t C0 = 0;
    /** One half as the scale has it: 2^31 − 1. */
    static constexpr uint32_t C05 = 0x7FFFFFFF;
    static constexpr uint32_t C1 = 0xFFFFFFFF;
};
