/*
 * Shows a provider's items as rows of equal height in one or more columns, scrolled vertically by
 * a child scroll bar. Actualise has to run after the items or the client size change, because it
 * sets the row height, column width and scroll range that painting, hit testing and EnsureVisible
 * read. Clicks and navigation keys meet in OnItemClick, which moves Current and, with MultiSelect,
 * also changes the marks held by the items themselves. Anchor is the fixed end of a Shift range.
 * Setters with a notify argument let the caller change state without firing OnSelect or
 * OnItemCheck.
 */
#include "mwindows/controls/MListBox.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MStringCompare.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "graphics/MFontProcessor.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <climits>

using namespace MControlDetail;

//==============================================================================
// MListBoxBase

MListBoxBase::MListBoxBase(MControl& parent, const MStringT<60>& id) : MControl(parent, id)
{
    ScrollBar = new MScrollBar(*this, "VScrollBar", MOrientation::Vertical, 0, 100, 0, 10);
    auto* right = new MLayoutRight(*this);
    right->Add(*ScrollBar);
}

MListBoxBase::~MListBoxBase() = default;

void MListBoxBase::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (element.HasAttribute("itemchecks"))
        ItemChecks = element.GetAttribute().GetInt8() != 0;
    if (element.HasAttribute("itemheight"))
        // A row taller than any screen only makes the minimal size overflow.
        FixedItemHeight = std::clamp(element.GetAttribute().GetInt32(), 0, 10'000);
    if (element.HasAttribute("minvisiblerows"))
        // Rows beyond any screen only make the minimal size overflow.
        MinVisibleRows = std::clamp(element.GetAttribute().GetInt32(), 0, 1000);
}

// Takes the larger of the font's line height and the fixed height, so text is not cut by a small
// setting: a line height of 16 with a fixed height of 12 gives 16, with 24 it gives 24. The fixed
// height is scaled by the style unless it is already in pixels or there is no style.
void MListBoxBase::CalculateItemHeight()
{
    MStyle* style = GetStyle();
    int fontHeight = 0;
    if (style != nullptr)
        if (MFont* font = style->GetFont(Font, this, GetControlState()); font != nullptr && font->Processor != nullptr)
            fontHeight = font->Processor->LineHeight;
    const int fixed = ItemHeightInPixels || style == nullptr ? FixedItemHeight : style->ConvertStandardY(FixedItemHeight);
    ItemHeight = std::max(fontHeight, fixed);
}

//==============================================================================
// MListBox: construction and definition

MListBox::MListBox(MControl& parent, const MStringT<60>& id) : MListBoxBase(parent, id)
{
    ControlType = MControlType::Control;
    ScrollBar->OnChange.Add(this, &MListBox::OnScrollBarMove);
}

MListBox::~MListBox()
{
    // The provider is deleted only when the list owns it. The pointer is cleared in both cases, so
    // GetCount reports 0 from here on.
    if (HasSwitch(OwnsProvider))
        delete Provider;
    Provider = nullptr;
}

void MListBox::LoadDefinition(MXmlItem& element)
{
    MListBoxBase::LoadDefinition(element);
    // GetAttribute takes no name, so each read relies on the HasAttribute call just before it. An
    // absent attribute leaves the switch as it was.
    const auto readSwitch = [&element, this](const MStringAndHashT<24>& name, std::uint16_t bit) {
        if (element.HasAttribute(name))
            SetSwitch(bit, element.GetAttribute().GetInt8() != 0);
    };
    readSwitch("multiselect", MultiSelect);
    readSwitch("selectonmove", SelectOnMove);
    readSwitch("itemmovable", ItemMovable);
    // Column numbers are bounded: every row divides by them, and more columns than pixels show nothing.
    if (element.HasAttribute("columncount"))
        ColumnCount = std::clamp(element.GetAttribute().GetInt32(), 1, 4096);
    if (element.HasAttribute("columnwidth"))
        ColumnWidth = std::max(element.GetAttribute().GetInt32(), 1);
    readSwitch("computecolumncount", ComputeColumnCount);
    if (element.HasAttribute("selected"))
    {
        const int index = element.GetAttribute().GetInt32();
        // The index counts only if the provider already has that item at load time; otherwise the
        // attribute is ignored. OnSelect is not fired.
        if (IsValidIndex(index))
            SetSelected(MTypeStorage<int, int>(index), 0);
    }
}

//==============================================================================
// Items, selection and checks

int MListBox::GetCount() const
{
    // Zero without a provider. Loops up to this count may therefore use Provider without testing
    // it for null.
    return Provider != nullptr ? Provider->GetCount() : 0;
}

MListBoxItem* MListBox::GetItem(int index) const
{
    return IsValidIndex(index) ? Provider->GetItem(index) : nullptr;
}

void MListBox::FireSelect()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnSelect.Execute(MEventProcessor::Global, params);
}

// Moves Current, in one of three ways. A bound argument makes Current follow that same variable, a
// plain value is written through the storage Current already has, and an argument with neither
// replaces a bound Current by a storage of its own. An invalid index or an unchanged Current
// returns early, leaving Anchor, the scroll position and OnSelect untouched. The items' own
// selection marks are not changed here.
void MListBox::SetSelected(const MTypeStorage<int, int>& current, char notify)
{
    if (!IsValidIndex(current.Get()))
        return;
    if (current.IsBound())
    {
        // Addresses are compared, not values: binding to another variable that happens to hold the
        // same index must still take effect.
        if (&Current.Get() == &current.Get())
            return;
        Current = current;
    }
    else if (current.HasValue())
    {
        if (Current.Get() == current.Get())
            return;
        Current.Write(current.Get());
    }
    else
    {
        if (!Current.IsBound())
            return;
        const int value = current.Get();
        Current = MTypeStorage<int, int>(value);
    }
    Current.MarkSet();
    // The next Shift range starts from the item chosen here.
    Anchor = Current.Get();
    Invalidate();
    EnsureVisible(Current.Get());
    if (notify)
        FireSelect();
}

// Changes the mark of one item and leaves Current where it is. It works with MultiSelect only, and
// an item already in the wanted state causes neither a repaint nor OnSelect.
void MListBox::SetSelected(int index, char select, char notify)
{
    MListBoxItem* item = GetItem(index);
    if (item == nullptr || !HasSwitch(MultiSelect) || item->IsSelected() == (select != 0))
        return;
    item->SetSelected(select);
    InvalidateItem(index);
    if (notify)
        FireSelect();
}

void MListBox::SetSelectedOnly(int index, char notify)
{
    if (!HasSwitch(MultiSelect))
    {
        SetSelected(MTypeStorage<int, int>(index), notify);
        return;
    }
    if (!IsValidIndex(index))
        return;
    // Current moves silently first, because the marks are still to be changed; OnSelect then fires
    // once, after the old marks are cleared and the new one is set.
    SetSelected(MTypeStorage<int, int>(index), 0);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        Provider->GetItem(i)->SetSelected(0);
    Invalidate();
    Provider->GetItem(Current.Get())->SetSelected(1);
    if (notify)
        FireSelect();
}

// Disabled items are marked too, and Current stays. With notify, OnSelect fires even if no mark
// changed.
void MListBox::SelectAll(char select, char notify)
{
    if (!HasSwitch(MultiSelect) || Provider == nullptr)
        return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        Provider->GetItem(i)->SetSelected(select);
    if (notify)
        FireSelect();
    Invalidate();
}

// An empty list counts as fully selected, since no item contradicts it.
bool MListBox::IsSelectedAll() const
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (!Provider->GetItem(i)->IsSelected())
            return false;
    return true;
}

MListItemState::Set MListBox::GetItemState(int index) const
{
    MListBoxItem* item = GetItem(index);
    return item != nullptr ? item->GetState() : MListItemState::Set(MListItemState::Enabled);
}

void MListBox::SetItemCheck(int index, int check, char notify)
{
    MListBoxItem* item = GetItem(index);
    // An unchanged check ends here, so OnItemCheck reports real changes only.
    if (item == nullptr || item->GetCheck() == check)
        return;
    item->SetCheck(check);
    InvalidateItem(index);
    if (notify)
    {
        MOnItemParams<MListBoxItem*> params;
        params.Sender = this;
        params.Item = item;
        OnItemCheck.Execute(MEventProcessor::Global, params);
    }
}

void MListBox::SetSelectionCheck(char check, char notify)
{
    if (!HasSwitch(MultiSelect))
        return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        MListBoxItem* item = Provider->GetItem(i);
        // Each item goes through SetItemCheck, so with notify OnItemCheck fires once per item
        // whose check really changes, not once for the whole selection.
        if (item->IsSelected() && item->IsEnabled())
            SetItemCheck(i, check, notify);
    }
    Invalidate();
}

void MListBox::ToggleCheck(int index, char notify)
{
    MListBoxItem* item = GetItem(index);
    if (item == nullptr)
        return;
    // The item at index decides the new state for the whole selection, so a mixed selection
    // becomes uniform. With three enabled, selected items checked 1, 0, 0, toggling the first
    // gives 0, 0, 0, while toggling the second gives 1, 1, 1. Any nonzero check turns to 0.
    const int next = item->GetCheck() == 0 ? 1 : 0;
    if (HasSwitch(MultiSelect) && item->IsSelected())
        SetSelectionCheck(static_cast<char>(next), notify);
    else if (item->IsEnabled())
        SetItemCheck(index, next, notify);
}

int MListBox::GetItemByID(const MStringT<60>& id) const
{
    const int count = GetCount();
    // The first item answers for the whole provider: if it cannot generate an ID, no item is
    // compared.
    if (id.IsEmpty() || count == 0 || !Provider->GetItem(0)->CanGenerateID())
        return -1;
    for (int i = 0; i < count; ++i)
        if (CompareStrings(Provider->GetItem(i)->GetItemID(), 0, id, 0, INT_MAX) == 0)
            return i;
    return -1;
}

//==============================================================================
// Geometry

MListItemState::Set MListBox::MeasuringState(int index) const
{
    // The current row is measured in the state Checked, so an item that reports a different height
    // in that state is taken into account.
    return MListItemState::Set(index == Current.Get() ? MListItemState::Checked : 0);
}

// Finds the one height that all rows share. A positive FixedItemHeight avoids asking the items;
// otherwise the tallest item decides, so heights of 14, 30 and 18 give 30. GetItemRect and
// GetItemAtPos depend on equal rows to convert between index and position by plain multiplication
// and division.
void MListBox::ActualiseItemHeight()
{
    if (FixedItemHeight > 0)
        CalculateItemHeight();
    else if (Provider == nullptr)
        ItemHeight = 0;
    else
    {
        Provider->UpdateProvider();
        // Rectangles include their right and bottom edges, hence the + 1: Left 0 and Right 199
        // make 200 pixels.
        const int clientWidth = ClientRect.Right - ClientRect.Left + 1;
        // Before the control has a usable width, items are measured as if the width were
        // unlimited, so text that wraps does not produce an enormous height.
        const int width = clientWidth > 1 ? clientWidth : INT_MAX;
        const int count = GetCount();
        int height = 0;
        for (int i = 0; i < count; ++i)
        {
            MListBoxItem* item = Provider->GetItem(i);
            const int available = ItemChecks && item->HasCheckBox() ? width - (2 * CheckBoxMargin + CheckBoxSize) : width;
            height = std::max(height, item->GetItemHeight(*this, available, MeasuringState(i)));
        }
        ItemHeight = height;
    }
    if (MStyle* style = GetStyle(); style != nullptr)
    {
        // The style's default is a floor for both the fixed and the measured height: 14 measured
        // against a default of 18 gives 18.
        ItemHeight = std::max(ItemHeight, style->ConvertStandardY(style->GetMetrics(MStyleMetrics::DefaultListBoxItemHeight)));
        CheckBoxSize = style->ConvertStandardX(style->GetMetrics(MStyleMetrics::ListBoxItemCheckBoxSize));
    }
}

void MListBox::GetMinimalClientAreaSize(int& width, int& height)
{
    // Must come first: it refreshes both ItemHeight and CheckBoxSize, which the two sizes below
    // are built from. With a margin of 2, a box of 13 and 3 columns, the width is 17 * 3 = 51.
    ActualiseItemHeight();
    width = (2 * CheckBoxMargin + CheckBoxSize) * ColumnCount;
    height = MinVisibleRows * ItemHeight;
}

void MListBox::InitializeControl()
{
    MControl::InitializeControl();
    MoveStart = -1;
    MoveEnd = -1;
    Actualise();
}

// Recomputes the derived state in an order where each step needs the one before: Current is
// brought into range, rows are measured with it, columns follow from the client width, and the
// scroll range follows from rows and columns. Current is corrected by direct writes, so OnSelect
// does not fire. A pending EnsureVisible request is served last, when the row height and scroll
// range are known.
void MListBox::Actualise()
{
    if (Provider == nullptr)
    {
        ScrollBar->SetAll(0, 1, 0, 1, 0);
        ScrollBar->SetEnabled(false);
    }
    else
    {
        Provider->UpdateProvider();
        const int count = GetCount();
        if (Current.Get() < 0)
            Current.Write(0);
        // The search goes forward only. If no enabled item follows, Current reaches count and the
        // next check puts it back on the last item, enabled or not. For an empty list it ends at
        // 0.
        if (HasSwitch(SkipDisabledItems))
            while (Current.Get() < count && !Provider->GetItem(Current.Get())->IsEnabled())
                Current.Write(Current.Get() + 1);
        if (Current.Get() >= count)
            Current.Write(std::max(count - 1, 0));
        ActualiseItemHeight();

        const int clientWidth = ClientRect.Right - ClientRect.Left + 1;
        if (HasSwitch(ComputeColumnCount))
        {
            if (count <= 1)
                ColumnCount = 1;
            else
            {
                MControlMeasuringDrawer drawer(*this);
                int widest = 0;
                for (int i = 0; i < count; ++i)
                {
                    int width = 0;
                    int height = 0;
                    Provider->GetItem(i)->GetContent(*this, GetItemState(i)).GetSize(drawer.Get(), width, height);
                    widest = std::max(widest, width);
                }
                // Columns are as wide as the widest content plus 20 pixels: a client width of 400
                // and a widest item of 80 give 400 / 100 = 4 columns. A quotient of 0 becomes 1,
                // and there are no more columns than items.
                ColumnCount = std::clamp(clientWidth / (widest + 20), 1, count);
            }
        }
        ColumnCount = std::max(ColumnCount, 1);
        // The division drops the remainder, so 403 pixels in 4 columns make columns of 100 and
        // leave 3 pixels unused at the right.
        ColumnWidth = clientWidth / ColumnCount;

        // Rounds up so that a partly filled last row counts: 10 items in 3 columns make 12 / 3 = 4
        // rows. The product with the row height is taken in 64 bits and capped, as it may exceed
        // int in a long list.
        const std::int64_t rows = (static_cast<std::int64_t>(count) + ColumnCount - 1) / ColumnCount;
        const int total = static_cast<int>(std::min<std::int64_t>(rows * ItemHeight, INT_MAX));
        const int clientHeight = ClientRect.Bottom - ClientRect.Top + 1;
        const int page = std::max(std::min(total, clientHeight), 1);
        // Keeps the old scroll position where possible. If the list shrinks to 200 pixels with a
        // page of 80, a position of 150 is pulled back to 120, so no blank space is scrolled in
        // below the last row.
        const int position = std::max(std::min(ScrollBar->ScrollPosition, total - page), 0);
        ScrollBar->SetAll(0, total - 1, position, page, 0);
        ScrollBar->SetEnabled(total > page);

        // With KeepSelection, a list without any marked item gets its current item marked, without
        // firing OnSelect.
        if (HasSwitch(MultiSelect) && HasSwitch(KeepSelection))
        {
            bool any = false;
            for (int i = 0; i < count && !any; ++i)
                any = Provider->GetItem(i)->IsSelected();
            if (!any)
                SetSelected(Current.Get(), 1, 0);
        }
    }
    if (DeferredMakeVisible >= 0)
    {
        const int index = DeferredMakeVisible;
        // Cleared before the call, because EnsureVisible stores the index again if the row height
        // is still 0.
        DeferredMakeVisible = -1;
        EnsureVisible(index);
    }
    Invalidate();
}

// Gives the item's place in control coordinates, with scrolling applied; it may lie outside the
// client area. In 3 columns of width 50 with rows of 20 and a scroll position of 10, item 7 is in
// column 1, row 2, so with a client area at 0, 0 it spans x 50 to 99 and y 30 to 49. An invalid
// index gives an empty rectangle.
MRectT<int> MListBox::GetItemRect(int index)
{
    if (!IsValidIndex(index))
        return MRectT<int>(0, 0, -1, -1);
    const int columns = std::max(ColumnCount, 1);
    const int column = columns == 1 ? 0 : index % columns;
    const int row = columns == 1 ? index : index / columns;
    const std::int64_t top64 = static_cast<std::int64_t>(ClientRect.Top) + static_cast<std::int64_t>(row) * ItemHeight -
                               ScrollBar->ScrollPosition;
    int left = ClientRect.Left + column * ColumnWidth;
    // Half the int range leaves room for adding ItemHeight and subtracting positions without
    // overflow.
    int top = static_cast<int>(std::clamp<std::int64_t>(top64, INT_MIN / 2, INT_MAX / 2));
    // A dragged item follows the pointer, held at the point where it was grabbed. In a single
    // column it moves vertically only.
    if (index == Current.Get() && IsDraggingItem())
    {
        const MVector2DT<int> pointer = GetPointerPosition();
        top = pointer.Y - GrabOffset.Y;
        if (columns >= 2)
            left = pointer.X - GrabOffset.X;
    }
    return MRectT<int>(left, top, left + ColumnWidth - 1, top + ItemHeight - 1);
}

// Reverses GetItemRect's arithmetic: with the same 3 columns of 50, rows of 20 and scroll position
// 10, the point 55, 30 gives column 1 and row 40 / 20 = 2, thus 1 + 3 * 2 = 7. A point left or
// right of the columns counts for the nearest one, and an empty cell after the last item gives -1.
int MListBox::GetItemAtPos(const MVector2DT<int>& point)
{
    const int count = GetCount();
    // A zero column width or row height, as before the first layout, would divide by zero below.
    if (count == 0 || ColumnWidth < 1 || ItemHeight < 1)
        return -1;
    const int columns = std::max(ColumnCount, 1);
    const int column = std::clamp((point.X - ClientRect.Left) / ColumnWidth, 0, columns - 1);
    const std::int64_t y = static_cast<std::int64_t>(point.Y) + ScrollBar->ScrollPosition - ClientRect.Top;
    const std::int64_t index = column + static_cast<std::int64_t>(columns) * (y / ItemHeight);
    return index < 0 || index >= count ? -1 : static_cast<int>(index);
}

void MListBox::EnsureVisible(int index)
{
    const int count = GetCount();
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    // Without a row height no position can be computed, so the index is kept for Actualise to
    // serve.
    if (ItemHeight <= 0)
    {
        DeferredMakeVisible = index;
        return;
    }
    const int columns = std::max(ColumnCount, 1);
    const std::int64_t row = columns == 1 ? index : index / columns;
    const std::int64_t top = row * ItemHeight;
    const std::int64_t bottom = top + ItemHeight - 1;
    const std::int64_t position = ScrollBar->ScrollPosition;
    const std::int64_t page = ScrollBar->PageSize;
    if (!(position <= top && position + page >= bottom))
    {
        // A row above the view, or one taller than a page, is aligned by its top; a row below is
        // approached from its bottom edge, which scrolls no further than needed.
        std::int64_t wanted = position > top || page < ItemHeight ? top : bottom - page;
        wanted = std::max<std::int64_t>(std::min<std::int64_t>(wanted, static_cast<std::int64_t>(ScrollBar->Maximum) - page + 1),
                                        ScrollBar->Minimum);
        if (wanted != position)
        {
            ScrollBar->ScrollPosition = static_cast<int>(wanted);
            ScrollBar->Invalidate();
            // The position was assigned directly, so the bar's repaint and its change handlers,
            // OnScrollBarMove among them, are started by hand.
            ScrollBar->ExecuteOnChangeImmediately();
        }
    }
    Invalidate();
}

void MListBox::InvalidateItem(int index)
{
    const MRectT<int> rect = GetItemRect(index);
    if (!rect.IsEmpty())
        Invalidate(rect);
}

void MListBox::OnScrollBarMove(MOnNotifyParams&)
{
    Invalidate();
}

// Uses the same arithmetic as PaintItem, and the two must stay in step or clicks would miss the
// drawn box. In a row of 20, a box of 13 starts at 10 - 6 = 4 pixels below the row's top.
MRectT<int> MListBox::GetCheckRect(int index)
{
    MListBoxItem* item = GetItem(index);
    if (item == nullptr || !ItemChecks || !item->HasCheckBox())
        return MRectT<int>(0, 0, -1, -1);
    const MRectT<int> rect = GetItemRect(index);
    const int left = rect.Left + CheckBoxMargin;
    const int top = rect.Top + ItemHeight / 2 - CheckBoxSize / 2;
    return MRectT<int>(left, top, left + CheckBoxSize - 1, top + CheckBoxSize - 1);
}

bool MListBox::InsideClient(MVector2DT<int> point) const
{
    return point.X >= ClientRect.Left && point.X <= ClientRect.Right && point.Y >= ClientRect.Top &&
           point.Y <= ClientRect.Bottom;
}

MVector2DT<int> MListBox::ToLocal(MVector2DT<int> windowPoint) const
{
    return MVector2DT<int>(windowPoint.X - WindowPosition.X, windowPoint.Y - WindowPosition.Y);
}

MVector2DT<int> MListBox::GetPointerPosition() const
{
    return GetLocalCursorPos();
}

//==============================================================================
// Selection by click or key

void MListBox::OnItemClick(const MSystemEventParams& event, int index)
{
    // KeyDown passes its key events here as well. They match no mouse case below, so keys skip the
    // click handlers and go straight to the selection rules.
    if (event.Type == MSystemEventType::LeftButtonUp || !IsValidIndex(index))
        return;
    MListBoxItem* item = Provider->GetItem(index);
    bool handled = false;
    switch (event.Type)
    {
        // The item is asked first and the list's own handler only if the item declines. When
        // either takes the click, the press state is reset and the selection stays unchanged.
        case MSystemEventType::LeftButtonDown: handled = item->ProcessLClick(*this) || ProcessLClick(index); break;
        case MSystemEventType::RightButtonDown: handled = item->ProcessRClick(*this) || ProcessRClick(index); break;
        case MSystemEventType::LeftDoubleClick:
            handled = item->ProcessLDblClick(*this) || ProcessLDblClick(index);
            break;
        default: break;
    }
    if (handled)
    {
        Pressed = false;
        DoubleClickPress = false;
        GrabOffset = MVector2DT<int>(-1, -1);
        Invalidate();
        return;
    }
    if (!HasSwitch(MultiSelect))
    {
        SetSelected(MTypeStorage<int, int>(index), 1);
        return;
    }

    // Read after the handlers have run, since they may have changed the number of items.
    const int count = GetCount();
    index = std::min(index, count - 1);
    const int previous = Current.Get();
    const auto deselectAll = [this, count] {
        for (int i = 0; i < count; ++i)
            Provider->GetItem(i)->SetSelected(0);
    };
    if ((event.Flags & MSystemEventFlags::Shift) != 0)
    {
        deselectAll();
        Invalidate();
        // Marks the range between Anchor and index in either direction. With Anchor at 3, Shift
        // and item 6 mark 3 to 6; Shift and item 1 then mark 1 to 3. Anchor may be stale after the
        // list shrinks, so each index is checked.
        for (int i = std::min(Anchor, index); i <= std::max(Anchor, index); ++i)
            if (IsValidIndex(i))
                Provider->GetItem(i)->SetSelected(1);
        InvalidateItem(index);
        InvalidateItem(previous);
        // Written directly because SetSelected would move Anchor, and the next Shift click would
        // no longer extend from the same start.
        Current.Write(index);
        Current.MarkSet();
    }
    else
    {
        if ((event.Flags & MSystemEventFlags::Command) != 0)
            item->SetSelected(!item->IsSelected());
        else if (index == previous && !item->IsSelected())
        {
            deselectAll();
            item->SetSelected(1);
        }
        else if (index == previous)
        {
            // Choosing the current, already marked item again keeps the other marks. Only if all
            // items are marked is everything cleared, this item included.
            if (IsSelectedAll())
                deselectAll();
        }
        else
        {
            deselectAll();
            item->SetSelected(1);
        }
        Invalidate();
        SetSelected(MTypeStorage<int, int>(index), 0);
        // Set here too, because SetSelected returns before updating Anchor when Current already
        // equals index.
        Anchor = index;
    }
    FireSelect();
}

//==============================================================================
// Keys

int MListBox::KeyDown(const MSystemEventParams& event)
{
    const int count = GetCount();
    const int current = Current.Get();
    const int columns = std::max(ColumnCount, 1);
    const bool multi = HasSwitch(MultiSelect);
    // Moves by simulating a click, so Shift extends and Command toggles exactly as with the mouse.
    // The target is clamped to the list; Event passes no keys here while the list is empty, so the
    // bounds are in order.
    const auto moveTo = [&](std::int64_t target) {
        OnItemClick(event, static_cast<int>(std::clamp<std::int64_t>(target, 0, count - 1)));
        return 1;
    };
    // Before the first measure the row height is 0: a page is then one row.
    const std::int64_t pageRows = ItemHeight > 0 ? std::max(ScrollBar->PageSize / ItemHeight, 1) : 1;
    switch (event.KeyCode)
    {
        case MKeyCode::Home: return moveTo(0);
        case MKeyCode::End: return moveTo(count - 1);
        // A page of 100 pixels with rows of 20 and 3 columns is 5 rows, or 15 items: from item 20
        // this goes to item 5.
        case MKeyCode::PageUp: return moveTo(current - pageRows * columns);
        case MKeyCode::PageDown: return moveTo(current + pageRows * columns);
        case MKeyCode::Return:
            // Return has an order of preference: toggle the mark with MultiSelect, else toggle a
            // visible check box, else run the OnEnterKey handlers, else leave the key to MControl.
            // KeyUp repeats these conditions.
            if (multi)
            {
                if (MListBoxItem* item = GetItem(current); item != nullptr)
                    SetSelected(current, !item->IsSelected(), 1);
                return 1;
            }
            if (MListBoxItem* item = GetItem(current); ItemChecks && item != nullptr && item->HasCheckBox())
            {
                ToggleCheck(current, 1);
                return 1;
            }
            if (OnEnterKey.GetHandlerCount() > 0)
            {
                MOnNotifyParams params;
                params.Sender = this;
                OnEnterKey.Execute(MEventProcessor::Global, params);
                return 1;
            }
            return MControl::Event(event);
        case MKeyCode::Escape:
            if (!multi)
                return MControl::Event(event);
            SelectAll(0, 0);
            return 1;
        // In a single column, Left and Right are consumed without moving.
        case MKeyCode::Left: return columns >= 2 ? moveTo(static_cast<std::int64_t>(current) - 1) : 1;
        case MKeyCode::Right: return columns >= 2 ? moveTo(static_cast<std::int64_t>(current) + 1) : 1;
        // In the top row the target turns negative and is clamped to 0: with 3 columns, Up on item
        // 1 selects item 0.
        case MKeyCode::Up: return moveTo(static_cast<std::int64_t>(current) - columns);
        case MKeyCode::Down: return moveTo(static_cast<std::int64_t>(current) + columns);
        case 'A':
            if (multi && (event.Flags & MSystemEventFlags::Command) != 0)
            {
                SelectAll(1, 1);
                return 1;
            }
            return MControl::Event(event);
        case MKeyCode::Delete: return OnDeleteKey() ? 1 : MControl::Event(event);
        default: return MControl::Event(event);
    }
}

// Consumes the release of navigation keys, and of Return and Escape where KeyDown used them, so
// that MControl does not get a release without its press. A change to the Return or Escape rules
// there belongs here too.
int MListBox::KeyUp(const MSystemEventParams& event)
{
    switch (event.KeyCode)
    {
        case MKeyCode::Home:
        case MKeyCode::End:
        case MKeyCode::PageUp:
        case MKeyCode::PageDown:
        case MKeyCode::Left:
        case MKeyCode::Right:
        case MKeyCode::Up:
        case MKeyCode::Down:
        case MKeyCode::Delete: return 1;
        case MKeyCode::Return:
        {
            MListBoxItem* item = GetItem(Current.Get());
            const bool visibleCheck = ItemChecks && item != nullptr && item->HasCheckBox();
            if (HasSwitch(MultiSelect) || visibleCheck || OnEnterKey.GetHandlerCount() > 0)
                return 1;
            return MControl::Event(event);
        }
        case MKeyCode::Escape: return HasSwitch(MultiSelect) ? 1 : MControl::Event(event);
        default: return MControl::Event(event);
    }
}

int MListBox::Event(const MSystemEventParams& event)
{
    // An empty list leaves all events to MControl, which is why the code behind the cases below
    // can count on at least one item.
    if (GetCount() == 0)
        return MControl::Event(event);
    switch (event.Type)
    {
        case MSystemEventType::KeyDown: return KeyDown(event);
        case MSystemEventType::KeyUp: return KeyUp(event);
        case MSystemEventType::Wheel:
        {
            constexpr std::uint8_t modifiers =
                MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
            if ((event.Flags & modifiers) != 0)
                return MControl::Event(event);
            // With SelectOnMove the wheel is swallowed instead of scrolling the rows.
            if (HasSwitch(SelectOnMove))
                return 1;
            return ScrollBar->Event(event);
        }
        default: return MouseEvent(event);
    }
}

//==============================================================================
// Painting

void MListBox::Paint(MDrawer& drawer)
{
    if (Provider == nullptr)
        return;
    Provider->UpdateProvider();
    MClipRect clientClip(drawer, ClientRect, 1);
    // Also protects the division by ItemHeight below.
    if (clientClip.IsEmpty() || ItemHeight <= 0)
        return;
    const MRectT<int> allowed = drawer.GetClipRect();
    const int count = GetCount();
    const int columns = std::max(ColumnCount, 1);
    // Starts at the first item of the topmost visible row: a scroll position of 50 with rows of 20
    // and 3 columns gives row 2, item 6.
    const std::int64_t first = static_cast<std::int64_t>(ScrollBar->ScrollPosition / ItemHeight) * columns;
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i < count; ++i)
    {
        const int index = static_cast<int>(i);
        const MRectT<int> rect = GetItemRect(index);
        if (rect.Top > ClientRect.Bottom && !(index == Current.Get() && IsDraggingItem()))
        {
            // The grabbed item may lie anywhere; every other item below the client area ends the pass.
            if (index > Current.Get() || !IsDraggingItem())
                break;
            continue;
        }
        // Limits drawing to the item's own cell within the client clip, so long content does not
        // run into neighbouring cells.
        MClipRect itemClip(drawer, Intersect(rect, allowed), 0);
        if (itemClip.IsEmpty())
            continue;
        PaintItem(drawer, rect, index);
    }
}

void MListBox::PaintItem(MDrawer& drawer, MRectT<int> rect, int index)
{
    MListBoxItem* item = GetItem(index);
    if (item == nullptr)
        return;
    MListItemState::Set state = item->GetState();
    // With single selection the current item is shown as selected whatever its own mark says; with
    // MultiSelect the item's mark decides.
    if (index == Current.Get() && !HasSwitch(MultiSelect))
        state = MListItemState::Set(static_cast<unsigned char>(state.GetBits() | MListItemState::Selected));
    MControlState::Set controlState = GetControlState();
    if (!item->IsEnabled())
        controlState = MControlState::Set(static_cast<unsigned char>(controlState.GetBits() & ~MControlState::StateEnabled));
    // An item that paints itself replaces everything below: background, check box and content.
    if (item->Paint(*this, drawer, rect, controlState, index))
        return;
    const MControlState::Set savedState = drawer.GetControlState();
    drawer.SetControlState(controlState);
    MColor fill(0, 0, 0, 0);
    MColor frame(0, 0, 0, 0);
    // A separate copy for GetColors, so the check box and content are placed from the full row
    // whatever becomes of it.
    MRectT<int> background = rect;
    // Colours from the item replace the style's row background altogether; a colour with zero
    // alpha is not drawn.
    if (item->GetColors(*this, state, background, fill, frame))
    {
        if (fill.A > 0)
            drawer.FillRectangle(background, fill, MColorOp::AlphaBlend);
        if (frame.A > 0)
            drawer.Rectangle(background, frame, MColorOp::AlphaBlend);
    }
    else if (MStyle* style = GetStyle(); style != nullptr)
        style->PaintControlItem(*this, drawer, rect, state, index == Current.Get());
    MRectT<int> contentRect = rect;
    if (ItemChecks && item->HasCheckBox())
    {
        const int top = rect.Top + ItemHeight / 2 - CheckBoxSize / 2;
        const MRectT<int> placed(rect.Left + CheckBoxMargin, top, rect.Left + CheckBoxMargin + CheckBoxSize - 1,
                                 top + CheckBoxSize - 1);
        if (MStyle* style = GetStyle(); style != nullptr)
            style->PaintControlCheck(*this, drawer, state, placed);
        // Content starts one margin after the box: with a margin of 2 and a box of 13 in a row at
        // x = 0, the box covers 2 to 14 and the content begins at 17.
        contentRect.Left = placed.Right + 1 + CheckBoxMargin;
    }
    MContent content = item->GetContent(*this, state);
    PaintItemContent(drawer, content, contentRect, controlState, index);
    drawer.SetControlState(savedState);
}

void MListBox::PaintItemContent(MDrawer& drawer, MContent& content, MRectT<int> rect, MControlState::Set state, int)
{
    rect.Left += 2;
    rect.Right -= 2;
    // Saved and restored here as well, so a caller's drawer state survives this method
    // independently of PaintItem.
    const MControlState::Set saved = drawer.GetControlState();
    drawer.SetControlState(state);
    const MAlignment::Enum alignment = MAlignment::LeftCenter;
    content.Paint(drawer, rect, &alignment, 255);
    drawer.SetControlState(saved);
}
