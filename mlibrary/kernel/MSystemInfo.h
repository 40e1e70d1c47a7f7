#pragma once

#include "kernel/MKernelForward.h"

#include <cstdint>

// Kept light (the vector kernels read the level through it): strings are only declared here.

//==============================================================================
// System information: the processor's instruction-set level.
//
// The level is the single number the vectorised kernels choose their variant by; it is worked
// out once per process from CPUID and the extended-control register and then kept.
//==============================================================================

/** The processor feature words the instruction-set ladder reads. */
struct MCpuFeatures
{
    /** Highest standard CPUID leaf; 0 when the processor reports no feature leaf. */
    std::uint32_t MaxLeaf = 0;
    /** CPUID leaf 1, registers ECX and EDX. */
    std::uint32_t Leaf1Ecx = 0;
    std::uint32_t Leaf1Edx = 0;
    /** CPUID leaf 7 sub-leaf 0, register EBX. */
    std::uint32_t Leaf7Ebx = 0;
    /** CPUID leaf 13 sub-leaf 0, register EAX: the state components the processor supports. */
    std::uint32_t Leaf13Eax = 0;
    /** XGETBV(0): the state components the operating system saves; 0 unless OSXSAVE is set. */
    std::uint64_t Xcr0 = 0;
};

/** Processor facts shared by every platform's system information. */
class MSystemInformationBase
{
public:
    /**
     * The processor's instruction-set level, 0 to 9: 0 nothing usable, 1 SSE, 2 SSE2, 3 SSE3,
     * 4 SSSE3, 5 SSE4.1, 6 SSE4.2 and POPCNT, 7 AVX with the operating system saving its state,
     * 8 AVX2 with fused multiply-add, 9 in addition the AVX-512 opmask and upper-ZMM state
     * supported by the processor and saved by the operating system.
     * Worked out at the first call and kept; any thread may call it at any time. Processors
     * other than x86-64 give 0.
     */
    static int GetInstructionSet() noexcept;

    /** The ladder of `GetInstructionSet` over given feature words (pure; for tests). */
    static int ComputeInstructionSet(const MCpuFeatures& features) noexcept;

    /** The feature words of the running processor (all zero on other processor families). */
    static MCpuFeatures ReadCpuFeatures() noexcept;
};

//==============================================================================
// System information: processor summary for the user.

/** System facts of this platform. */
class MSystemInformation : public MSystemInformationBase
{
public:
    /** The instruction-set level minus one, clamped to 0..8 (levels 0 and 1 give 0, level 9 gives 8). */
    static int GetCurrentArchitectureIndex() noexcept;

    /** The number of hardware threads (at least 1). */
    static int GetCPUCount() noexcept;

    /** Whether the program runs translated on an ARM Windows machine: never on this platform. */
    static bool IsWindowsOnARM() noexcept { return false; }

    /**
     * A styled text (the styled-text markup of the GUI) listing which instruction sets the
     * processor supports and whether the build uses them: "Instruction set support:\n<p>"
     * followed by one AddSystemInfoArch line each for SSE2, SSE3, SSSE3, SSE41, SSE42, AVX, AVX2
     * and AVX512.
     */
    static MStringT<60> GetSystemInfo();

    /**
     * Appends "name: " and a coloured verdict, then "\n<p>": supported and used
     * "<cgreen>yes</cgreen>", supported only "<cgreen>yes (not fully used)</cgreen>", used but
     * missing "<cred>ERROR! NOT AVAILABLE BUT USED!</cred>", neither "<cred>no</cred>".
     */
    static void AddSystemInfoArch(MStringT<60>& text, const MStringT<60>& name, bool supported, bool used);
};

/**
 * Sets denormals-are-zero and flush-to-zero for SSE arithmetic on the calling thread (the MXCSR
 * bits 6 and 15), so that signal code never runs into the slow denormal paths. Nothing on other
 * processor families.
 */
void MSetDenormalsAreZeroAndFlushToZero() noexcept;

//==============================================================================
// Version comparison

/**
 * True when the dotted version text `a` is newer than `b`. Equal texts (ignoring case and
 * diacritics) are not newer. Otherwise both are cut at '.' and the parts are compared pairwise
 * as integers (an optional '-' and the decimal digits up to the first other character; no digits
 * read as 0) up to the shorter count: the first unequal pair decides; all equal gives false, so a
 * version with extra trailing parts is not newer ("1.2.1" against "1.2" is false).
 */
bool MIsNewerVersion(const MStringT<60>& a, const MStringT<60>& b);

//==============================================================================
// Virtual memory: large zero-filled ranges for audio buffers.

/** The page size in bytes, read once from the system and kept. */
long long MVirtualBlockSize() noexcept;

/**
 * Reserves and maps `size` bytes, raised to whole pages, at a place the system chooses. The
 * memory reads as zeros and is usable at once. Null when size is 0 or negative or when the
 * system refuses. Release with MVirtualFree.
 */
void* MVirtualReserve(long long size) noexcept;

/**
 * Raises both sizes to whole pages; when `usedSize` is then larger than `keptSize`, tells the
 * system that the pages of the range from keptSize up to usedSize are no longer needed (they
 * read as zeros afterwards); otherwise does nothing.
 */
void MVirtualAlloc(void* memory, long long usedSize, long long keptSize) noexcept;

/** Returns a range obtained from MVirtualReserve (the same size); null is ignored. */
void MVirtualFree(void* memory, long long size) noexcept;
