/*
 * Checks version comparison, the architecture index derived from the instruction-set level, the
 * support report and the page-wise virtual memory calls. Where a result depends on the machine,
 * the tests work out the expected value from the level or page size found there, so no particular
 * processor is assumed. The register test is built for x86 targets only and does its work on a
 * separate thread.
 */
#include "kernel/MSystemInfo.h"

#include "kernel/MString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

TEST(MSystemInfoServicesTest, IsNewerVersion)
{
    const struct
    {
        const char* A;
        const char* B;
        bool Newer;
    } cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false},  {"1.2", "1.2.1", false}, {"1.2.1", "1.2", false},
        {"2.0", "2.0", false},   {"2.0b", "2.0", false},  {"V1", "1.0", false},    {"1.0", "V1", true},
        {"3", "2.99.99", true},  {"1.-1", "1.0", false},  {"1.0", "1.-1", true},   {"", "1", false},
        // Numeric parts beyond 32 bits still compare by value.
        {"1.4294967297", "1.4294967296", true}, {"1.4294967296", "1.5", true},
    };
    // Parts compare as numbers, so 1.10 is newer than 1.9. Between 1.2 and 1.2.1 the table expects
    // false in both orders: an extra part does not count as newer.
    for (const auto& c : cases)
        EXPECT_EQ(MIsNewerVersion(MStringT<60>(c.A), MStringT<60>(c.B)), c.Newer) << c.A << " vs " << c.B;
}

TEST(MSystemInfoServicesTest, ArchitectureIndexAndCPUCount)
{
    const int level = MSystemInformation::GetInstructionSet();
    // Levels 0 and 1 share index 0. Above that the index is one below the level, so 2 gives 1 and
    // 8 gives 7, and it stays at 8 from level 9 on.
    const int expected = level <= 1 ? 0 : (level >= 9 ? 8 : level - 1);
    EXPECT_EQ(MSystemInformation::GetCurrentArchitectureIndex(), expected);
    EXPECT_EQ(MSystemInformation::GetCPUCount(), static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_FALSE(MSystemInformation::IsWindowsOnARM());
}

TEST(MSystemInfoServicesTest, SystemInfoText)
{
    // All four calls append to this one string, so their order is the order of the expected lines.
    // The flags, supported and then used, run through all four combinations.
    MStringT<60> line;
    MSystemInformation::AddSystemInfoArch(line, "X", true, true);
    MSystemInformation::AddSystemInfoArch(line, "Y", true, false);
    MSystemInformation::AddSystemInfoArch(line, "Z", false, true);
    MSystemInformation::AddSystemInfoArch(line, "W", false, false);
    EXPECT_EQ(line.GetSTDString(), "X: <cgreen>yes</cgreen>\n<p>"
                                   "Y: <cgreen>yes (not fully used)</cgreen>\n<p>"
                                   "Z: <cred>ERROR! NOT AVAILABLE BUT USED!</cred>\n<p>"
                                   "W: <cred>no</cred>\n<p>");

    const std::string text = MSystemInformation::GetSystemInfo().GetSTDString();
    const int level = MSystemInformation::GetInstructionSet();
    std::string expected = "Instruction set support:\n<p>";
    const char* names[] = {"SSE2", "SSE3", "SSSE3", "SSE41", "SSE42", "AVX", "AVX2", "AVX512"};
    for (int i = 0; i < 8; ++i)
    {
        // Entry i needs level i + 2: SSE2 (0) needs 2, AVX2 (6) needs 8 and AVX512 (7) needs 9.
        const bool supported = level > i + 1;
        const bool used = i < 4;
        expected += std::string(names[i]) + ": ";
        expected += supported ? (used ? "<cgreen>yes</cgreen>" : "<cgreen>yes (not fully used)</cgreen>")
                              : (used ? "<cred>ERROR! NOT AVAILABLE BUT USED!</cred>" : "<cred>no</cred>");
        expected += "\n<p>";
    }
    EXPECT_EQ(text, expected);
}

TEST(MSystemInfoServicesTest, VirtualMemory)
{
    const long long page = MVirtualBlockSize();
    ASSERT_GT(page, 0);
    // A power of two has a single bit set, so 4096 & 4095 is 0.
    EXPECT_EQ(page & (page - 1), 0);

    EXPECT_EQ(MVirtualReserve(0), nullptr);
    EXPECT_EQ(MVirtualReserve(-5), nullptr);
    MVirtualFree(nullptr, 100);

    // A range of three and a half pages reads as zeros and is writable up to its rounded end.
    const long long size = 3 * page + page / 2;
    auto* bytes = static_cast<unsigned char*>(MVirtualReserve(size));
    ASSERT_NE(bytes, nullptr);
    // With 4096-byte pages the size is 14336 and the rounded end 16384; a step of 512 probes each
    // page eight times.
    for (long long i = 0; i < 4 * page; i += 512)
        ASSERT_EQ(bytes[i], 0);
    std::memset(bytes, 0xAB, static_cast<size_t>(4 * page));

    // Nothing happens when the used size does not exceed the kept one.
    MVirtualAlloc(bytes, 0, size);
    EXPECT_EQ(bytes[0], 0xAB);
    // Pages past the kept size are dropped and read as zeros again; the kept page stays.
    MVirtualAlloc(bytes, size, page);
    // The last kept byte and the first dropped one fix the boundary to the exact byte.
    EXPECT_EQ(bytes[page - 1], 0xAB);
    EXPECT_EQ(bytes[page], 0);
    // This byte lies past size itself, so the last, partly used page must be dropped as a whole.
    EXPECT_EQ(bytes[4 * page - 1], 0);
    MVirtualFree(bytes, size);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(MSystemInfoServicesTest, DenormalsAreZeroAndFlushToZero)
{
    // The control register belongs to the thread, so changing it here leaves the other tests'
    // arithmetic alone.
    std::thread worker([] {
        const unsigned before = _mm_getcsr();
        MSetDenormalsAreZeroAndFlushToZero();
        const unsigned after = _mm_getcsr();
        // Bit 6 is denormals-are-zero and bit 15 flush-to-zero. Comparing with the old value also
        // demands that no other bit changes.
        EXPECT_EQ(after, before | (1u << 6) | (1u << 15));
        // A product below the smallest normal float is flushed to zero.
        volatile float tiny = 1e-30f;
        // The product would be 1e-40, below the smallest normal float of about 1.18e-38. The
        // volatile operands make the processor multiply at run time instead of the compiler
        // folding the result.
        volatile float product = tiny * 1e-10f;
        EXPECT_EQ(product, 0.0f);
        _mm_setcsr(before);
    });
    worker.join();
}
#endif
