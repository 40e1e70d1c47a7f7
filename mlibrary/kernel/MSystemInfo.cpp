#include "kernel/MSystemInfo.h"

#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <atomic>
#include <climits>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

namespace
{
constexpr bool Bit(std::uint64_t word, int bit) noexcept { return ((word >> bit) & 1) != 0; }

constexpr bool AllBits(std::uint64_t word, std::uint64_t mask) noexcept
{
    return (word & mask) == mask;
}

// FPU, CMOV, MMX, FXSR and SSE in leaf 1 EDX.
constexpr std::uint32_t BaseEdxMask = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25);
// SSE state (bit 1) and AVX state (bit 2) in XCR0.
constexpr std::uint64_t AvxStateMask = (1u << 1) | (1u << 2);
// AVX-512 opmask (bit 5) and upper halves of ZMM0-15 (bit 6).
constexpr std::uint64_t Avx512StateMask = (1u << 5) | (1u << 6);
} // namespace

int MSystemInformationBase::ComputeInstructionSet(const MCpuFeatures& f) noexcept
{
    if (f.MaxLeaf < 1 || !AllBits(f.Leaf1Edx, BaseEdxMask))
        return 0;
    if (!Bit(f.Leaf1Edx, 26))
        return 1;
    if (!Bit(f.Leaf1Ecx, 0))
        return 2;
    if (!Bit(f.Leaf1Ecx, 9))
        return 3;
    if (!Bit(f.Leaf1Ecx, 19))
        return 4;
    if (!Bit(f.Leaf1Ecx, 20) || !Bit(f.Leaf1Ecx, 23))
        return 5;
    // AVX needs the operating system to save the YMM state, else its registers get lost on a
    // context switch (and the instructions fault).
    if (!Bit(f.Leaf1Ecx, 27) || !AllBits(f.Xcr0, AvxStateMask) || !Bit(f.Leaf1Ecx, 28))
        return 6;
    // The 8-lane kernels that levels 8 and 9 select use fused multiply-add, so a processor (or
    // a virtual machine) that reports AVX2 but masks FMA must stay at level 7.
    if (f.MaxLeaf < 7 || !Bit(f.Leaf7Ebx, 5) || !Bit(f.Leaf1Ecx, 12))
        return 7;
    // Level 9 promises usable AVX-512 state: the processor must support the components and the
    // operating system must save them.
    if (f.MaxLeaf < 13 || !AllBits(f.Leaf13Eax, Avx512StateMask) || !AllBits(f.Xcr0, Avx512StateMask))
        return 8;
    return 9;
}

MCpuFeatures MSystemInformationBase::ReadCpuFeatures() noexcept
{
    MCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    f.MaxLeaf = __get_cpuid_max(0, nullptr);
    if (f.MaxLeaf >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        f.Leaf1Ecx = ecx;
        f.Leaf1Edx = edx;
    }
    if (f.MaxLeaf >= 7)
    {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.Leaf7Ebx = ebx;
    }
    if (f.MaxLeaf >= 13)
    {
        __cpuid_count(13, 0, eax, ebx, ecx, edx);
        f.Leaf13Eax = eax;
    }
    // XGETBV faults unless the operating system has enabled it (OSXSAVE).
    if (Bit(f.Leaf1Ecx, 27))
    {
        unsigned low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        f.Xcr0 = (std::uint64_t(high) << 32) | low;
    }
#endif
    return f;
}

int MSystemInformationBase::GetInstructionSet() noexcept
{
    // Threads racing through the first call all compute the same value.
    static std::atomic<int> level{-1};
    int value = level.load(std::memory_order_relaxed);
    if (value < 0)
    {
        value = ComputeInstructionSet(ReadCpuFeatures());
        level.store(value, std::memory_order_relaxed);
    }
    return value;
}

//==============================================================================
// System information: processor summary for the user.

int MSystemInformation::GetCurrentArchitectureIndex() noexcept
{
    const int index = GetInstructionSet() - 1;
    return index < 0 ? 0 : (index > 8 ? 8 : index);
}

int MSystemInformation::GetCPUCount() noexcept
{
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

void MSystemInformation::AddSystemInfoArch(MStringT<60>& text, const MStringT<60>& name, bool supported, bool used)
{
    text << name << ": ";
    if (supported)
        text << (used ? "<cgreen>yes</cgreen>" : "<cgreen>yes (not fully used)</cgreen>");
    else
        text << (used ? "<cred>ERROR! NOT AVAILABLE BUT USED!</cred>" : "<cred>no</cred>");
    text << "\n<p>";
}

MStringT<60> MSystemInformation::GetSystemInfo()
{
    // The first four sets are what the build relies on; the wider ones serve only the dispatched
    // kernels, so they count as not fully used.
    static const struct
    {
        const char* Name;
        int AboveLevel;
        bool Used;
    } sets[] = {
        {"SSE2", 1, true}, {"SSE3", 2, true},  {"SSSE3", 3, true}, {"SSE41", 4, true},
        {"SSE42", 5, false}, {"AVX", 6, false}, {"AVX2", 7, false}, {"AVX512", 8, false},
    };
    const int level = GetInstructionSet();
    MStringT<60> text = "Instruction set support:\n<p>";
    for (const auto& set : sets)
        AddSystemInfoArch(text, MStringT<60>::FromStaticText(set.Name), level > set.AboveLevel, set.Used);
    return text;
}

void MSetDenormalsAreZeroAndFlushToZero() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned DenormalsAreZero = 1u << 6;
    constexpr unsigned FlushToZero = 1u << 15;
    _mm_setcsr(_mm_getcsr() | DenormalsAreZero | FlushToZero);
#endif
}

//==============================================================================
// Version comparison

namespace
{
// An optional '-' and decimal digits up to the first other character; no digits read 0. Kept in
// 64 bits and saturated, so long numeric parts (build stamps) neither wrap nor overflow.
long long ReadVersionPart(const MStringT<60>& part) noexcept
{
    int i = 0;
    const bool negative = part.GetLength() > 0 && part.GetAt(0).Code == u'-';
    if (negative)
        i = 1;
    long long value = 0;
    for (; i < part.GetLength(); ++i)
    {
        const char16_t c = part.GetAt(i).Code;
        if (c < u'0' || c > u'9')
            break;
        value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}
} // namespace

bool MIsNewerVersion(const MStringT<60>& a, const MStringT<60>& b)
{
    if (a == b)
        return false;
    MStringList partsA, partsB;
    MSplit(a, MChar(u'.'), partsA);
    MSplit(b, MChar(u'.'), partsB);
    const int count = partsA.Count < partsB.Count ? partsA.Count : partsB.Count;
    for (int i = 0; i < count; ++i)
    {
        const long long x = ReadVersionPart(partsA[i]);
        const long long y = ReadVersionPart(partsB[i]);
        if (x != y)
            return x > y;
    }
    return false;
}

//==============================================================================
// Virtual memory

namespace
{
long long RoundUpToPages(long long size) noexcept
{
    const long long page = MVirtualBlockSize();
    return (size + page - 1) / page * page;
}
} // namespace

long long MVirtualBlockSize() noexcept
{
    static const long long pageSize = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<long long>(value) : 4096LL;
    }();
    return pageSize;
}

void* MVirtualReserve(long long size) noexcept
{
    if (size <= 0 || size > LLONG_MAX - MVirtualBlockSize())
        return nullptr;
    void* memory = mmap(nullptr, static_cast<size_t>(RoundUpToPages(size)), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void MVirtualAlloc(void* memory, long long usedSize, long long keptSize) noexcept
{
    const long long used = RoundUpToPages(usedSize);
    const long long kept = RoundUpToPages(keptSize);
    if (memory != nullptr && used > kept && kept >= 0)
        madvise(static_cast<char*>(memory) + kept, static_cast<size_t>(used - kept), MADV_DONTNEED);
}

void MVirtualFree(void* memory, long long size) noexcept
{
    if (memory != nullptr && size > 0)
        munmap(memory, static_cast<size_t>(size));
}
