/*
 * Checks how processor feature words turn into an instruction-set level from 0 to 9, and when the
 * 16-lane code may be chosen. The table-driven checks start from a full synthetic feature set and
 * change a few bits, so they give the same result on every machine. The live checks compare the
 * running processor with the flags in /proc/cpuinfo and are skipped when none can be read.
 */
#include "kernel/MSystemInfo.h"

#include "kernel/MDispatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{
// Feature words of a processor that passes every step of the ladder.
MCpuFeatures FullFeatures()
{
    MCpuFeatures f;
    // The highest leaf must reach both 7 and 13, or their words are ignored: with 6 the ladder
    // ends at level 7, with 12 at level 8.
    f.MaxLeaf = 13;
    f.Leaf1Edx = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 26);
    f.Leaf1Ecx = (1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 23) |
                 (1u << 27) | (1u << 28);
    // Only the AVX2 bit is set here. Level 9 is reached without any AVX-512 instruction bit, and
    // the 16-lane test adds those bits itself.
    f.Leaf7Ebx = 1u << 5;
    // 0xE7 sets bits 0 to 2 and 5 to 7. The cases below cut it to 0x7, which loses the AVX-512
    // state, or to 0x3, which loses the AVX state too.
    f.Leaf13Eax = 0xE7;
    f.Xcr0 = 0xE7;
    return f;
}

// Returns the words of the first flags line, which describes the first processor listed. The set
// is empty if the file cannot be opened or has no such line, and callers take that as a reason to
// skip.
std::set<std::string> CpuInfoFlags()
{
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line))
    {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;)
            flags.insert(word);
        return flags;
    }
    return {};
}
} // namespace

TEST(MSystemInfoTest, LadderStopsAtTheFirstMissingFeature)
{
    struct Case
    {
        const char* Name;
        // Lambdas without captures convert to this plain function pointer, so a case can depend
        // only on the features passed in.
        void (*Change)(MCpuFeatures&);
        int Level;
    };
    // The level is the last step reached before the gap, whatever is still set above it: without
    // SSE3 the result is 2 even though the AVX and AVX2 bits remain.
    const Case cases[] = {
        {"everything", [](MCpuFeatures&) {}, 9},
        {"no feature leaf", [](MCpuFeatures& f) { f.MaxLeaf = 0; }, 0},
        {"no MMX", [](MCpuFeatures& f) { f.Leaf1Edx &= ~(1u << 23); }, 0},
        {"no SSE2", [](MCpuFeatures& f) { f.Leaf1Edx &= ~(1u << 26); }, 1},
        {"no SSE3", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 0); }, 2},
        {"no SSSE3", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 9); }, 3},
        {"no SSE4.1", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 19); }, 4},
        {"no POPCNT", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 23); }, 5},
        {"no OSXSAVE", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 27); }, 6},
        {"AVX state not saved", [](MCpuFeatures& f) { f.Xcr0 = 0x3; }, 6},
        {"no AVX", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 28); }, 6},
        {"no AVX2", [](MCpuFeatures& f) { f.Leaf7Ebx = 0; }, 7},
        {"leaf 7 missing", [](MCpuFeatures& f) { f.MaxLeaf = 6; }, 7},
        // The 8-lane kernels use fused multiply-add: AVX2 without FMA must not select them.
        {"AVX2 without FMA", [](MCpuFeatures& f) { f.Leaf1Ecx &= ~(1u << 12); }, 7},
        {"no AVX-512 state", [](MCpuFeatures& f) { f.Leaf13Eax = 0x7; }, 8},
        {"AVX-512 state not saved by the system", [](MCpuFeatures& f) { f.Xcr0 = 0x7; }, 8},
        {"leaf 13 missing", [](MCpuFeatures& f) { f.MaxLeaf = 12; }, 8},
    };
    for (const Case& c : cases)
    {
        // A fresh copy for each case keeps one case's removals out of the next.
        MCpuFeatures f = FullFeatures();
        c.Change(f);
        EXPECT_EQ(MSystemInformationBase::ComputeInstructionSet(f), c.Level) << c.Name;
    }
}

TEST(MSystemInfoTest, LevelAgreesWithTheKernelsFlags)
{
    const std::set<std::string> flags = CpuInfoFlags();
    if (flags.empty())
        GTEST_SKIP() << "no /proc/cpuinfo flags";
    const int level = MSystemInformationBase::GetInstructionSet();
    EXPECT_EQ(level, MSystemInformationBase::GetInstructionSet());
    // Computing the level from newly read feature words must give the live level, which ties the
    // synthetic cases above to the real machine.
    EXPECT_EQ(level, MSystemInformationBase::ComputeInstructionSet(MSystemInformationBase::ReadCpuFeatures()));

    const bool eightLanes = flags.count("avx2") && flags.count("fma");
    // Level 8 needs both flags; a processor with AVX2 but no FMA has to stay at 7.
    EXPECT_EQ(level >= 8, eightLanes);
    EXPECT_EQ(level >= 7, flags.count("avx") != 0);
    // Linux lists avx512f only when the processor has it and the system saves its state.
    if (flags.count("avx512f"))
    {
        // Only this direction is checked, because level 9 can be reached without the avx512f flag.
        EXPECT_EQ(level, 9);
    }
    if (level == 9)
    {
        EXPECT_TRUE(eightLanes);
    }
}

TEST(MSystemInfoTest, SixteenLaneBuildsNeedTheAVX512InstructionsBesideTheirState)
{
    // Level 9 says only that the AVX-512 state is saved; the 16-lane builds also need the
    // foundation, doubleword-and-quadword, byte-and-word and vector-length instructions.
    constexpr std::uint32_t f = 1u << 16, dq = 1u << 17, bw = 1u << 30, vl = 1u << 31;
    struct Case
    {
        const char* Name;
        std::uint32_t Leaf7Ebx;
        std::uint64_t Xcr0;
        bool Wide;
    };
    const Case cases[] = {
        {"all four, state saved", f | dq | bw | vl, 0xE7, true},
        {"state not saved", f | dq | bw | vl, 0x7, false},
        {"no foundation", dq | bw | vl, 0xE7, false},
        {"no doublewords and quadwords", f | bw | vl, 0xE7, false},
        {"no bytes and words", f | dq | vl, 0xE7, false},
        {"no vector lengths", f | dq | bw, 0xE7, false},
    };
    for (const Case& c : cases)
    {
        MCpuFeatures features = FullFeatures();
        // Adding the bits keeps the AVX2 bit already there, while Xcr0 is replaced as a whole. A
        // false case therefore fails for the one thing its name says is lacking.
        features.Leaf7Ebx |= c.Leaf7Ebx;
        features.Xcr0 = c.Xcr0;
        EXPECT_EQ(MVectorDispatch::WideInstructionsIn(features), c.Wide) << c.Name;
    }

    const std::set<std::string> flags = CpuInfoFlags();
    // The table has been checked by now, so skipping gives up only the comparison with the live
    // processor.
    if (flags.empty())
        GTEST_SKIP() << "no /proc/cpuinfo flags";
    const bool listed = flags.count("avx512f") && flags.count("avx512dq") && flags.count("avx512bw") &&
                        flags.count("avx512vl");
    EXPECT_EQ(MVectorDispatch::HasWideInstructions(), listed);
}
