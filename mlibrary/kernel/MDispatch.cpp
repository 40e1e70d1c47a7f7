#include "kernel/MDispatch.h"

#include "kernel/MSystemInfo.h"

#include <atomic>

namespace
{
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
