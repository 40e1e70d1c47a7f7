#include "mwindows/core/MControlServices.h"

#include <atomic>

namespace
{
std::atomic<MControlServices*> Registered{nullptr};
} // namespace

MControlServices* MControlServices::Get() noexcept
{
    return Registered.load(std::memory_order_acquire);
}

MControlServices* MControlServices::Set(MControlServices* services) noexcept
{
    return Registered.exchange(services, std::memory_order_acq_rel);
}
