#include "kernel/MKernelServices.h"

#include "kernel/MEvent.h"
#include "kernel/MException.h"

#include <atomic>

namespace
{
constinit std::atomic<MGUIServices*> RegisteredGUI{nullptr};

/** The headless default; never destroyed, so the globals' teardown at process exit can still reach it. */
MGUIServices& GetHeadlessGUI() noexcept
{
    static MGUIServices& headless = *new MGUIServices();
    return headless;
}
} // namespace

void MGUIServices::ProcessEvents()
{
    MCatchAllGuard(MStringT<60>("MWindows::ProcessEvents"), [] { MEventProcessor::Global.ExecuteEvents(); });
}

MGUIServices& MKernelServices::GetGUI() noexcept
{
    MGUIServices* services = RegisteredGUI.load(std::memory_order_acquire);
    return services ? *services : GetHeadlessGUI();
}

void MKernelServices::SetGUI(MGUIServices* services) noexcept
{
    RegisteredGUI.store(services, std::memory_order_release);
}
