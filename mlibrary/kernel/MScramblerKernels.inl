// The 8-lane scrambler, compiled by MScrambler_avx2.cpp with AVX2 options (the default build is
// the scalar loop of MScrambler.cpp). Nothing here may become a shared symbol (see
// kernel/MDispatch.h): helpers stay in an anonymous namespace and use intrinsics only.
//
// The key step is a permutation of the 256 byte values, and with the stored constants it is one
// cycle through all of them: the keys of any stretch of bytes are a window of that cycle. The
// cycle is worked out at compile time, so each block of 32 bytes takes its 32 keys with one load
// instead of 32 dependent scalar steps.
#include "kernel/MDispatchVariant.h"

#include "kernel/MScrambler.h"

#include <immintrin.h>

#if !MDISPATCH_EIGHT_LANES
#error "the scrambler's default build is the scalar loop of MScrambler.cpp"
#endif

namespace
{
struct KeyCycle
{
    /** The cycle from key 0, continued by 32 keys so that any window of 32 is contiguous. */
    unsigned char Keys[256 + 32];
    /** Where each key lies in the cycle. */
    unsigned char Index[256];
    /** The number of steps after which key 0 first comes back. */
    int Period;
};

constexpr KeyCycle MakeKeyCycle()
{
    KeyCycle cycle{};
    unsigned char key = 0;
    cycle.Period = 0;
    for (int i = 0; i < 256 + 32; ++i)
    {
        if (i < 256)
            cycle.Index[key] = static_cast<unsigned char>(i);
        cycle.Keys[i] = key;
        key = static_cast<unsigned char>(static_cast<unsigned char>(key + MScramblerAddend) ^ MScramblerMask);
        if (key == 0 && cycle.Period == 0)
            cycle.Period = i + 1;
    }
    return cycle;
}

constexpr KeyCycle Cycle = MakeKeyCycle();
static_assert(Cycle.Period == 256, "the scrambler's constants must make the key step one cycle of all 256 keys");

[[gnu::always_inline]] inline void ScrambleAll(unsigned char* data, int length, unsigned char& key)
{
    unsigned position = Cycle.Index[key];
    int i = 0;
    for (; i + 32 <= length; i += 32)
    {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i keys = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Cycle.Keys + position));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), _mm256_xor_si256(bytes, keys));
        position = (position + 32) & 255u;
    }
    for (; i < length; ++i)
    {
        data[i] ^= Cycle.Keys[position];
        position = (position + 1) & 255u;
    }
    key = Cycle.Keys[position];
}
} // namespace

void MDISPATCH_VARIANT(MArray_MCypher)(unsigned char* data, int length, unsigned char& key)
{
    ScrambleAll(data, length, key);
}
