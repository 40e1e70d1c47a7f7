#include "kernel/MProgressWindowOrBar.h"

#include "kernel/MException.h"

#include <chrono>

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
