/*
 * Shows the progress of a long operation as a percentage and keeps the window alive while the work
 * runs. The range, the value and the time of the last update are atomics, so they can be set from
 * other threads. The setters store first and then call UpdateThrottled, which asks for a repaint
 * at most about ten times a second unless forced. On the GUI thread it also runs an event pass, so
 * handlers may be called from inside a setter.
 */
#include "mwindows/controls/MProgressBar.h"

#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "mwindows/core/MClock.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double Epsilon = 1e-10;
constexpr std::int64_t ThrottleMilliseconds = 100;

/** Whether the calling thread may paint and run the event pass: the GUI thread, or any thread while there is no GUI. */
bool OnGUIThread() noexcept
{
    // The null test comes first, so the instance is asked only when there is one.
    return MWindows::Instance == nullptr || MWindows::Instance->IsGUIThread();
}

/** Takes the busy flag for one update and gives it back on every way out. */
class BusyGuard
{
public:
    explicit BusyGuard(std::atomic<std::int32_t>& flag) noexcept : Flag(flag)
    {
        std::int32_t expected = 0;
        // Never waits: if the flag is already 1 the exchange fails and Taken stays false. The
        // acquire here pairs with the release in the destructor.
        Taken = Flag.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard()
    {
        // Only the guard that took the flag may clear it; otherwise a refused nested update would
        // open the way while the outer one is still running.
        if (Taken)
            Flag.store(0, std::memory_order_release);
    }

    bool Taken = false;

private:
    std::atomic<std::int32_t>& Flag;
};
} // namespace

MProgressBar::MProgressBar(MControl& parent, const MStringT<60>& id, double minimum, double maximum)
    : MControl(parent, id), Minimum(minimum), Maximum(maximum), Value(minimum),
      LastUpdateTime(MGUIClock::Milliseconds())
{
    ControlType = MControlType::ProgressBar;
    LayoutRatio.Y = 0;
    Flags.TabStop = false;
    Flags.NoFocusRepaint = true;
}

MProgressBar::~MProgressBar() = default;

void MProgressBar::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (element.HasAttribute("min"))
        Minimum.store(element.GetAttribute().GetDouble(), std::memory_order_relaxed);
    if (element.HasAttribute("max"))
        Maximum.store(element.GetAttribute().GetDouble(), std::memory_order_relaxed);
    if (element.HasAttribute("value"))
        Value.store(element.GetAttribute().GetDouble(), std::memory_order_relaxed);
}

void MProgressBar::GetMinimalClientAreaSize(int& width, int& height)
{
    MFont* font = RequireStyle().GetFont(Font, this, GetControlState());
    // Without a font the caller's width and height are left untouched.
    if (font == nullptr)
        return;
    const MVector2DT<int> size = font->GetTextSize("100%");
    width = size.X;
    height = size.Y;
}

void MProgressBar::Paint(MDrawer& drawer)
{
    MStyle* style = GetStyle();
    if (style == nullptr)
        return;
    MFont* font = style->GetFont(Font, this, GetControlState());
    if (font == nullptr)
        return;
    MColor color = drawer.GetColor(MStdColor::Shape);
    // Scales the text's alpha by the style's metric: alpha 255 with a metric of 128 gives (256 *
    // 128) >> 8 = 128.
    color.A = static_cast<unsigned char>(((color.A + 1) * style->GetMetrics(MStyleMetrics::UnitAlphaProgressBar)) >> 8);
    const MStringT<60> text = MStringT<60>::Format("{0}%").arg(GetPercentage());
    MAlignedTextOut(drawer, *font, ClientRect, text, MSet<char>(0x19), color, MColorOp::AlphaBlend);
}

void MProgressBar::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    help.SetAttribute("controlname", MStringT<60>("Progress-bar"));
    help.SetAttribute("control", MStringT<60>("Progress bar shows the state during a time-consuming operation. The "
                                              "operation is finished when the progress percentage reaches 100%."));
}

void MProgressBar::SetValue(double value, char force)
{
    // An unchanged value ends here even with force, so force cannot be used to repaint the same
    // value.
    if (std::fabs(value - Value.load(std::memory_order_relaxed)) < Epsilon)
        return;
    Value.store(value, std::memory_order_relaxed);
    UpdateThrottled(force);
}

double MProgressBar::Increase(double delta, char force)
{
    const double value = Value.load(std::memory_order_relaxed) + delta;
    if (std::fabs(delta) >= Epsilon)
    {
        Value.store(value, std::memory_order_relaxed);
        UpdateThrottled(force);
    }
    // The sum is returned even when the delta was too small to be stored.
    return value;
}

void MProgressBar::SetAll(double minimum, double maximum, double value, char force)
{
    Minimum.store(minimum, std::memory_order_relaxed);
    Maximum.store(maximum, std::memory_order_relaxed);
    if (std::fabs(value - Value.load(std::memory_order_relaxed)) >= Epsilon)
    {
        Value.store(value, std::memory_order_relaxed);
        UpdateThrottled(force);
    }
    UpdateThrottled(force);
}

void MProgressBar::SetRange(double minimum, double maximum)
{
    const double oldMinimum = Minimum.exchange(minimum, std::memory_order_relaxed);
    const double oldMaximum = Maximum.exchange(maximum, std::memory_order_relaxed);
    if (oldMinimum != minimum || oldMaximum != maximum)
        UpdateThrottled(0);
}

double MProgressBar::GetRatio(double x) const noexcept
{
    const double minimum = GetMinimum();
    const double range = GetMaximum() - minimum;
    // An empty range counts as finished and avoids a division by zero; GetPercentage follows the
    // same rule with 100.
    if (std::fabs(range) < Epsilon)
        return 1.0;
    return (x - minimum) / range;
}

int MProgressBar::GetPercentage() const noexcept
{
    const double minimum = GetMinimum();
    const double range = GetMaximum() - minimum;
    if (std::fabs(range) < Epsilon)
        return 100;
    // Rounded to the nearest whole number and not limited to 0 to 100: in a range of 0 to 200, a
    // value of 50 gives 25 and a value of 300 gives 150.
    return static_cast<int>(std::lround((GetValue() - minimum) * 100.0 / range));
}

void MProgressBar::OnIncrease(MOnNotifyParams&)
{
    Increase(1.0, 1);
    // OnGUIThread is also true when there is no GUI at all, so the instance still has to be tested
    // before its window list is used.
    if (OnGUIThread() && MWindows::Instance != nullptr && MWindows::Instance->Windows.Count > 0)
        MWindows::Instance->Windows[0]->FlushMessagesOfThisWindow();
}

void MProgressBar::UpdateThrottled(char force)
{
    BusyGuard busy(Busy);
    // ProcessEvents below can lead back here through a handler, and another thread may arrive at
    // the same time. Such a call returns at once, forced or not; its value is already stored and
    // shows with a later repaint.
    if (!busy.Taken)
        return;
    const std::int64_t now = MGUIClock::Milliseconds();
    // After an update at 1000 ms, one at 1060 is skipped and one at 1100 goes through. The
    // absolute difference keeps a clock that jumped far back from blocking updates.
    if (!force && std::llabs(now - LastUpdateTime.load(std::memory_order_relaxed)) < ThrottleMilliseconds)
        return;
    LastUpdateTime.store(now, std::memory_order_relaxed);
    // Away from the GUI thread Invalidate only queues the bar for the next pass, and the pass
    // itself is left to the GUI thread.
    Invalidate();
    if (OnGUIThread())
        MKernelServices::GetGUI().ProcessEvents();
}
