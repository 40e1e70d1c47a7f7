#include "kernel/MProgressWindowOrBar.h"

#include "kernel/MException.h"

void MProgressWindowOrBar::SetText(const MStringT<60>& text, char force, int bar)
{
    SetTextAndUpdateIfNeeded(text, force);
    if (Window)
        Window->SetText(text, bar, force);
}

void MProgressWindowOrBar::Increase(double amount, int bar, char force)
{
    if (Window)
        Window->Increase(amount, bar, force);
    if (Bar)
        Bar->Increase(amount, force);
}

void MProgressWindowOrBar::CheckParentControl() const
{
    if (!Window && !Bar)
        throw MException::General("Error retrieving progress control.");
}

void MProgressTaskCounter::OnIncrease(MOnNotifyParams&)
{
    if (Progress.Window)
        Progress.Window->Increase(1, Progress.Window->GetBarCount() - 1, 1);
    else if (Progress.Bar)
        Progress.Bar->Increase(1, 1);
}
