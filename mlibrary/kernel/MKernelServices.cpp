#include "kernel/MKernelServices.h"

#include "kernel/MEvent.h"
#include "kernel/MException.h"

#include <atomic>

namespace
{
MGUIServices HeadlessGUI;
constinit std::atomic<MGUIServices*> RegisteredGUI{nullptr};
} // namespace

void MGUIServices::ProcessEvents()
{
    MCatchAllGuard(MStringT<60>("MWindows::ProcessEvents"), [] { MEventProcessor::Global.ExecuteEvents(); });
}

MGUIServices& MKernelServices::GetGUI() noexcept
{
    MGUIServices* services = RegisteredGUI.load(std::memory_order_acquire);
    return services ? *services : HeadlessGUI;
}

void MKernelServices::SetGUI(MGUIServices* services) noexcept
{
    RegisteredGUI.store(services, std::memory_order_release);
}
