/*
 * Passes progress reports on to whichever of a window, a label and an inline bar are present,
 * skipping null ones. Text reports share one time-throttled step that repaints the label and, on
 * the GUI thread, processes events. The task counter turns finished tasks into single steps of a
 * bar.
 */
#include "kernel/MProgressWindowOrBar.h"

#include "kernel/MException.h"

#include <cstdlib>
#include <ctime>

long long (*MProgressWindowOrBar::Clock)() noexcept = &MProgressWindowOrBar::SystemMilliseconds;

long long MProgressWindowOrBar::SystemMilliseconds() noexcept
{
    constexpr long long secondsTo2001 = 978307200;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<long long>(now.tv_sec) - secondsTo2001) * 1000 + now.tv_nsec / 1000000;
}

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
    // The absolute time may be set back: a difference of 100 ms either way lets the label repaint.
    const long long now = Clock();
    const long long last = LastLabelRepaint.load(std::memory_order_relaxed);
    // A last time of 0 means no repaint yet, so the first report passes. With a last time of 5000,
    // 5099 stops here, while 5100 and 4900 go on.
    if (!force && last != 0 && std::llabs(now - last) < 100)
        return;
    // Stored before events are processed, so that an unforced report made from within that pass is
    // throttled instead of starting another pass.
    LastLabelRepaint.store(now, std::memory_order_relaxed);
    if (Label)
        Label->Repaint();
    MGUIServices& gui = MKernelServices::GetGUI();
    if (gui.IsGUIThread())
        gui.ProcessEvents();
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
    // A label alone does not count as a progress control.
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
