#include "kernel/MRand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace
{
// glibc's jrand48 runs the same recurrence on a 48-bit state held as three 16-bit words,
// least significant first, and returns bits 16 to 47 as a signed 32-bit number.
void ToXsubi(std::uint64_t state, unsigned short xsubi[3])
{
    xsubi[0] = static_cast<unsigned short>(state);
    xsubi[1] = static_cast<unsigned short>(state >> 16);
    xsubi[2] = static_cast<unsigned short>(state >> 32);
}

std::uint64_t FromXsubi(const unsigned short xsubi[3])
{
    return std::uint64_t(xsubi[0]) | std::uint64_t(xsubi[1]) << 16 | std::uint64_t(xsubi[2]) << 32;
}
} // namespace

TEST(MRandTest, FirstStepsFromKnownStates)
{
    MRand fromZero(0);
    EXPECT_EQ(fromZero.Draw(), 0u);
    EXPECT_EQ(fromZero.GetState(), 11u);

    MRand fromOne(1);
    EXPECT_EQ(fromOne.Draw(), 384748u);
    EXPECT_EQ(fromOne.GetState(), 25214903928u);
}

TEST(MRandTest, DrawsEqualGlibcJrand48)
{
    // Seeds include the 48-bit boundary and a value with bits above 48 set: those bits never
    // take part in the recurrence.
    const std::uint64_t seeds[] = {0, 1, 0x1234ABCD, 0xFFFFFFFF, 0xFFFFFFFFFFFF, 0xABCD000000000042};
    for (std::uint64_t seed : seeds)
    {
        SCOPED_TRACE(seed);
        MRand generator(seed);
        unsigned short xsubi[3];
        ToXsubi(seed, xsubi);
        for (int i = 0; i < 200000; ++i)
        {
            const auto reference = static_cast<std::uint32_t>(jrand48(xsubi));
            const unsigned draw = generator.Draw();
            ASSERT_EQ(draw, reference == 0xFFFFFFFFu ? 0u : reference) << "draw " << i;
            ASSERT_EQ(generator.GetState(), FromXsubi(xsubi)) << "draw " << i;
        }
    }
}

TEST(MRandTest, AllOnesDrawCountsAsZero)
{
    // A state whose next value has bits 16..47 all set: solve backwards from such a state
    // with the multiplicative inverse of the multiplier modulo 2^48.
    const std::uint64_t mask = MRandBase::StateMask;
    std::uint64_t inverse = 1;
    for (int i = 0; i < 6; ++i) // Newton iteration doubles the correct low bits each time
        inverse = (inverse * (2 - MRandBase::Multiplier * inverse)) & mask;
    ASSERT_EQ((inverse * MRandBase::Multiplier) & mask, 1u);

    const std::uint64_t target = 0xFFFFFFFF0000ULL | 0x1234;
    const std::uint64_t previous = ((target - MRandBase::Addend) * inverse) & mask;
    MRand generator(previous);
    EXPECT_EQ(generator.Draw(), 0u);
    EXPECT_EQ(generator.GetState(), target);
}

TEST(MRandTest, GlobalIsSeededOnceAndSteppedByDraws)
{
    // Static initialisation has seeded it already; a second seeding changes nothing.
    const std::uint64_t state = MRand::Global.GetState();
    MRand::SeedGlobal();
    EXPECT_EQ(MRand::Global.GetState(), state);

    MRand copy(state);
    EXPECT_EQ(MRand::Global.Draw(), copy.Draw());
}

TEST(MRandTest, ClockCountsMillisecondsFromTheReferenceDate)
{
    // 2001-01-01 00:00:00 UTC is 978,307,200 s after the Unix epoch.
    const auto unixMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const auto expected = static_cast<long long>(unixMilliseconds) - 978307200000LL;
    const auto clock = static_cast<long long>(MRandBase::ClockMilliseconds());
    EXPECT_NEAR(static_cast<double>(clock), static_cast<double>(expected), 10000.0);
}
