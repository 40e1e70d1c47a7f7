/*
 * Works out where each tab lies and builds scrolling, measuring, painting and input handling on
 * that one answer. GetButtonRect combines the stored content widths, the style's margins and the
 * scroll offset into a rectangle, and hit testing, the arrow buttons, the containers' places and
 * painting all go through it. The content widths are stored by GetMinimalClientAreaSize, so
 * measuring has to come before any layout that depends on them. Mouse positions are turned into
 * own coordinates and matched to a display position, and PressedIndex carries a drag from the
 * press to the release.
 */
#include "mwindows/controls/MTabSet.h"

#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <vector>

// Where the tabs lie, how the tab set scrolls and measures itself, how it paints, and how it
// answers the mouse and the keys.

namespace
{
/** The tab-set metrics of the window's style. */
struct TabMetrics
{
    // Without a style the margins stay 0 and the gap stays 8, so the geometry also works then. The
    // methods build this struct anew on each call, so a changed style counts from the next call
    // on.
    explicit TabMetrics(MControl& control)
    {
        if (MStyle* style = control.GetStyle(); style != nullptr)
        {
            Left = style->GetMetrics(MStyleMetrics::TabSetLeftSize);
            Right = style->GetMetrics(MStyleMetrics::TabSetRightSize);
            Overlap = style->GetMetrics(MStyleMetrics::TabSetOverlapSize);
            Gap = style->ConvertStandardX(8);
        }
    }

    /** The advance the margins add per tab. */
    int Advance() const noexcept { return Left + Right - Overlap; }

    int Left = 0;
    int Right = 0;
    int Overlap = 0;
    /** Between a tab's content and its container. */
    int Gap = 8;
};

// The width from the container's last minimal-size detection, without the gap; 0 for a tab without
// a container.
int ContainerWidth(const MTabSet::Button& tab) noexcept
{
    return tab.Container != nullptr ? tab.Container->MinimalSize.X : 0;
}

// Both edges count as inside, because a rectangle's Right and Bottom are its last pixels: 0 to 69
// is 70 pixels wide.
bool Contains(const MRectT<int>& rect, MVector2DT<int> point) noexcept
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

// Rectangles that do not meet give a Right below Left or a Bottom below Top; Paint then relies on
// the clip being reported as empty.
MRectT<int> Intersect(const MRectT<int>& a, const MRectT<int>& b) noexcept
{
    return MRectT<int>(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                       std::min(a.Bottom, b.Bottom));
}
} // namespace

//==============================================================================
// Geometry

MRectT<int> MTabSet::GetButtonRect(int position)
{
    const MRectT<int> client = ClientRect;
    const int count = Tabs.Count;
    // Leaving here without tabs also keeps count from being 0 in the divisions below.
    if (count == 0 || client.Right < client.Left || client.Bottom < client.Top)
        return client;
    const TabMetrics metrics(*this);
    const int advance = metrics.Advance();
    const int cl = client.Left, ct = client.Top, cr = client.Right, cb = client.Bottom;
    if (!Has(FitAllButtons))
    {
        // Neighbours share Overlap pixels, because each step is that much shorter than a tab. With
        // margins 10 and 10, overlap 4 and a content width of 50, the first tab covers 0 to 69 and
        // the next starts at 16 + 50 = 66.
        int x1 = cl - TabScrollOffset;
        for (int k = 0; k < position; ++k)
        {
            const Button& tab = GetTab(k);
            x1 += advance + tab.Width + (tab.Container != nullptr ? metrics.Gap + ContainerWidth(tab) : 0);
        }
        const Button& tab = GetTab(position);
        const int x2 = x1 + metrics.Left + metrics.Right + tab.Width - 1 +
                       (tab.Container != nullptr ? metrics.Gap + ContainerWidth(tab) : 0);
        return MRectT<int>(x1, ct, x2, cb);
    }
    if (Has(VerticalTabs))
    {
        // Multiplying before dividing spreads the rounding over the tabs: a height of 100 for
        // three tabs gives the edges 0, 33, 66 and 100.
        const int height = cb - ct + 1;
        return MRectT<int>(cl, ct + height * position / count, cr, ct + height * (position + 1) / count);
    }
    if (Has(EqualWidths))
    {
        // What is left after the margins is split evenly. With a client of 0 to 299, margins 10
        // and 10, overlap 4 and three tabs, spare is 299 - 20 - 32 = 247; the tabs cover 0 to 102,
        // 98 to 200 and 196 to 299, so the last one ends exactly at the client's edge.
        const int spare = cr - cl - metrics.Left - metrics.Right - (count - 1) * advance;
        return MRectT<int>(cl + advance * position + spare * position / count, ct,
                           cl + metrics.Left + metrics.Right + advance * position + spare * (position + 1) / count, cb);
    }
    // Natural widths: the spare space (negative when the tabs are too wide) is shared from left
    // to right, each tab taking what is left divided by the tabs still to come.
    int total = 0;
    for (int k = 0; k < count; ++k)
        total += advance + GetTab(k).Width + ContainerWidth(GetTab(k));
    int remaining = cr - (total + cl);
    int before = 0;
    int share = 0;
    // Dividing again for each tab loses no pixel: 10 spare pixels for three tabs become 3, 3 and
    // 4. After the loop share belongs to the wanted tab, and before holds the shares and contents
    // of the tabs in front of it.
    for (int k = 0; k <= position; ++k)
    {
        share = remaining / (count - k);
        remaining -= share;
        if (k < position)
            before += share + GetTab(k).Width + ContainerWidth(GetTab(k));
    }
    const Button& tab = GetTab(position);
    return MRectT<int>(cl + advance * position + before, ct,
                       cl + metrics.Left + metrics.Right + advance * position + before + share + tab.Width +
                           ContainerWidth(tab),
                       cb);
}

// Where two tabs overlap the lower position wins, even if the other one is selected and painted on
// top.
int MTabSet::GetButtonAtPos(MVector2DT<int> point)
{
    for (int position = 0; position < Tabs.Count; ++position)
        if (Contains(GetButtonRect(position), point))
            return position;
    return -1;
}

void MTabSet::EnsureVisible(int position)
{
    if (Tabs.Count <= 1)
    {
        TabScrollOffset = 0;
        return;
    }
    if (Has(FitAllButtons))
        return;
    const MRectT<int> client = ClientRect;
    const int old = TabScrollOffset;
    // GetButtonRect reads TabScrollOffset, so rectangles fetched before a change of the offset are
    // stale; that is why the wanted tab's rectangle is fetched only after the first correction.
    const MRectT<int> last = GetButtonRect(Tabs.Count - 1);
    // Empty space behind the last tab is closed first, for example after the tab set became wider.
    // The sum is negative here, so the offset shrinks.
    if (last.Right < client.Right)
        TabScrollOffset += last.Right - client.Right;
    const MRectT<int> rect = GetButtonRect(std::clamp(position, 0, Tabs.Count - 1));
    // A tab cut off at the right is moved just far enough: in a client of 0 to 199 a tab at 180 to
    // 259 adds 60. A tab as wide as the client or wider is aligned at its left edge instead, so
    // that its beginning shows.
    if (rect.Left < client.Left)
        TabScrollOffset += rect.Left - client.Left;
    else if (rect.Right > client.Right || rect.Bottom < client.Top || rect.Top > client.Bottom)
        TabScrollOffset += client.Right - client.Left <= rect.Right - rect.Left ? rect.Left - client.Left
                                                                                 : rect.Right - client.Right;
    // When all tabs fit, the correction above can go below 0; the first tab then returns to the
    // left edge.
    TabScrollOffset = std::max(TabScrollOffset, 0);
    if (TabScrollOffset != old)
    {
        Invalidate();
        ActualiseSubControls();
    }
}

void MTabSet::OnLeftButtonClick(MOnClickParams&)
{
    if (TabScrollOffset <= 0)
        return;
    // The tab under the left corner may be partly cut off, so the one before it becomes the
    // target. Finding no tab, or position 0 or 1, leads to the first tab.
    const int found = GetButtonAtPos(MVector2DT<int>(ClientRect.Left, ClientRect.Top));
    EnsureVisible(found <= 1 ? 0 : found - 1);
}

void MTabSet::OnRightButtonClick(MOnClickParams&)
{
    // Without a tab at the right corner the view goes back to the first tab; otherwise the next
    // one is shown, and the last tab is the limit.
    const int found = GetButtonAtPos(MVector2DT<int>(ClientRect.Right, ClientRect.Bottom));
    EnsureVisible(found < 0 ? 0 : std::min(found + 1, Tabs.Count - 1));
}

// Uses both arrow buttons without a check, so they must exist before the first call. It may create
// controls, and may be repeated at will: existing enable buttons are reused.
void MTabSet::ActualiseSubControls()
{
    const TabMetrics metrics(*this);
    if (Has(FitAllButtons) || Tabs.Count == 0)
    {
        LeftButton->Flags.Visible = false;
        RightButton->Flags.Visible = false;
    }
    else
    {
        // The probes lie one margin inside the edges, so a tab that shows no more than its outer
        // margin does not count as the visible one. A right probe that hits nothing means the tabs
        // end earlier, and the right arrow is disabled.
        const int left = GetButtonAtPos(MVector2DT<int>(ClientRect.Left + metrics.Right, ClientRect.Top));
        const int right = GetButtonAtPos(MVector2DT<int>(ClientRect.Right - metrics.Left, ClientRect.Bottom));
        LeftButton->SetEnabled(left > 0);
        RightButton->SetEnabled(right >= 0 && right != Tabs.Count - 1);
        LeftButton->Flags.Visible = true;
        RightButton->Flags.Visible = true;
    }
    for (int position = 0; position < Tabs.Count; ++position)
    {
        Button& tab = GetTab(position);
        if (tab.EnableFlag == nullptr)
        {
            // The owner may take the flag away later; the button is then hidden and kept for the
            // next time a flag is set.
            if (tab.EnableButton != nullptr)
                tab.EnableButton->Flags.Visible = false;
        }
        else if (Has(EnableButtons))
        {
            if (tab.EnableButton == nullptr)
            {
                // The container comes first because it is the button's parent.
                CreateTabContainer(tab);
                auto* button = new MButton(*tab.Container, "Enable", MContent(MStdIcon::Enable));
                MContentData& content = button->Content.Change();
                content.Alpha = 60;
                content.ImageAlpha = 60;
                button->SetSwitchedContent(MContent(MStdIcon::Enable));
                button->ButtonFlags |= MButton::Switchable;
                AddTabContainerButton(tab, *button, 1);
                button->OnClick.Add(this, &MTabSet::OnEnableButton);
                tab.EnableButton = button;
                // ContainerWidth reads the container's minimal size, so it has to be detected
                // again with the new button before the rectangles below are computed.
                tab.Container->DetectMinimalSize();
            }
            // Written on every pass, since a drag can give the tab another position while its
            // button stays the same. The number itself is stored as the pointer value.
            tab.EnableButton->Tags.SetPointer(PositionTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(position)));
            tab.EnableButton->Flags.Visible = true;
            // The button is bound to the owner's own byte, so both share one state. Comparing
            // addresses binds it again only when EnableFlag points to another byte.
            if (!tab.EnableButton->Switched.IsBound() || &tab.EnableButton->Switched.Get() != tab.EnableFlag)
                tab.EnableButton->Switched = MTypeStorage<char, char>::Bind(*tab.EnableFlag);
        }
        if (tab.Container != nullptr)
        {
            const MRectT<int> rect = GetButtonRect(position);
            const int width = ContainerWidth(tab);
            // The container ends where the right margin begins. With rect.Right 199, a margin of
            // 10 and a width of 40 it starts at 149 and, being 41 wide, covers 149 to 189.
            tab.Container->Position = MVector2DT<int>(rect.Right - metrics.Right - width, rect.Top);
            tab.Container->Size = MVector2DT<int>(width + 1, rect.Bottom - rect.Top + 1);
        }
    }
}

//==============================================================================
// Measuring and painting

void MTabSet::GetMinimalClientAreaSize(int& width, int& height)
{
    if (Tabs.Count == 0)
    {
        width = 0;
        height = 0;
        return;
    }
    // Creates missing enable buttons first, so that their containers are part of the measurement.
    ActualiseSubControls();
    const TabMetrics metrics(*this);
    MControlMeasuringDrawer measuring(*this);
    MDrawer& drawer = measuring.Get();
    const bool vertical = Has(FitAllButtons) && Has(VerticalTabs);
    int total = 0, widest = 0, heights = 0;
    // The incoming height is a lower limit and not only an output: text may wrap into it, and for
    // horizontal tabs the result never falls below it.
    const int floor = std::max(height, 0);
    int tallest = floor;
    for (int position = 0; position < Tabs.Count; ++position)
    {
        Button& tab = GetTab(position);
        int cw = 0, ch = 0;
        tab.Content.GetSize(drawer, cw, ch);
        // Stored before wrapping and the container change the numbers: GetButtonRect adds margins
        // and container to this plain content size itself.
        tab.Width = vertical ? ch : cw;
        // A text that can wrap takes the height it is given when that makes it narrower.
        if (ch < tallest && tab.Content.Data().CanWrap())
        {
            // With a given height of 40, a text of 120 x 16 that needs only a width of 70 at that
            // height is counted as 70 x 40.
            if (const int wrapped = tab.Content.GetWidth(drawer, floor); wrapped < cw)
            {
                cw = wrapped;
                ch = floor;
            }
        }
        if (tab.Container != nullptr)
        {
            cw += tab.Container->MinimalSize.X + metrics.Gap;
            ch = std::max(ch, tab.Container->MinimalSize.Y);
        }
        total += cw;
        widest = std::max(widest, cw);
        heights += ch;
        tallest = std::max(tallest, ch);
    }
    const int count = Tabs.Count;
    const int margins = metrics.Left + metrics.Right;
    if (vertical)
    {
        width = margins + widest;
        height = Has(EqualWidths) ? count * tallest : heights;
        return;
    }
    height = tallest;
    // A scrolling tab set needs room only for its widest tab. When all must fit, margins of 20, an
    // overlap of 4 and contents of 50, 80 and 30 need (20 + 80) * 3 - 8 = 292 with equal widths,
    // and 60 - 8 + 160 = 212 with natural ones.
    if (!Has(FitAllButtons))
        width = margins + widest;
    else if (Has(EqualWidths))
        width = (margins + widest) * count - metrics.Overlap * (count - 1);
    else
        width = margins * count - metrics.Overlap * (count - 1) + total;
}

void MTabSet::Paint(MDrawer& drawer)
{
    if (Tabs.Count == 0)
        return;
    MStyle* style = GetStyle();
    const TabMetrics metrics(*this);
    const bool vertical = Has(FitAllButtons) && Has(VerticalTabs);
    // Along the row the tabs are cut at the client area, so scrolled tabs do not run over its
    // ends; across it they use the control's full size.
    const MRectT<int> strip = vertical ? MRectT<int>(0, ClientRect.Top, Size.X - 1, ClientRect.Bottom)
                                       : MRectT<int>(ClientRect.Left, 0, ClientRect.Right, Size.Y - 1);
    const bool ownType = ControlType == MControlType::TabSet;
    if (!ownType)
    {
        MColor shade = drawer.GetColor(MStdColor::Shape);
        // Reduces the shape colour to a faint shade: an alpha of 255 becomes (7650 + 30) / 256 =
        // 30, and 0 stays 0.
        shade.A = static_cast<unsigned char>((shade.A * 30 + 30) / 256);
        drawer.FillRectangle(drawer.GetClipRect(), shade, MColorOp::AlphaBlend);
    }
    const int selected = GetSelected();
    const MControlState::Set state = GetControlState();
    std::vector<int> order;
    for (int position = 0; position < Tabs.Count; ++position)
        if (position != selected)
            order.push_back(position);
    // The selected tab is painted last so that it covers the overlapping edges of its neighbours.
    order.push_back(selected);
    for (int position : order)
    {
        Button& tab = GetTab(position);
        const bool isSelected = position == selected;
        const MRectT<int> rect = GetButtonRect(position);
        const MRectT<int> painted = vertical ? MRectT<int>(0, rect.Top, Size.X - 1, rect.Bottom)
                                             : MRectT<int>(rect.Left, 0, rect.Right, Size.Y - 1);
        MClipRect clip(drawer, Intersect(painted, strip), 1);
        if (clip.IsEmpty())
            continue;
        if (ownType)
        {
            const MColor face = isSelected ? tab.SelectedFaceColor : tab.FaceColor;
            // The tab's colour is lent to the whole control for this one style call and put back
            // at once; otherwise it would tint the tabs painted after it.
            const MColor saved = Colorize;
            if (face.A != 0)
                Colorize = face;
            if (style != nullptr)
                style->PaintTabSetButton(*this, drawer, painted, isSelected);
            Colorize = saved;
        }
        else if (isSelected)
            drawer.FillRectangle(painted,
                                 tab.SelectedFaceColor.A != 0 ? tab.SelectedFaceColor : drawer.GetColor(MStdColor::Shape),
                                 MColorOp::AlphaBlend);
        const bool highlight = !ownType && isSelected;
        if (highlight)
            Flags.Highlight = true;
        // The control's hover state covers the whole row, so it is removed here and given back
        // only to the tab under the pointer.
        MControlState::Set itemState(static_cast<unsigned char>(state.GetBits() & ~MControlState::StateHover));
        if (position == HoverIndex)
            itemState = MControlState::Set(static_cast<unsigned char>(itemState.GetBits() | MControlState::StateHover));
        PaintItemContent(drawer, position, MRectT<int>(rect.Left + metrics.Left, rect.Top, rect.Right - metrics.Right, rect.Bottom),
                         itemState);
        if (highlight)
            Flags.Highlight = false;
    }
}

void MTabSet::PaintItemContent(MDrawer& drawer, int position, MRectT<int> rect, MControlState::Set state)
{
    Button& tab = GetTab(position);
    const bool dimmed = tab.EnableFlag != nullptr && *tab.EnableFlag == 0;
    const MControlState::Set saved = drawer.GetControlState();
    drawer.SetControlState(state);
    (dimmed ? tab.DimmedContent : tab.Content).Paint(drawer, rect, nullptr, 255);
    drawer.SetControlState(saved);
    // The container's buttons are controls of their own, so they are told here whether the tab set
    // is inverted.
    for (MButton* button : tab.ContainerButtons)
        button->HighlightOverride = static_cast<signed char>(Flags.Inverted ? 1 : 0);
}

MStdCursor::Enum MTabSet::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    const int found = GetButtonAtPos(position);
    // The move cursor appears only with a display order, because HandleMove reorders nothing
    // without one.
    if (found >= 0 && found == GetSelected())
        return DisplayOrder != nullptr ? MStdCursor::Move : MControl::GetCursor(position, cursor);
    if (found >= 0)
        return MStdCursor::Link;
    return MControl::GetCursor(position, cursor);
}

//==============================================================================
// Mouse and keys

MVector2DT<int> MTabSet::Local(const MSystemEventParams& event) const noexcept
{
    return MVector2DT<int>(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
}

int MTabSet::HandleLeftDown(const MSystemEventParams& event)
{
    const MVector2DT<int> point = Local(event);
    // Tabs scrolled out of view still have rectangles beyond the client area; the check keeps a
    // press there from selecting them.
    const int found = Contains(ClientRect, point) ? GetButtonAtPos(point) : -1;
    if (found >= 0)
    {
        // Command with a click opens or closes the page's pop-up and leaves the selection and
        // PressedIndex alone, so no drag starts. A tab without a page is selected as usual.
        if ((event.Flags & MSystemEventFlags::Command) != 0 && GetTab(found).Page != nullptr)
        {
            if (GetTab(found).Popup.Control != nullptr)
                CloseTabPopup(found);
            else
                ShowTabPopup(found);
            return 1;
        }
        SetSelected(MTypeStorage<int, int>(found), 1);
        PressedIndex = found;
    }
    HandleMove(event);
    return 1;
}

void MTabSet::HandleMove(const MSystemEventParams& event)
{
    const int hovered = GetButtonAtPos(Local(event));
    if (hovered != HoverIndex)
    {
        HoverIndex = hovered;
        Invalidate();
    }
    if (PressedIndex < 0 || hovered < 0 || hovered == PressedIndex || DisplayOrder == nullptr || DisplayOrder->empty())
        return;
    // The order is the owner's vector and may differ in length from the tabs, so both places are
    // limited to it before it is changed.
    const int last = static_cast<int>(DisplayOrder->size()) - 1;
    const int from = std::clamp(PressedIndex, 0, last);
    const int to = std::clamp(hovered, 0, last);
    const int moved = (*DisplayOrder)[from];
    DisplayOrder->erase(DisplayOrder->begin() + from);
    // Inserting after the removal puts the tab exactly at the target: moving position 0 to 2 turns
    // 0, 1, 2, 3 into 1, 2, 0, 3.
    DisplayOrder->insert(DisplayOrder->begin() + to, moved);
    Invalidate();
    MOnItemParams<MVector2DT<int>> params;
    params.Sender = this;
    params.Item = MVector2DT<int>(PressedIndex, hovered);
    OnTabMoved.ExecuteImmediately(params);
    // The drag goes on from the new place, so one press can move a tab across several others, with
    // one event for each step. The handlers have run by now, before the selection follows the tab.
    PressedIndex = hovered;
    SetSelected(MTypeStorage<int, int>(hovered), 1);
}

int MTabSet::Event(const MSystemEventParams& event)
{
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown: return HandleLeftDown(event);
        case MSystemEventType::RightButtonDown: return 1;
        case MSystemEventType::LeftButtonUp:
        case MSystemEventType::FocusLost: PressedIndex = -1; break;
        case MSystemEventType::RightButtonUp:
            if (!Has(FitAllButtons))
            {
                ContextMenu();
                return 1;
            }
            if (ShowTabPopup(GetButtonAtPos(Local(event))))
                return 1;
            break;
        case MSystemEventType::LeftDoubleClick:
        {
            const int found = GetButtonAtPos(Local(event));
            if (found >= 0 && GetTab(found).EnableFlag != nullptr)
            {
                // The owner's byte is changed first, so whatever ProcessEnableButtonClick sets off
                // already finds the new value.
                char& flag = *GetTab(found).EnableFlag;
                flag = flag == 0 ? 1 : 0;
                ProcessEnableButtonClick(found);
                return 1;
            }
            // A tab without a flag treats the second click as another press, so quick clicking
            // still selects.
            return HandleLeftDown(event);
        }
        case MSystemEventType::MouseMove: HandleMove(event); return 1;
        case MSystemEventType::KeyDown:
            if (event.KeyCode == MKeyCode::Right)
            {
                // The selection stops at the ends and does not wrap around; the key counts as
                // handled there too.
                if (Tabs.Count > 0 && GetSelected() < Tabs.Count - 1)
                    SetSelected(MTypeStorage<int, int>(GetSelected() + 1), 1);
                return 1;
            }
            if (event.KeyCode == MKeyCode::Left)
            {
                if (GetSelected() > 0)
                    SetSelected(MTypeStorage<int, int>(GetSelected() - 1), 1);
                return 1;
            }
            break;
        case MSystemEventType::KeyUp:
            // The release is taken as well, matching the press handled above.
            if (event.KeyCode == MKeyCode::Left || event.KeyCode == MKeyCode::Right)
                return 1;
            break;
        default: break;
    }
    return MControl::Event(event);
}

int MTabSet::PreEvent(MControl* target, const MSystemEventParams& event)
{
    if ((event.Type == MSystemEventType::KeyDown || event.Type == MSystemEventType::KeyUp) && Tabs.Count > 0)
        if (MControl* page = GetTab(GetSelected()).Page; page != nullptr)
        {
            MOnKeyboardShortcutParams params;
            params.Sender = this;
            params.KeyCode = event.KeyCode;
            params.Modifiers = event.Flags;
            // A press runs the page's shortcut, while a release only asks whether a handler would
            // match. The release of a shortcut key is thus consumed without running the shortcut
            // twice.
            if (event.Type == MSystemEventType::KeyDown ? page->OnKeyboardShortcut.Execute(MEventProcessor::Global, params)
                                                        : page->OnKeyboardShortcut.HasMatchingHandler(params))
                return 1;
        }
    return MControl::PreEvent(target, event);
}
