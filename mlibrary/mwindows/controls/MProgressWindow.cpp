/*
 * Builds a window of text and bar pairs and keeps it responsive while the caller's work holds the
 * GUI thread. A value report passes the cancel and level checks, changes LevelValues and ends in
 * UpdateValues, which derives what each bar shows and, when the throttle allows, repaints and
 * delivers this window's messages. A click on Cancel that arrives this way only sets a flag, which
 * the next report turns into an exception. A timer refreshes the time texts between reports. The
 * owner class at the end ties the window's life to its own.
 */
#include "mwindows/controls/MProgressWindow.h"

#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MLocale.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDialogsSupport_p.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MClock.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace MDialogsDetail;

namespace
{
constexpr double Epsilon = 1e-10;
constexpr std::int64_t ThrottleMilliseconds = 100;
constexpr int StatisticsPeriodMilliseconds = 1000;

/** value held to minimum … maximum; a value that is no number, or an empty range, gives the minimum. */
double Clamp(double value, double minimum, double maximum) noexcept
{
    // The comparisons are arranged so that NaN fails them and ends at minimum. An inverted range
    // ends there too: 5 in 10 … 0 is first cut to 0, which is below 10, so the result is 10.
    const double below = value > maximum ? maximum : value;
    return below >= minimum ? below : minimum;
}

double Clamp01(double value) noexcept
{
    return Clamp(value, 0.0, 1.0);
}

/** The throttle lets a repaint through when forced, or when the clock moved 100 ms either way. */
bool IsDue(std::int64_t now, std::int64_t last, char force) noexcept
{
    // The absolute difference matters when the clock is set back: a plain now - last would stay
    // negative and hold repaints off until the clock caught up.
    return force != 0 || std::llabs(now - last) >= ThrottleMilliseconds;
}

/** An empty one-line text. */
MContent EmptyLine()
{
    return MContent("", MSet<char>(24));
}
} // namespace

//==============================================================================
// Construction

std::int64_t MProgressWindow::LocalSeconds() noexcept
{
    return MDateTime::GetCurrent().DateTimeToSeconds();
}

MProgressWindow::SecondsSource MProgressWindow::Seconds = &MProgressWindow::LocalSeconds;

MProgressWindow::MProgressWindow(MControl& parent, MContent message, double minimum, double maximum, double value,
                                 char cancellable, int levels, MStringT<60> caption)
    : MWindow(DialogRoot(parent), MStringT<60>())
{
    MakeWindow(&parent, caption.IsEmpty() ? MStringT<60>("Wait please...") : caption, true, MVector2DT<int>(0, 0),
               MVector2DT<int>(1, 1), false, false);
    CaptionButtons = MCaptionButtonBits::Minimize;
    WindowFlags.ResizableX = false;
    WindowFlags.ResizableY = false;
    WindowFlags.AutoDetectResizability = false;
    WindowFlags.CloseModalWindowsOnDeactivation = false;
    WindowFlags.AutoSaveState = false;
    Flags.CloseOnEscape = false;
    if (caption.IsEmpty())
        SetCaptionType(MCaptionType::None);
    else
        SetCaption(caption, MCaptionType::Normal);

    new MLayoutOccupyBorder(*this, 8, 8, 8, 8);

    CancelButton = new MButton(*this, "cancel", MContent("Cancel", MStdIcon::Cancel, MSide::Right),
                               MButton::Handler(this, &MProgressWindow::OnCancel));
    CancelButton->MinimalClientSize.Y = 24;
    (new MLayoutBottom(*this))->Add(*CancelButton);
    CancelButton->SetVisible(cancellable != 0);

    StatisticsContainer = new MContainer(*this, "StatisticsContainer");
    (new MLayoutBottom(*this))->Add(*StatisticsContainer);
    auto* image = new MStatic(*StatisticsContainer, "image", MContent(MStdBitmap::Notice));
    (new MLayoutLeft(*StatisticsContainer))->Add(*image);
    auto* texts = new MLayoutHorizontal(*StatisticsContainer);
    Statistics = new MStatic(*StatisticsContainer, "Statistics", EmptyLine());
    Statistics->MinimalClientSize.X = 250;
    texts->Add(*Statistics);
    CustomStatistics = new MStatic(*StatisticsContainer, "CustomStatistics", EmptyLine());
    texts->Add(*CustomStatistics);

    auto* column = new MLayoutVertical(*this);
    // All four pairs are built whatever levels says, so that SetProgressBarCount can change the
    // count later by visibility alone.
    for (int level = 0; level < MaximalLevels; ++level)
    {
        // Deeper levels start at their minimum, where a new value of the level above puts them.
        LevelValues[level] = level == 0 ? Clamp(value, minimum, maximum) : minimum;
        MStatic* info = new MStatic(*this, "info", level == 0 ? message : EmptyLine());
        info->LayoutRatio = MVector2DT<int>(100, 100);
        info->LayoutBorder = MVector2DT<int>(10, 10);
        info->MinimalClientSize.Y = 40;
        column->Add(*info);
        Infos[level] = info;
        auto* bar = new MProgressBar(*this, "progress", minimum, maximum);
        // Not shown yet: no repaint and no event pass while the window is being built.
        bar->SetValue(LevelValues[level], 0);
        bar->LayoutBorder = MVector2DT<int>(3, 3);
        column->Add(*bar);
        Bars[level] = bar;
    }
    SetProgressBarCount(levels);
    StartTime = Seconds();
    // The statistics' three lines are there before the window measures itself.
    UpdateStatistics();
}

MProgressWindow::~MProgressWindow()
{
    // OnTimer reads Bars and writes Statistics, so the ticks have to end before the base
    // destructors take the controls down.
    Stop();
}

void MProgressWindow::Show()
{
    ShowModal();
    Update();
}

void MProgressWindow::InitializeControl()
{
    MWindow::InitializeControl();
    Start(StatisticsPeriodMilliseconds);
    UpdateValues(1);
}

void MProgressWindow::OnTimer()
{
    UpdateStatistics();
}

//==============================================================================
// Reports

void MProgressWindow::SetProgressBarCount(int levels)
{
    LevelCount = levels > MaximalLevels ? MaximalLevels : levels < 2 ? 1 : levels;
    for (int level = 0; level < MaximalLevels; ++level)
    {
        Infos[level]->SetVisible(level == 0 || level < LevelCount);
        Bars[level]->SetVisible(level < LevelCount);
    }
    ReInitialize();
}

void MProgressWindow::Set(double value, int level, char force)
{
    AssertGUIThread();
    // Checked before the level, so that even a report for an unused level stops a cancelled
    // operation.
    TestCancelledState();
    if (!IsUsedLevel(level))
        return;
    MProgressBar& bar = *Bars[level];
    const double shown = Clamp(value, bar.GetMinimum(), bar.GetMaximum());
    // Only the whole operation starting over restarts the clock, not a nested level's next item.
    if (level == 0 && shown == bar.GetMinimum() && ShowStatistics)
        StartTime = Seconds();
    // An unchanged value ends here even when forced: no repaint, no message pass, and the deeper
    // levels keep their values. The clock restart comes first, so reporting the minimum again just
    // before the work begins still resets the elapsed time.
    if (std::fabs(LevelValues[level] - shown) < Epsilon)
        return;
    LevelValues[level] = shown;
    // A finished item must not count twice: with 0 … 10 on two levels, going from 3 to 4 while
    // level 1 still stood at 10 would show 5 instead of 4.
    for (int deeper = level + 1; deeper < LevelCount; ++deeper)
        LevelValues[deeper] = Bars[deeper]->GetMinimum();
    UpdateValues(force);
}

void MProgressWindow::Increase(double step, int level, char force)
{
    TestCancelledState();
    if (!IsUsedLevel(level))
        return;
    // Starts from LevelValues, not from the bar, whose value includes the fraction of the level
    // below: at 3 with level 1 half done the bar holds 3.5, and a step of 1 must give 4, not 4.5.
    Set(LevelValues[level] + step, level, force);
}

void MProgressWindow::SetText(MContent text, int level, char force)
{
    AssertGUIThread();
    TestCancelledState();
    if (!IsUsedLevel(level))
        return;
    ShowText(text, level, force);
}

void MProgressWindow::SetText(const MStringT<60>& text, int level, char force)
{
    SetText(MContent(text, MSet<char>(24)), level, force);
}

void MProgressWindow::SetAll(MContent text, double minimum, double maximum, double value, int level, char force)
{
    AssertGUIThread();
    TestCancelledState();
    if (!IsUsedLevel(level))
        return;
    if (level == 0 && std::fabs(minimum - value) < Epsilon && ShowStatistics)
        StartTime = Seconds();
    ShowText(text, level, 0);
    const double shown = Clamp(value, minimum, maximum);
    MProgressBar& bar = *Bars[level];
    if (std::fabs(LevelValues[level] - shown) >= Epsilon || std::fabs(bar.GetMinimum() - minimum) >= Epsilon ||
        std::fabs(bar.GetMaximum() - maximum) >= Epsilon)
    {
        LevelValues[level] = shown;
        bar.SetAll(minimum, maximum, shown, 0);
        for (int deeper = level + 1; deeper < LevelCount; ++deeper)
            LevelValues[deeper] = Bars[deeper]->GetMinimum();
    }
    UpdateValues(force);
}

void MProgressWindow::SetAll(const MStringT<60>& text, char force, double minimum, double maximum, double value,
                             int level)
{
    SetAll(MContent(text, MSet<char>(24)), minimum, maximum, value, level, force);
}

void MProgressWindow::ShowText(const MContent& text, int level, char force)
{
    MStatic& info = *Infos[level];
    info.SetContentUnsafe(text);
    const std::int64_t now = MGUIClock::Milliseconds();
    if (!IsDue(now, LastTextRepaint, force))
        return;
    // Stamped before the messages are delivered, so that a report made by a handler inside that
    // pass already finds the throttle running. It is separate from LastRepaint, so texts and bars
    // do not use up each other's turn.
    LastTextRepaint = now;
    info.Invalidate();
    FlushMessagesOfThisWindow();
}

void MProgressWindow::UpdateValues(char force)
{
    AssertGUIThread();
    TestCancelledState();
    // From the deepest used level up: each bar shows its value plus the completed fraction of
    // the level below as one unit of its own range.
    double below = 0;
    for (int level = LevelCount - 1; level >= 0; --level)
    {
        MProgressBar& bar = *Bars[level];
        // With 0 … 10 on two levels at 3 and 5, level 1 has the ratio 0.5, so bar 0 holds 3.5. The
        // order is essential, because each bar needs the finished result below it. A bar at its
        // maximum with a nested fraction on top may pass 1 (11 of 10), hence the clamp.
        bar.SetValue(LevelValues[level] + below, force);
        below = Clamp01(bar.GetRatio(bar.GetValue()));
    }
    UpdateStatistics();
    const std::int64_t now = MGUIClock::Milliseconds();
    if (!IsDue(now, LastRepaint, force))
        return;
    LastRepaint = now;
    // The bars' own throttles may have skipped their repaint; the window shows them all now.
    for (int level = 0; level < LevelCount; ++level)
        Bars[level]->Invalidate();
    Update();
    FlushMessagesOfThisWindow();
}

void MProgressWindow::UpdateStatistics()
{
    if (!ShowStatistics)
        return;
    const double fraction = Clamp01(Bars[0]->GetRatio(Bars[0]->GetValue()));
    // A clock set back shows no negative time.
    const std::int64_t elapsed = std::max<std::int64_t>(0, Seconds() - StartTime);
    const MLocale locale;
    MStringT<60> estimated;
    MStringT<60> remaining;
    if (fraction > 1e-8)
    {
        // 30 seconds at fraction 0.25 give a total of 120 and 90 remaining. Up to the 1e-8 limit
        // both texts stay empty, since dividing by almost nothing gives no usable estimate.
        const auto total = static_cast<std::int64_t>(static_cast<double>(elapsed) / fraction);
        estimated = locale.SecondsToStringLong(total);
        remaining = locale.SecondsToStringLong(total - elapsed);
    }
    MStringT<60> text;
    text = MStringT<60>::Format("Elapsed: {0}\nEstimated: {1}\nRemaining: {2}")
               .arg(locale.SecondsToStringLong(elapsed))
               .arg(estimated)
               .arg(remaining);
    Statistics->SetContent(MContent(text, MSet<char>(8)));
}

void MProgressWindow::TestCancelledState()
{
    // With CancellationThrows off, reports go on working after a confirmed Cancel, and the
    // operation has to look at CancelRequested itself.
    if (CancelRequested && CancellationThrows)
        throw MException(MStringT<60>(), "Processing has been cancelled.", 0);
}

// Normally runs inside the message pass of a report, with the operation waiting further down the
// stack. It therefore only records the answer; the exception is raised later, in the operation's
// own call.
void MProgressWindow::OnCancel(MOnClickParams&)
{
    // A second click that was queued while the question was open asks nothing more.
    if (CancelRequested)
        return;
    if (MShowYesNo(*this, MContent("Are you sure that you want to cancel the operation?", MSet<char>(24)), 0,
                   MStringT<60>(), 0) != 0)
        CancelRequested = true;
}

//==============================================================================
// MProgressWindowOwner

MProgressWindowOwner::MProgressWindowOwner(MControl& parent, MContent message, double minimum, double maximum,
                                           double value, char cancellable, int levels, MStringT<60> caption)
{
    // Held by unique_ptr until Show has succeeded: if Show throws, this class's destructor does
    // not run, and a raw member would leak the window.
    auto window = std::make_unique<MProgressWindow>(parent, message, minimum, maximum, value, cancellable, levels,
                                                    caption);
    window->Show();
    OwnedWindow = window.release();
    Window = OwnedWindow;
}

MProgressWindowOwner::~MProgressWindowOwner()
{
    MProgressWindow* window = OwnedWindow;
    OwnedWindow = nullptr;
    Window = nullptr;
    if (window == nullptr)
        return;
    // Called while the object is still complete, so virtual calls made from it reach
    // MProgressWindow's overrides, which is no longer so inside the base destructors.
    window->BeforeDestruction();
    delete window;
}
