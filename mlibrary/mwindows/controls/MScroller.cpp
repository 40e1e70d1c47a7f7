/*
 * Shows a content panel through a smaller client area and shifts it by the positions of two scroll
 * bars. Those positions are the record of how far the view has moved: ScrollViewBy changes a bar,
 * the bar's change event runs OnScrollBarMove, and the initialisation that follows turns the
 * position into the container's offset. Each initialisation measures the content, then settles the
 * horizontal direction, then the vertical one. With the Scrolling bit off, the container becomes
 * the client layout and its offset returns to zero.
 */
#include "mwindows/controls/MScroller.h"

#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MControlsSupport_p.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <climits>

using MControlsDetail::NotInitializedScope;

MScroller::MScroller(MControl& parent, const MStringT<60>& id, MOrientation::Set orientation, MControlType::Enum type)
    : MControl(parent, id), Orientation(orientation)
{
    ControlType = type;
    Flags.TabStop = false;
    // The content's size must not reach the scroller through its free child.
    Flags.SizeFromFreeChildren = false;
    Corner = new MLayoutCorner(*this);
    if (MStyle* style = GetMainStyle(); style != nullptr)
        Corner->Space = style->GetMetrics(MStyleMetrics::ScrollerLayoutSpace);
    HScrollBar = new MScrollBar(*this, "hscrollbar", MOrientation::Horizontal, 0, 100, 0, 10);
    VScrollBar = new MScrollBar(*this, "vscrollbar", MOrientation::Vertical, 0, 100, 0, 10);
    Corner->BottomLayout.Add(*HScrollBar);
    Corner->RightLayout.Add(*VScrollBar);
    HScrollBar->OnChange.Add(this, &MScroller::OnScrollBarMove);
    VScrollBar->OnChange.Add(this, &MScroller::OnScrollBarMove);
    Container = new MContainer(*this, "ScrollerContainer");
}

MScroller::~MScroller() = default;

void MScroller::SetScrolling(bool scrolling) noexcept
{
    Settings = static_cast<std::uint8_t>(scrolling ? Settings | Scrolling : Settings & ~Scrolling);
}

void MScroller::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (element.HasAttribute("hscrollbar"))
        HScrollBar->SetVisible(element.GetAttribute().GetInt32() != 0);
    if (element.HasAttribute("vscrollbar"))
        VScrollBar->SetVisible(element.GetAttribute().GetInt32() != 0);
}

// Leaves width or height as the caller passed it in a direction that scrolls, so large content
// there does not raise the scroller's own minimum.
void MScroller::GetMinimalClientAreaSize(int& width, int& height)
{
    const bool scrolling = (Settings & Scrolling) != 0;
    if (!(scrolling && Uses(MOrientation::Horizontal)))
        width = Container->MinimalSize.X;
    if (!(scrolling && Uses(MOrientation::Vertical)))
        height = Container->MinimalSize.Y;
}

void MScroller::InitializeControl()
{
    const bool scrolling = (Settings & Scrolling) != 0;
    HScrollBar->Flags.Visible = scrolling && Uses(MOrientation::Horizontal);
    VScrollBar->Flags.Visible = scrolling && Uses(MOrientation::Vertical);
    SetClientLayout(scrolling ? nullptr : Container);
    {
        NotInitializedScope scope(*Window);
        Container->DetectMinimalSize();
    }
    MControl::InitializeControl();
    if (!scrolling)
    {
        Container->ScrollOffset = MVector2DT<int>(0, 0);
        return;
    }
    Container->Position = MVector2DT<int>(0, 0);
    const int width = Container->Size.X;
    ScrollDirection(*HScrollBar, false);
    // Horizontal comes first because the width can decide the height: wrapped text, say, grows
    // taller in a narrower container. The new width is laid out and measured here, so that the
    // vertical pass reads the matching MinimalSize.Y.
    if ((Settings & RelayoutAfterWidthChange) != 0 && Container->Size.X != width)
    {
        Container->InitializeAllControls();
        NotInitializedScope scope(*Window);
        Container->DetectMinimalSize();
    }
    ScrollDirection(*VScrollBar, true);
}

// With 500 pixels of content, a client length of 200 and the bar at 120, the container gets offset
// −120 and extent 500. With 150 pixels of content the bar is set to full size at position 0, and
// the extent is the client's 200.
void MScroller::ScrollDirection(MScrollBar& bar, bool vertical)
{
    const int client = vertical ? ClientRect.Bottom - ClientRect.Top + 1 : ClientRect.Right - ClientRect.Left + 1;
    const int content = vertical ? Container->MinimalSize.Y : Container->MinimalSize.X;
    const int size = std::max(content, client);
    int& offset = vertical ? Container->ScrollOffset.Y : Container->ScrollOffset.X;
    int& extent = vertical ? Container->Size.Y : Container->Size.X;
    if (bar.Flags.Visible)
    {
        // Notify is 0 in both calls: a change event would run OnScrollBarMove and start another
        // initialisation inside this one.
        if (content > client)
            bar.SetAll(0, size, bar.ScrollPosition, client, 0);
        else
            bar.SetFullSize(0);
        offset = -bar.ScrollPosition;
        extent = size;
    }
    else
        extent = client;
}

void MScroller::Actualise()
{
    Container->DetectMinimalSize();
    Initialize();
}

void MScroller::OnScrollBarMove(MOnNotifyParams&)
{
    Initialize();
    Invalidate();
    Update();
}

MVector2DT<int> MScroller::ScrollToShow(const MRectT<int>& rect)
{
    // The content shows in the layout area, where the scrolled container lies.
    const MRectT<int> view(WindowPosition.X + LayoutRect.Left, WindowPosition.Y + LayoutRect.Top,
                           WindowPosition.X + LayoutRect.Right, WindowPosition.Y + LayoutRect.Bottom);
    // For a view of 0 … 99, a rect of 120 … 149 needs min(50, 120) = 50, which brings its end into
    // view. A rect of 120 … 300 needs min(201, 120) = 120, which puts its start at the view's
    // start.
    const auto needed = [](int low, int high, int viewLow, int viewHigh) {
        if (high > viewHigh)
            return std::min(high - viewHigh, low - viewLow);
        return low < viewLow ? low - viewLow : 0;
    };
    return ScrollViewBy(MVector2DT<int>(needed(rect.Left, rect.Right, view.Left, view.Right),
                                        needed(rect.Top, rect.Bottom, view.Top, view.Bottom)));
}

MVector2DT<int> MScroller::ScrollViewBy(MVector2DT<int> delta)
{
    MVector2DT<int> moved(0, 0);
    if ((Settings & Scrolling) == 0)
        return moved;
    for (const bool vertical : {false, true})
    {
        MScrollBar& bar = vertical ? *VScrollBar : *HScrollBar;
        const int by = vertical ? delta.Y : delta.X;
        if (!bar.Flags.Visible || by == 0)
            continue;
        const int before = bar.ScrollPosition;
        // The sum is formed in 64 bits, as position plus delta can leave int. The result reports
        // the real move: a bar at 90 that can go no further than 100 gives 10 for a delta of 50.
        bar.SetPosition(static_cast<int>(std::clamp<long long>(static_cast<long long>(before) + by, INT_MIN, INT_MAX)), 1);
        (vertical ? moved.Y : moved.X) = bar.ScrollPosition - before;
    }
    return moved;
}

int MScroller::Event(const MSystemEventParams& event)
{
    if (event.Type == MSystemEventType::Wheel && (Settings & Scrolling) != 0)
    {
        const bool modifier =
            (event.Flags & (MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift)) != 0;
        if ((Settings & WheelWithoutModifier) != 0 || MWindows::EnableScrollingWithoutCtrl || modifier)
        {
            // A bar that answers 0 passes the wheel on, first to the horizontal bar and then to
            // MControl::Event.
            if (Uses(MOrientation::Vertical) && VScrollBar->Event(event) != 0)
                return 1;
            if (Uses(MOrientation::Horizontal) && HScrollBar->Event(event) != 0)
                return 1;
        }
    }
    return MControl::Event(event);
}
