#include "kernel/MKernelServices.h"

#include "kernel/MEvent.h"
#include "kernel/MException.h"

#include <atomic>
#include <chrono>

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

//==================================================================================================
// Progress wrapper

void MProgressWindowOrBar::SetAll(const MStringT<60>& text, double minimum, double maximum, double value, bool force, int bar)
{
    SetTextAndUpdateIfNeeded(text, force);
    if (Window)
        Window->SetAll(text, force, minimum, maximum, value, bar);
    if (Bar)
    {
        Bar->SetRange(minimum, maximum);
        Bar->SetValue(value, force);
    }
}

void MProgressWindowOrBar::SetTextAndUpdateIfNeeded(const MStringT<60>& text, char force)
{
    if (Label)
        Label->SetText(text);
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (!force && LastLabelRepaint != 0 && now - LastLabelRepaint < 100)
        return;
    LastLabelRepaint = now;
    if (Label)
        Label->Repaint();
    MKernelServices::GetGUI().ProcessEvents();
}
