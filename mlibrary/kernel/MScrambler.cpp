/*
 * Scrambles bytes one at a time with a running key that the caller carries between pieces.
 */
#include "kernel/MScrambler.h"

MDISPATCH_DEFINE_OPERATIONS(MSCRAMBLER_OPERATIONS)

void MArray_MCypher_Default(unsigned char* data, int length, unsigned char& key)
{
    unsigned char k = key;
    for (int i = 0; i < length; ++i)
    {
        data[i] ^= k;
        k = MScramblerNextKey(k);
    }
    key = k;
}
