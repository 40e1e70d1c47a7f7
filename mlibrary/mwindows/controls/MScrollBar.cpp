/*
 * Holds a scroll position over an inclusive range and turns mouse, wheel and key input into moves
 * of it. The position runs from Minimum to Maximum - PageSize + 1, so that the last page ends
 * exactly on Maximum. Event hands button presses and drags to the style; the default mouse
 * handling here tests the pointer against LocatorStart and LocatorEnd, which
 * CalculateLocatorPosition must have set for the current size and numbers. Steps, pages and drags
 * end in SetPosition, which clamps, and repaints and notifies only on a real change.
 */
#include "mwindows/controls/MScrollBar.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
/** A 64-bit intermediate narrowed back into the 32-bit numbers (a damaged state file may give any). */
std::int32_t Narrow(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsArrowKey(int key) noexcept
{
    return key == MKeyCode::Left || key == MKeyCode::Up || key == MKeyCode::Right || key == MKeyCode::Down;
}

// KeyUp uses this list to take the releases of the keys that KeyDown acts on; a key added to one
// has to be added to the other.
bool IsMoveKey(int key) noexcept
{
    return key == MKeyCode::Home || key == MKeyCode::End || key == MKeyCode::PageUp || key == MKeyCode::PageDown ||
           IsArrowKey(key);
}
} // namespace

MScrollBar::MScrollBar(MControl& parent, const MStringT<60>& id, MOrientation::Enum orientation, int minimum,
                       int maximum, int position, int pageSize)
    : MControl(parent, id), Minimum(minimum), Maximum(maximum), PageSize(pageSize)
{
    SetOrientation(orientation != MOrientation::Horizontal);
    ScrollPosition = Clamp(position);
    Flags.TabStop = false;
    Flags.UseParentHelp = true;
    Flags.TrackHover = true;
    LayoutPlacement = 0;
}

MScrollBar::MScrollBar(MControl& parent, const MStringT<60>& id)
    : MScrollBar(parent, id, MOrientation::Vertical, 0, 100, 0, 10)
{
}

MScrollBar::~MScrollBar() = default;

void MScrollBar::SetOrientation(bool vertical)
{
    ControlType = vertical ? MControlType::VScrollBar : MControlType::HScrollBar;
    LayoutRatio = vertical ? MVector2DT<int>(0, 100) : MVector2DT<int>(100, 0);
}

int MScrollBar::GetLength() const noexcept
{
    return IsVertical() ? Size.Y : Size.X;
}

//==============================================================================
// Definition and saved state

void MScrollBar::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (element.HasAttribute("vertical"))
        SetOrientation(element.GetAttribute().GetInt32() != 0);
    if (element.HasAttribute("mmin"))
        Minimum = element.GetAttribute().GetInt32();
    if (element.HasAttribute("mmax"))
        Maximum = element.GetAttribute().GetInt32();
    if (element.HasAttribute("pagesize"))
        PageSize = element.GetAttribute().GetInt32();
    if (element.HasAttribute("position"))
        ScrollPosition = element.GetAttribute().GetInt32();
}

bool MScrollBar::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    item.SetAttribute("mmin", MVariant(Minimum));
    item.SetAttribute("mmax", MVariant(Maximum));
    item.SetAttribute("pos", MVariant(ScrollPosition));
    item.SetAttribute("pagesize", MVariant(PageSize));
    return true;
}

void MScrollBar::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    const auto read = [&item](const char* key, std::int32_t current) {
        const MStringAndHashT<24> name(key);
        return item.HasAttribute(name) ? item.GetAttribute().GetInt32() : current;
    };
    // Going through SetAll brings inconsistent saved numbers back into range. An absent attribute
    // keeps the present value, and the final 0 means that OnChange handlers do not run.
    SetAll(read("mmin", Minimum), read("mmax", Maximum), read("pos", ScrollPosition), read("pagesize", PageSize), 0);
}

//==============================================================================
// Numbers

int MScrollBar::Clamp(int position) const noexcept
{
    if (position < Minimum)
        return Minimum;
    // For 0 … 100 with a page of 10, position 95 would end at 104, so it becomes 91. The page has
    // to fit the range, as SetAll arranges for a non-empty one; otherwise the result could lie
    // below Minimum.
    if (static_cast<std::int64_t>(position) + PageSize - 1 > Maximum)
        return Narrow(static_cast<std::int64_t>(Maximum) - PageSize + 1);
    return position;
}

int MScrollBar::GetStep() const noexcept
{
    return std::max(1, PageSize / 16);
}

void MScrollBar::SetAll(int minimum, int maximum, int position, int pageSize, char notify)
{
    Minimum = minimum;
    Maximum = maximum;
    const std::int64_t range = static_cast<std::int64_t>(maximum) - minimum + 1;
    // A page longer than the range shrinks to it: 0 … 4 with a page of 10 gives range 5, page 5,
    // last position 0 and a disabled bar, as there is nothing to scroll. Zero and negative pages
    // become 1.
    PageSize = Narrow(std::min<std::int64_t>(pageSize, range));
    if (PageSize < 2)
        PageSize = 1;
    const std::int64_t last = static_cast<std::int64_t>(maximum) - PageSize + 1;
    ScrollPosition = Narrow(std::max<std::int64_t>(std::min<std::int64_t>(position, last), minimum));
    SetEnabled(static_cast<std::int64_t>(maximum) >= static_cast<std::int64_t>(minimum) + PageSize);
    Invalidate();
    // Comes after all fields are set, since handlers run at once and may read them. Unlike
    // SetPosition, this notifies even if nothing changed.
    if (notify)
        Notify();
}

bool MScrollBar::SetPosition(int position, char notify)
{
    const int clamped = Clamp(position);
    // Stops here without notifying, which also ends the recursion when a handler sets the position
    // that is already current.
    if (clamped == ScrollPosition)
        return false;
    ScrollPosition = clamped;
    Invalidate();
    if (notify)
        Notify();
    return true;
}

void MScrollBar::EnsureVisible(int first, int end, char notify)
{
    if (ScrollPosition <= first && static_cast<std::int64_t>(end) <= static_cast<std::int64_t>(ScrollPosition) + PageSize)
        return;
    // end is exclusive. With position 20 and a page of 10, 35 … 38 gives 28, the smallest move
    // that shows it all; 35 … 50 does not fit and gives 35, so that its beginning shows.
    std::int64_t candidate;
    if (first < ScrollPosition)
        candidate = first;
    else if (static_cast<std::int64_t>(end) - first >= PageSize)
        candidate = first;
    else
        candidate = static_cast<std::int64_t>(end) - PageSize;
    SetPosition(Narrow(candidate), notify);
}

void MScrollBar::SetFullSize(char notify)
{
    Minimum = 0;
    Maximum = 100;
    ScrollPosition = 0;
    PageSize = 100;
    // Disabled directly: SetAll with these numbers would enable the bar, because 100 >= 0 + 100
    // holds.
    SetEnabled(false);
    Invalidate();
    if (notify)
        Notify();
}

void MScrollBar::PageUp(char notify)
{
    SetPosition(Narrow(static_cast<std::int64_t>(ScrollPosition) - PageSize), notify);
}

void MScrollBar::PageDown(char notify)
{
    SetPosition(Narrow(static_cast<std::int64_t>(ScrollPosition) + PageSize), notify);
}

void MScrollBar::ScrollEnd(char notify)
{
    SetPosition(Narrow(static_cast<std::int64_t>(Maximum) - PageSize + 1), notify);
}

void MScrollBar::MoveTo(int position)
{
    SetPosition(position, 1);
}

void MScrollBar::MoveBy(std::int64_t delta)
{
    MoveTo(Narrow(ScrollPosition + delta));
}

void MScrollBar::Notify()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.ExecuteImmediately(params);
}

//==============================================================================
// Mouse

void MScrollBar::CalculateLocatorPosition(int arrowLength, int minimalLength)
{
    double start = 0;
    double end = 1;
    if (Maximum >= Minimum)
    {
        const double units = static_cast<double>(Maximum) - Minimum + 1;
        start = std::clamp((static_cast<double>(ScrollPosition) - Minimum) / units, 0.0, 1.0);
        end = std::clamp((static_cast<double>(ScrollPosition) - Minimum + PageSize) / units, 0.0, 1.0);
    }
    // Both ends are inclusive pixels, hence the 1 taken off. For 0 … 99, page 10, position 50,
    // length 121 and arrows of 10, the track is 100 and the ends are 50 and 60, so the locator
    // runs from 60 to 70.
    const double track = GetLength() - 2.0 * arrowLength - 1;
    start *= track;
    end *= track;
    if (end - start + 1 < minimalLength)
    {
        // Grows equally on both sides, then shifts back inside the track instead of being cut: in
        // the example above, a minimal length of 21 widens it by 5 to 55 … 75. If the track is too
        // short, the locator takes all of it.
        const double widen = (minimalLength - (end - start + 1)) / 2;
        start -= widen;
        end += widen;
        if (start < 0)
        {
            end -= start;
            start = 0;
        }
        if (end > track)
        {
            start = std::max(0.0, start - (end - track));
            end = track;
        }
    }
    LocatorStart = static_cast<std::int32_t>(std::lround(arrowLength + start));
    LocatorEnd = static_cast<std::int32_t>(std::lround(arrowLength + end));
}

void MScrollBar::DefaultProcessScrollBarMouseEvent(int arrowLength, const MSystemEventParams& event)
{
    const int length = GetLength();
    const MVector2DT<int> local(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
    // Held to the bar, so a drag beyond its ends stays at the end. The inner max keeps the bounds
    // in order for a bar of length 0, as std::clamp requires.
    const int p = std::clamp(IsVertical() ? local.Y : local.X, 0, std::max(0, length - 1));
    const bool press = event.Type == MSystemEventType::LeftButtonDown;
    const bool release = event.Type == MSystemEventType::LeftButtonUp;
    // Comes before the hit tests, because during a drag the pointer may be over an arrow or the
    // track without meaning them.
    if (Dragging)
    {
        if (release)
        {
            DragOffset = -1;
            Dragging = false;
        }
        else if (press)
            DragOffset = p - LocatorStart;
        else if (event.Type == MSystemEventType::MouseMove)
        {
            const std::int64_t track = std::max(1, length - 2 * arrowLength);
            const std::int64_t units = static_cast<std::int64_t>(Maximum) - Minimum + 1;
            // Worked out from the pointer's place, not from the last move, so rounding does not
            // add up. With units 100, track 101, arrows of 10 and DragOffset 5, p = 80 gives 65 *
            // 100 / 101 = 64. Pixels times units can exceed an int, hence the 64-bit product.
            MoveTo(Narrow(Minimum + (static_cast<std::int64_t>(p) - DragOffset - arrowLength) * units / track));
        }
        return;
    }
    if (p < arrowLength)
    {
        if (press)
            MoveBy(-GetStep());
        return;
    }
    if (p > length - arrowLength)
    {
        if (press)
            MoveBy(GetStep());
        return;
    }
    if (LocatorStart <= p && p <= LocatorEnd)
    {
        if (press)
        {
            // Remembers where the locator was gripped, so that its start does not jump to the
            // pointer on the first move.
            DragOffset = p - LocatorStart;
            Dragging = true;
        }
        return;
    }
    DragOffset = -1;
    if (press)
        MoveBy(p < LocatorStart ? -std::int64_t(PageSize) : PageSize);
}

MStdCursor::Enum MScrollBar::DefaultGetScrollBarCursor(int arrowLength, const MVector2DT<int>& position, MCursor**)
{
    if (Dragging)
        return MStdCursor::Move;
    const int p = IsVertical() ? position.Y : position.X;
    if (p < arrowLength || p > GetLength() - arrowLength)
        return MStdCursor::Link;
    if (LocatorStart <= p && p <= LocatorEnd)
        return MStdCursor::Move;
    return MStdCursor::Arrow;
}

MStdCursor::Enum MScrollBar::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetScrollBarCursor(*this, position, cursor) : MControl::GetCursor(position, cursor);
}

//==============================================================================
// Events

int MScrollBar::Event(const MSystemEventParams& event)
{
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        case MSystemEventType::LeftButtonUp:
            if (MStyle* style = GetStyle(); style != nullptr)
                style->ProcessScrollBarMouseEvent(*this, event);
            return 1;
        case MSystemEventType::MouseMove:
            if (Flags.LeftButtonDown)
            {
                if (MStyle* style = GetStyle(); style != nullptr)
                    style->ProcessScrollBarMouseEvent(*this, event);
                return 1;
            }
            break;
        case MSystemEventType::Wheel:
        {
            const int delta = event.WheelDelta;
            // A delta of 240 gives two steps and 180 one and a half, while a smaller one such as
            // 40 counts as a full step, so that fine wheel movements still move the bar.
            const double amount = std::abs(delta) >= 120 ? delta / 120.0 : (delta > 0) - (delta < 0);
            const auto move = static_cast<std::int64_t>(std::lround(amount * GetStep()));
            // A positive delta moves a vertical bar towards Minimum but a horizontal one towards
            // Maximum.
            MoveBy(IsVertical() ? -move : move);
            return 1;
        }
        case MSystemEventType::KeyDown:
            switch (event.KeyCode)
            {
                case MKeyCode::Home: ScrollHome(1); return 1;
                case MKeyCode::End: ScrollEnd(1); return 1;
                case MKeyCode::PageUp: PageUp(1); return 1;
                case MKeyCode::PageDown: PageDown(1); return 1;
                case MKeyCode::Left:
                case MKeyCode::Up: MoveBy(-GetStep()); return 1;
                case MKeyCode::Right:
                case MKeyCode::Down: MoveBy(GetStep()); return 1;
                default: break;
            }
            break;
        case MSystemEventType::KeyUp:
            if (IsMoveKey(event.KeyCode))
                return 1;
            break;
        default: break;
    }
    return MControl::Event(event);
}
