/*
 * Shows items in a row or grid with one of them selected, optionally tied to a value whose entries
 * the items stand for. A click or arrow key goes through Select to SetSelected, which stores the
 * index, passes it to the value, initialises and then fires OnChange. In the other direction
 * Actualise, run at the start of InitializeControl, takes the index over from the value.
 * InitializeControl also computes the cell rectangles that Paint and ItemAt share, so a changed
 * item list needs an initialisation before it shows and responds correctly.
 */
#include "mwindows/controls/MSelector.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MDrawerPainterTypes.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/values/MValue.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
/** Single line, centred vertically: the items of a definition. */
constexpr char ItemTextFlags = 0x18;

// Both edges belong to the rectangle, so an empty cell with Right = Left − 1 contains no point.
bool Contains(const MRectT<int>& rect, MVector2DT<int> point) noexcept
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

/**
 * The second colour of the selected item's gradient: the largest channel of colour moves by
 * gradient away from the middle (down from bright, up from dark), the others in proportion.
 */
MColor GradientPartner(MColor colour, int gradient) noexcept
{
    const int largest = std::max({colour.R, colour.G, colour.B});
    // With gradient 40, the colour (200, 100, 50) has its largest channel moved to 160 and becomes
    // (160, 80, 40).
    const int moved = std::clamp(largest >= 128 ? largest - gradient : largest + gradient, 0, 255);
    // Black has no proportions to keep and would divide by zero, so each of its channels takes the
    // moved value, giving a grey.
    const auto scale = [&](unsigned char channel) {
        return static_cast<unsigned char>(largest == 0 ? moved : channel * moved / largest);
    };
    return MColor(scale(colour.R), scale(colour.G), scale(colour.B), colour.A);
}

/** Toggles the control's own inversion for a scope (the selected item's look). */
class InversionToggle
{
public:
    InversionToggle(MControl& control, bool toggle) : Control(control), Toggled(toggle)
    {
        if (Toggled)
            Control.Flags.Highlight = !Control.Flags.Highlight;
    }
    InversionToggle(const InversionToggle&) = delete;
    InversionToggle& operator=(const InversionToggle&) = delete;
    // A second flip restores the flag, provided nothing else changed Highlight within the scope. A
    // copy would flip it once more, hence the deleted copying.
    ~InversionToggle()
    {
        if (Toggled)
            Control.Flags.Highlight = !Control.Flags.Highlight;
    }

private:
    MControl& Control;
    bool Toggled;
};

/** Marks a scope in which the selector initialises itself. */
class ScopedFlag
{
public:
    explicit ScopedFlag(bool& flag) : Flag(flag), Before(flag) { Flag = true; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;
    ~ScopedFlag() { Flag = Before; }

private:
    bool& Flag;
    bool Before;
};
} // namespace

//==============================================================================
// Construction

MSelector::MSelector(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue, bool itemsFromValue)
    : MControlValue(parent, id, value, ownsValue, nullptr, false), Selected(0)
{
    ControlType = MControlType::Selector;
    Flags.TrackHover = true;
    if (value != nullptr && itemsFromValue)
        AddItemsFromValue(*value);
}

MSelector::~MSelector() = default;

//==============================================================================
// Items and selection

void MSelector::AddItem(const MContent& content)
{
    auto* item = new Item;
    item->Content = content;
    item->Content.Change().Alignment = MAlignment::CenterCenter;
    Items.Add(item);
}

void MSelector::ClearItems()
{
    Items.Clear();
    Hovered = -1;
    Selected.Write(0);
}

int MSelector::IndexOfRatio(const MValue& value)
{
    const int count = value.GetAvailableValueCount();
    if (count < 2)
        return 0;
    const double ratio = value.GetRatio();
    // A ratio outside 0 … 1 (or not a number) from a value of an odd kind still names an entry.
    const double clamped = ratio >= 0 ? std::min(ratio, 1.0) : 0.0;
    // With 5 entries a ratio of 0.6 gives 4 × 0.6 = 2.4, so index 2. Rounding rather than cutting
    // absorbs small floating-point errors in the ratio.
    return static_cast<int>(std::lround((count - 1) * clamped));
}

void MSelector::AddItemsFromValue(MValue& value)
{
    ClearItems();
    const int count = value.GetAvailableValueCount();
    for (int i = 0; i < count; ++i)
        AddItem(MContent(value.GetAvailableValueText(i), MSet<char>(ItemTextFlags)));
    Selected.Write(IndexOfRatio(value));
}

int MSelector::Limited(int index) const noexcept
{
    if (HasSetting(FreeSelection))
        return index;
    // With 3 items, 7 becomes 2 and −1 becomes 0; with no items the inner minimum is at most −1
    // and the result 0. Under FreeSelection the index may lie outside the list, and Paint then
    // marks no item as selected.
    return std::max(0, std::min(index, Items.Count - 1));
}

// Without rebuild the items stay as they are, but the selection still follows the new value,
// because Initialize leads to Actualise.
void MSelector::SetValue(MValue* value, bool owns, bool rebuild)
{
    if (rebuild)
        ClearItems();
    // Binding the value already bound must not delete it.
    if (value != Value && HasValueFlag(MValueFlags::OwnsValue))
        delete Value;
    Value = value;
    SetValueFlag(MValueFlags::OwnsValue, owns);
    if (rebuild && value != nullptr)
        AddItemsFromValue(*value);
    Initialize();
}

void MSelector::SetValue(MValue* value, bool owns)
{
    SetValue(value, owns, true);
}

void MSelector::SetSelected(const MTypeStorage<int, int>& selected, bool notify)
{
    if (!Selected.Take(selected))
        return;
    Selected.Write(Limited(Selected.Get()));
    // The value is set before Initialize, since Actualise reads the index back from it and would
    // otherwise return the selection to the old entry. OnChange comes last, so its handlers find
    // both the index and the value updated.
    if (Value != nullptr)
        Value->SetAvailableValue(Selected.Get());
    Initialize();
    if (notify)
    {
        MOnNotifyParams params;
        params.Sender = this;
        OnChange.Execute(MEventProcessor::Global, params);
    }
}

void MSelector::Select(int index)
{
    SetSelected(MTypeStorage<int, int>(index), true);
}

void MSelector::Actualise()
{
    Invalidate();
    ActualiseContent();
    if (Value == nullptr)
        return;
    const int index = IndexOfRatio(*Value);
    if (index == Selected.Get())
        return;
    // Without FreeSelection, 3 items and a value on the last of its 5 entries give index 4, which
    // is cut to 2 and written back to the value. The next Actualise then finds both equal and
    // stops, which ends the round through Initialize.
    Selected.Write(Limited(index));
    Value->SetAvailableValue(Selected.Get());
    // Within the initialisation the cells are laid out next anyway.
    if (!Initializing)
        Initialize();
}

//==============================================================================
// Layout and size

void MSelector::GetGrid(int& columns, int& rows) const noexcept
{
    const int count = Items.Count;
    // Seven items in 3 columns need (7 + 2) / 3 = 3 rows. With no items rows is 0, so callers
    // leave before dividing by it.
    columns = HasSetting(GridArrangement) ? std::max(1, Columns) : std::max(1, count);
    rows = (count + columns - 1) / columns;
}

void MSelector::InitializeControl()
{
    const ScopedFlag initializing(Initializing);
    Actualise();
    MControlValue::InitializeControl();
    const int count = Items.Count;
    if (count == 0)
        return;
    int columns = 0, rows = 0;
    GetGrid(columns, rows);
    const long long left = ClientRect.Left;
    const long long top = ClientRect.Top;
    const long long width = static_cast<long long>(ClientRect.Right) - ClientRect.Left + 1;
    const long long height = static_cast<long long>(ClientRect.Bottom) - ClientRect.Top + 1;
    for (int k = 0; k < count; ++k)
    {
        const long long column = k % columns;
        const long long row = k / columns;
        MRectT<int>& rect = Items[k]->Rect;
        // Neighbouring cells share the rounding: 100 pixels in 3 columns from left 0 give 0 … 32,
        // 33 … 65 and 66 … 99, without gaps or overlap. Each right edge is the next cell's left
        // edge minus one, so the two formulas must change together.
        rect.Left = static_cast<int>(left + column * width / columns);
        rect.Right = static_cast<int>(left - 1 + (column + 1) * width / columns);
        rect.Top = static_cast<int>(top + row * height / rows);
        rect.Bottom = static_cast<int>(top - 1 + (row + 1) * height / rows);
    }
}

MVector2DT<int> MSelector::GetMinimalItemsSize(int first, int last)
{
    MVector2DT<int> size(0, 0);
    first = std::max(first, 0);
    last = std::min(last, Items.Count - 1);
    if (first > last)
        return size;
    MControlMeasuringDrawer measuring(*this);
    for (int k = first; k <= last; ++k)
    {
        int width = 0, height = 0;
        Items[k]->Content.GetSize(measuring.Get(), width, height);
        // Width and height are taken separately: items of 40 × 10 and 20 × 30 give 40 × 30, a cell
        // that holds either.
        size.X = std::max(size.X, width);
        size.Y = std::max(size.Y, height);
    }
    return size;
}

void MSelector::GetMinimalClientAreaSize(int& width, int& height)
{
    if (Items.Count == 0)
    {
        MStyle* style = GetStyle();
        width = style != nullptr ? style->ConvertStandardX(16) : 16;
        height = style != nullptr ? style->ConvertStandardY(16) : 16;
        return;
    }
    const MVector2DT<int> item = GetMinimalItemsSize(0, Items.Count - 1);
    int columns = 0, rows = 0;
    GetGrid(columns, rows);
    const auto total = [](long long cells, long long extent) {
        return static_cast<int>(std::min<long long>(cells * extent, INT_MAX));
    };
    // Three columns of items 40 wide with a spacing of 4 ask for 132. InitializeControl divides
    // the whole client area among the cells, so the spacing ends up as room inside them, not as
    // gaps between them.
    width = total(columns, static_cast<long long>(item.X) + ItemSpacing);
    height = total(rows, static_cast<long long>(item.Y) + ItemSpacing);
}

std::uint8_t MSelector::DetectResizability()
{
    return HasSetting(GridArrangement) ? 3 : MControlValue::DetectResizability();
}

//==============================================================================
// Painting

void MSelector::Paint(MDrawer& drawer)
{
    MStyle* style = GetStyle();
    if (style == nullptr)
        return;
    MClipRect clip(drawer, ClientRect, 1);
    if (clip.IsEmpty())
        return;
    const int gradient = style->GetMetrics(MStyleMetrics::SelectorGradient);
    for (int k = 0; k < Items.Count; ++k)
    {
        const Item& item = *Items[k];
        // Cells come out empty when there are fewer pixels than columns or rows.
        if (item.Rect.Right < item.Rect.Left || item.Rect.Bottom < item.Rect.Top)
            continue;
        const bool selected = k == Selected.Get();
        // Lasts to the end of this pass of the loop, so the style's colour is asked for and the
        // content painted with the flipped Highlight.
        const InversionToggle inversion(*this, selected && HasSetting(InvertSelectedItem));
        if (selected)
        {
            const MColor colour = style->GetSelectorColor(*this);
            if (gradient != 0)
                drawer.FillRectangleGradientDouble(item.Rect, colour, GradientPartner(colour, gradient),
                                                   MOrientation::Vertical, MColorOp::AlphaBlend);
            else
                drawer.FillRectangle(item.Rect, colour, MColorOp::AlphaBlend);
            if (SelectionFrameAlpha != 0)
            {
                MRectangleDrawParams frame;
                frame.Rect = item.Rect;
                frame.BorderColor = MColor(colour.R, colour.G, colour.B, SelectionFrameAlpha);
                frame.BorderWidth = style->ConvertStandardX(SelectionFrameSize);
                drawer.PaintRectangle(frame);
            }
        }
        else if (k == Hovered)
        {
            MColor colour = style->GetSelectorColor(*this);
            // Leaves about an eighth of the selection's strength: alpha 255 becomes (7650 + 30) /
            // 256 = 30.
            colour.A = static_cast<unsigned char>((colour.A * 30 + 30) / 256);
            drawer.FillRectangle(item.Rect, colour, MColorOp::AlphaBlend);
        }
        item.Content.Paint(drawer, item.Rect, nullptr, 255);
    }
}

//==============================================================================
// Events

int MSelector::ItemAt(MVector2DT<int> position) const noexcept
{
    for (int k = 0; k < Items.Count; ++k)
        if (Contains(Items[k]->Rect, position))
            return k;
    // Also the answer for unused cells of the last grid row, such as the two left over by 7 items
    // in 3 columns.
    return -1;
}

void MSelector::UpdateHover(MVector2DT<int> position)
{
    const int hovered = ItemAt(position);
    if (hovered == Hovered)
        return;
    Hovered = hovered;
    Invalidate();
}

int MSelector::Event(const MSystemEventParams& event)
{
    const MVector2DT<int> local(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            if (Contains(ClientRect, local))
                if (const int item = ItemAt(local); item >= 0)
                    Select(item);
            UpdateHover(local);
            return 1;
        case MSystemEventType::MouseMove:
            UpdateHover(local);
            return 1;
        case MSystemEventType::MouseLeave:
            if (Hovered >= 0)
            {
                Hovered = -1;
                Invalidate();
            }
            return 1;
        case MSystemEventType::RightButtonUp:
            if (Default(&event) && Value != nullptr)
                Select(IndexOfRatio(*Value));
            return 1;
        case MSystemEventType::KeyDown:
            if (event.KeyCode == MKeyCode::Right)
            {
                // At either end the key changes nothing but is still answered with 1, so it does
                // not reach MControl::Event.
                if (Selected.Get() < Items.Count - 1)
                    Select(Selected.Get() + 1);
                return 1;
            }
            if (event.KeyCode == MKeyCode::Left)
            {
                if (Selected.Get() > 0)
                    Select(Selected.Get() - 1);
                return 1;
            }
            break;
        case MSystemEventType::KeyUp:
            if (event.KeyCode == MKeyCode::Left || event.KeyCode == MKeyCode::Right)
                return 1;
            break;
        default: break;
    }
    return MControl::Event(event);
}

MStdCursor::Enum MSelector::GetCursor(MVector2DT<int>, MCursor**)
{
    return MStdCursor::Link;
}

//==============================================================================
// Definition and saved state

void MSelector::LoadDefinition(MXmlItem& item)
{
    MControlContent::LoadDefinition(item);
    // Items are appended without ClearItems, so those that came from a value stay in front.
    for (MXmlItem* child = item.GetFirstChild(); child != nullptr; child = child->GetNext())
        if (child->GetName() == "item")
            AddItem(MContent(child->GetValue(), MSet<char>(ItemTextFlags)));
}

bool MSelector::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    item.SetAttribute("selected", MVariant(static_cast<std::int32_t>(Selected.Get())));
    return true;
}

void MSelector::LoadState(MXmlItem& item)
{
    if (!item.HasAttribute("selected"))
    {
        MControlValue::LoadState(item);
        return;
    }
    // GetAttribute takes no name and relies on the HasAttribute above, so the number is read
    // before the base class works on the same item.
    const int saved = item.GetAttribute().GetInt32();
    MControl::LoadState(item);
    // The limits apply here even under FreeSelection, where Limited would let the number pass:
    // with 4 items a saved 9 becomes 3.
    const int index = std::max(0, std::min(saved, Items.Count - 1));
    if (index == Selected.Get())
        return;
    Selected.Write(Limited(index));
    // As in SetSelected, the value is set ahead of Initialize; OnChange is not raised here.
    if (Value != nullptr)
        Value->SetAvailableValue(Selected.Get());
    Initialize();
}
