#pragma once

#include "kernel/MDispatch.h"

//==============================================================================
// Running-key byte scrambler of the compressed streams
//
// Every byte is XORed with the key, then the key advances to ((key + addend) mod 256) XOR mask.
// Scrambling and unscrambling are the same operation. The key is passed by reference so that the
// pieces of one stream continue one key sequence. The three constants below are part of the
// stored format of every scrambled stream: never change them (tests pin them with golden bytes).
//==============================================================================

/** The key every filter starts each attachment with. */
constexpr unsigned char MScramblerInitialKey = 0x5A;

/** Added to the key after each byte. */
constexpr unsigned char MScramblerAddend = 0x3B;

/** XORed into the key after the addition. */
constexpr unsigned char MScramblerMask = 0xA6;

/** The key that follows `key`. */
constexpr unsigned char MScramblerNextKey(unsigned char key) noexcept
{
    return static_cast<unsigned char>(static_cast<unsigned char>(key + MScramblerAddend) ^
                                      MScramblerMask);
}

/**
 * `MArray_MCypherPtr(data, length, key)` scrambles `length` bytes of `data` in place, starting
 * with `key` and leaving in it the key of the byte that would follow. Nothing for length <= 0.
 * The _Default, _AVX2 and _AVX512 builds give identical bytes (see kernel/MDispatch.h).
 */
#define MSCRAMBLER_OPERATIONS(X)                                                                  \
    X(void, MArray_MCypher, (unsigned char* data, int length, unsigned char& key),                \
      (data, length, key))

MDISPATCH_DECLARE_OPERATIONS(MSCRAMBLER_OPERATIONS)
