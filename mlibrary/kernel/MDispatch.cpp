/*
 * Supplies the instruction-set level by which kernel builds are chosen, letting a forced level
 * override the detected one, and separately tests for the wide instructions.
 */
#include "kernel/MDispatch.h"

#include "kernel/MSystemInfo.h"

#include <atomic>
#include <cstdint>

namespace
{
// Negative means no level is forced. Relaxed access suffices because the number stands alone and
// publishes no other data.
std::atomic<int> ForcedLevel{-1};
} // namespace

int MVectorDispatch::GetLevel() noexcept
{
    const int forced = ForcedLevel.load(std::memory_order_relaxed);
    return forced >= 0 ? forced : MSystemInformationBase::GetInstructionSet();
}

void MVectorDispatch::ForceLevelForTesting(int level) noexcept
{
    ForcedLevel.store(level < 0 ? -1 : level, std::memory_order_relaxed);
}

bool MVectorDispatch::WideInstructionsIn(const MCpuFeatures& features) noexcept
{
    // CPUID leaf 7 EBX: AVX512F (bit 16), AVX512DQ (17), AVX512BW (30), AVX512VL (31).
    constexpr std::uint32_t wideMask = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    return MSystemInformationBase::ComputeInstructionSet(features) >= 9 && (features.Leaf7Ebx & wideMask) == wideMask;
}

bool MVectorDispatch::HasWideInstructions() noexcept
{
    static const bool wide = WideInstructionsIn(MSystemInformationBase::ReadCpuFeatures());
    return wide;
}
