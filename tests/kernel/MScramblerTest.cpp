/*
 * Checks the default and the wide builds of the byte scrambler against fixed bytes and against
 * each other. A build XORs each byte with a running key, steps the key and hands it back through
 * the reference, so a stream may be cut into calls anywhere as long as the key is passed on. The
 * last test works on the shared dispatch pointer and its forced level, and resets the pointer when
 * it is done.
 */
#include "kernel/MScrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Variant = void (*)(unsigned char*, int, unsigned char&);

bool CanRunAVX2()
{
    return __builtin_cpu_supports("avx2");
}

std::vector<Variant> RunnableVariants()
{
    std::vector<Variant> variants{&MArray_MCypher_Default};
    if (CanRunAVX2())
    {
        // One AVX2 check admits both wide builds, so the one named AVX512 also runs on a CPU that
        // has no more than AVX2.
        variants.push_back(&MArray_MCypher_AVX2);
        variants.push_back(&MArray_MCypher_AVX512);
    }
    return variants;
}
} // namespace

// The constants are part of every scrambled stream ever stored: these bytes must never change.
TEST(MScramblerTest, GoldenBytesPinTheConstants)
{
    EXPECT_EQ(MScramblerInitialKey, 0x5A);
    EXPECT_EQ(MScramblerAddend, 0x3B);
    EXPECT_EQ(MScramblerMask, 0xA6);
    // 'K' is 0x4B, and 0x4B ^ 0x5A gives 0x11. The key then steps to (0x5A + 0x3B) ^ 0xA6 = 0x33,
    // which turns 'e' (0x65) into 0x56. The sum wraps at 256: from key 0xC8 it leaves 0x03, and
    // the next key is 0xA5.
    const unsigned char golden[16] = {0x11, 0x56, 0xBB, 0xD1, 0x29, 0x50, 0xA1, 0x79,
                                      0x41, 0xA8, 0xD2, 0x1C, 0x73, 0x9D, 0xF0, 0x14};
    for (Variant variant : RunnableVariants())
    {
        unsigned char data[16];
        std::memcpy(data, "Kestowe scramble", 16);
        unsigned char key = MScramblerInitialKey;
        variant(data, 16, key);
        EXPECT_EQ(std::memcmp(data, golden, 16), 0);
        EXPECT_EQ(key, 0x0A);
        // Scrambling twice from the same key gives the original bytes back.
        key = MScramblerInitialKey;
        variant(data, 16, key);
        EXPECT_EQ(std::memcmp(data, "Kestowe scramble", 16), 0);
    }
}

TEST(MScramblerTest, KeySequenceVisitsEveryValue)
{
    bool seen[256] = {};
    unsigned char key = MScramblerInitialKey;
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_FALSE(seen[key]);
        seen[key] = true;
        // 256 steps without a repeat that end at the start form one cycle over all byte values, so
        // the key stream repeats after 256 bytes and not sooner.
        key = MScramblerNextKey(key);
    }
    EXPECT_EQ(key, MScramblerInitialKey);
}

TEST(MScramblerTest, VariantsAgreeAcrossRandomPieces)
{
    if (!CanRunAVX2())
        GTEST_SKIP() << "The 8-lane builds need AVX2; the default build is checked by the golden bytes.";
    std::mt19937 random(1234);
    for (int round = 0; round < 50; ++round)
    {
        const int size = static_cast<int>(random() % 5000);
        std::vector<unsigned char> original(static_cast<size_t>(size));
        for (auto& byte : original)
            byte = static_cast<unsigned char>(random());
        // The reference: one default call over everything.
        std::vector<unsigned char> reference = original;
        unsigned char referenceKey = static_cast<unsigned char>(random());
        const unsigned char startKey = referenceKey;
        MArray_MCypher_Default(reference.data(), size, referenceKey);
        for (Variant variant : RunnableVariants())
        {
            std::vector<unsigned char> data = original;
            unsigned char key = startKey;
            int offset = 0;
            while (offset < size)
            {
                // A piece has 0 to 99 bytes. An empty one must leave the key alone, and the loop
                // still ends because each round draws a new length.
                const int piece = std::min(size - offset, static_cast<int>(random() % 100));
                variant(data.data() + offset, piece, key);
                offset += piece;
            }
            EXPECT_EQ(data, reference) << "round " << round;
            EXPECT_EQ(key, referenceKey);
        }
    }
}

TEST(MScramblerTest, TenBytesInOneCallOrTwo)
{
    unsigned char one[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unsigned char two[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unsigned char keyOne = MScramblerInitialKey;
    unsigned char keyTwo = MScramblerInitialKey;
    MArray_MCypherPtr(one, 10, keyOne);
    MArray_MCypherPtr(two, 4, keyTwo);
    // The second call has to start with the key the first one left; starting again from the
    // initial key would scramble bytes 5 to 10 differently.
    MArray_MCypherPtr(two + 4, 6, keyTwo);
    EXPECT_EQ(std::memcmp(one, two, 10), 0);
    EXPECT_EQ(keyOne, keyTwo);
}

TEST(MScramblerTest, DispatcherStoresTheBuildOfTheLevel)
{
    std::vector<int> levels{0, 7};
    if (CanRunAVX2())
    {
        levels.push_back(8);
        levels.push_back(9);
    }
    for (int level : levels)
    {
        // The stored build must be dropped before the level is forced, or the call below would
        // still use the build chosen in the previous round.
        MArray_MCypherPtr.ResetForTesting();
        MVectorDispatch::ForceLevelForTesting(level);
        unsigned char byte = 0;
        unsigned char key = MScramblerInitialKey;
        MArray_MCypherPtr(&byte, 1, key);
        MVectorDispatch::ForceLevelForTesting(-1);
        EXPECT_EQ(byte, MScramblerInitialKey);
        const Variant expected = level >= 9   ? &MArray_MCypher_AVX512
                                 : level == 8 ? &MArray_MCypher_AVX2
                                              : &MArray_MCypher_Default;
        EXPECT_EQ(MArray_MCypherPtr.Load(), expected) << "level " << level;
    }
    // Without this the build stored for the last level would stay in use for later callers.
    MArray_MCypherPtr.ResetForTesting();
}
