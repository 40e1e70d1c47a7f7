// The 8-lane scrambler, compiled by MScrambler_avx2.cpp and MScrambler_avx512.cpp with AVX2
// options. The key sequence is inherently serial, so each block of 32 keys is produced with
// scalar steps and applied with one 32-byte XOR. Nothing here may become a shared symbol (see
// kernel/MDispatch.h): helpers stay in an anonymous namespace and use intrinsics only.
#include "kernel/MScrambler.h"

#include <immintrin.h>

namespace
{
[[gnu::always_inline]] inline void Scramble32(unsigned char* data, unsigned char& key)
{
    alignas(32) unsigned char keys[32];
    unsigned char k = key;
    for (int i = 0; i < 32; ++i)
    {
        keys[i] = k;
        k = static_cast<unsigned char>(static_cast<unsigned char>(k + MScramblerAddend) ^
                                       MScramblerMask);
    }
    key = k;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(keys));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data), _mm256_xor_si256(bytes, mask));
}

[[gnu::always_inline]] inline void ScrambleAll(unsigned char* data, int length, unsigned char& key)
{
    int i = 0;
    for (; i + 32 <= length; i += 32)
        Scramble32(data + i, key);
    unsigned char k = key;
    for (; i < length; ++i)
    {
        data[i] ^= k;
        k = static_cast<unsigned char>(static_cast<unsigned char>(k + MScramblerAddend) ^
                                       MScramblerMask);
    }
    key = k;
}
} // namespace

#if defined(MSCRAMBLER_BUILD_AVX512)
void MArray_MCypher_AVX512(unsigned char* data, int length, unsigned char& key)
#else
void MArray_MCypher_AVX2(unsigned char* data, int length, unsigned char& key)
#endif
{
    ScrambleAll(data, length, key);
}
