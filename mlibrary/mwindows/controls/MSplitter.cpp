/*
 * Lays controls out in a grid, with draggable gaps between the columns and between the rows. Sizes
 * start as weights, from a control's layout ratio or a saved state, and each layout turns them
 * into pixels that serve as the weights of the next one. InitializeControl measures the minimal
 * sizes, distributes the space and then places the cells, so the measuring must come before the
 * distribution. Painting, hit test and dragging read the resulting sizes and add them up in the
 * same way, which keeps the drawn dividers, the grab areas and the cells together. A drag changes
 * two neighbouring sizes and then runs the layout again.
 */
#include "mwindows/controls/MSplitter.h"

#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
// SetCell treats a size at or below this as free to take a control's layout ratio. A new row or
// column stays in that state until a ratio above it, a loaded size or a layout fills it.
constexpr double UnsetSize = 1e-10;
/** Saved sizes beyond this are no sizes a screen can show. */
constexpr double LargestSavedSize = 1e9;

// Replaces {0} in the pattern by the index, so "row{0}" with 2 gives "row2". SaveState and
// LoadState both build their keys through this, and a changed pattern would leave sizes saved
// earlier unread.
MStringAndHashT<24> IndexedKey(const char* pattern, int index)
{
    MStringT<60> key;
    key = MStringT<60>::Format(MStringT<60>(pattern)).arg(index);
    return MStringAndHashT<24>(key);
}

MStringAndHashT<24> RowKey(int index)
{
    return IndexedKey("row{0}", index);
}

MStringAndHashT<24> ColumnKey(int index)
{
    return IndexedKey("columns{0}", index);
}

// Cuts towards zero: 50.9 gives 50 and -0.5 gives 0. Placing, painting, hit test and dragging must
// all round this way, or the dividers would drift a pixel from the cells.
int Truncate(double value) noexcept
{
    return static_cast<int>(value);
}
} // namespace

// With a background of 0 the splitter is transparent and shows its parent's help; any other value
// makes it a panel with help of its own.
MSplitter::MSplitter(MControl& parent, const MStringT<60>& id, char background) : MPanel(parent, id, background)
{
    ControlType = background != 0 ? MControlType::Panel : MControlType::NoBackground;
    Flags.TabStop = false;
    Flags.TrackHover = true;
    Flags.ShowSubControlHelp = true;
    Flags.UseParentHelp = background == 0;
    // The cells are placed by the splitter, not by their own positions.
    Flags.SizeFromFreeChildren = false;
}

MSplitter::~MSplitter() = default;

//==============================================================================
// Grid

void MSplitter::SetCount(const MVector2DT<int>& count)
{
    // Negative counts must be cut off before the multiplication below, where the cast to an
    // unsigned type would turn them into a huge cell count.
    const int columns = std::max(count.X, 0);
    const int rows = std::max(count.Y, 0);
    std::vector<Cell> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    // Cells lie row by row, so their index depends on the column count and they have to be moved
    // one by one. Going from 2 to 3 columns, the cell at column 0, row 1 moves from index 2 to 3.
    // Controls in cells that fall away lose only their place in the grid; they are not deleted.
    for (int row = 0; row < std::min(rows, GetRowCount()); ++row)
        for (int column = 0; column < std::min(columns, GetColumnCount()); ++column)
            cells[static_cast<std::size_t>(row) * columns + column] = GetCell(column, row);
    // GetCell computes its index from Columns.size(), so the old cells must be copied before
    // Columns is resized.
    Cells = std::move(cells);
    Columns.resize(static_cast<std::size_t>(columns));
    Rows.resize(static_cast<std::size_t>(rows));
    Reinitialize();
}

void MSplitter::SetCell(const MVector2DT<int>& position, MControl* control)
{
    // A position outside the grid is ignored without notice.
    if (position.X < 0 || position.Y < 0 || position.X >= GetColumnCount() || position.Y >= GetRowCount())
        return;
    GetCell(position.X, position.Y).Control = control;
    if (control == nullptr)
        return;
    RowCol& column = Columns[static_cast<std::size_t>(position.X)];
    // The first control with a positive ratio decides the weight of its column; later ones in that
    // column leave it alone. The ratio is no pixel size yet: ratios of 1 and 3 only gain their
    // proportion when DistributeSpace runs, and the minimal sizes may override it. Nothing is laid
    // out here, so the caller has to see to that.
    if (column.Size.Get() <= UnsetSize)
        column.Size.Write(control->LayoutRatio.X);
    RowCol& row = Rows[static_cast<std::size_t>(position.Y)];
    if (row.Size.Get() <= UnsetSize)
        row.Size.Write(control->LayoutRatio.Y);
}

bool MSplitter::SetCellResizable(int column, int row, bool resizable)
{
    // The position is not checked here, unlike in SetCell; it must lie inside the grid.
    Cell& cell = GetCell(column, row);
    if (cell.Resizable == resizable)
        return false;
    cell.Resizable = resizable;
    // A row stays resizable as long as one of its cells is, and the same holds for columns. To fix
    // a column of three rows, all three of its cells must be set to false. The new flags take
    // effect at the next layout.
    for (int r = 0; r < GetRowCount(); ++r)
    {
        bool any = false;
        for (int c = 0; c < GetColumnCount(); ++c)
            any = any || GetCell(c, r).Resizable;
        Rows[static_cast<std::size_t>(r)].Resizable = any;
    }
    for (int c = 0; c < GetColumnCount(); ++c)
    {
        bool any = false;
        for (int r = 0; r < GetRowCount(); ++r)
            any = any || GetCell(c, r).Resizable;
        Columns[static_cast<std::size_t>(c)].Resizable = any;
    }
    return true;
}

void MSplitter::Reinitialize()
{
    // Before the window is initialised there is nothing to lay out again; the changed counts and
    // sizes are simply kept for the first layout.
    if (!Window->Flags.Initialized)
        return;
    // A hidden splitter that is not top level falls through both branches, and its changes wait
    // for its next initialisation.
    if (IsTopLevel())
        FirstInitialize();
    else if (IsVisible())
    {
        Invalidate();
        InitializeAllControls();
    }
}

int MSplitter::GetColumnDividerWidth()
{
    MStyle* style = GetStyle();
    return (style != nullptr ? style->GetMetrics(MStyleMetrics::VSplitterSize) : 0) + 2 * DividerMargin;
}

int MSplitter::GetRowDividerHeight()
{
    MStyle* style = GetStyle();
    return (style != nullptr ? style->GetMetrics(MStyleMetrics::HSplitterSize) : 0) + 2 * DividerMargin;
}

//==============================================================================
// Sizes

void MSplitter::ComputeMinimalSizes()
{
    for (Cell& cell : Cells)
    {
        // An empty cell still asks for one pixel, so a column without controls gets a minimal size
        // of 2 after the extra pixel added below.
        if (cell.Control == nullptr)
        {
            cell.MinimalWidth = 1;
            cell.MinimalHeight = 1;
            continue;
        }
        // The border counts on both sides: a control of minimal width 100 with a border of 3 needs
        // 106, and its column then gets 107.
        cell.MinimalWidth = cell.Control->MinimalSize.X + 2 * cell.Control->LayoutBorderActual.X;
        cell.MinimalHeight = cell.Control->MinimalSize.Y + 2 * cell.Control->LayoutBorderActual.Y;
    }
    for (int row = 0; row < GetRowCount(); ++row)
    {
        int largest = 0;
        for (int column = 0; column < GetColumnCount(); ++column)
            largest = std::max(largest, GetCell(column, row).MinimalHeight);
        Rows[static_cast<std::size_t>(row)].MinimalSize = 1 + largest;
    }
    for (int column = 0; column < GetColumnCount(); ++column)
    {
        int largest = 0;
        for (int row = 0; row < GetRowCount(); ++row)
            largest = std::max(largest, GetCell(column, row).MinimalWidth);
        Columns[static_cast<std::size_t>(column)].MinimalSize = 1 + largest;
    }
}

// Works in three steps: raise the sizes to their minimum and total them, scale or shift the
// resizable ones to the space left, then move pixels to entries that fell below their minimum.
// MinimalSize must be up to date, so ComputeMinimalSizes has to run first. With no space the sizes
// stay as they are, which keeps the proportions for a later layout.
void MSplitter::DistributeSpace(int space, std::vector<RowCol>& list)
{
    if (space <= 0 || list.empty())
        return;
    double weightTotal = 0;
    double fixedTotal = 0;
    for (RowCol& entry : list)
    {
        const double minimal = entry.MinimalSize;
        entry.Size.Set(std::max(entry.Size.Get(), minimal));
        if (!entry.Resizable)
        {
            // An entry that is not resizable goes back to its minimal size here, so a size dragged
            // or loaded for it does not last.
            entry.Size.Write(minimal);
            fixedTotal += std::max(minimal, 1.0);
        }
        else if (EqualShare)
        {
            // In equal-share mode the weight is just the number of resizable entries, and their
            // present sizes count as used, so only the difference is left to share.
            weightTotal += 1;
            fixedTotal += entry.Size.Get();
        }
        else
            weightTotal += std::max(entry.Size.Get(), 1.0);
    }
    double free = space - fixedTotal;
    // In equal-share mode a negative rest is wanted, since it shrinks the entries. As a factor it
    // would make sizes negative, so the proportional mode stops at 0 and its entries end at 1
    // pixel.
    if (!EqualShare && free < 0)
        free = 0;
    if (weightTotal >= 1 && weightTotal != free)
    {
        // Proportional: sizes 100 and 100 beside a fixed 50 in a space of 350 leave 300 free, a
        // factor of 1.5 and 150 each. Equal share: sizes 100 and 200 in 360 leave 60, so each
        // grows by 30 to 130 and 230.
        const double factor = free / weightTotal;
        for (RowCol& entry : list)
            if (entry.Resizable)
                entry.Size.Write(EqualShare ? std::max(entry.Size.Get() + factor, 0.0)
                                            : std::max(std::min(entry.Size.Get() * factor, free), 1.0));
    }
    else if (weightTotal < 1)
    {
        // Without a resizable entry the whole space is split evenly. Dividing what remains by the
        // entries still to come leaves no rest: 100 over three entries gives 33, 33 and 34.
        int remaining = space;
        const int count = static_cast<int>(list.size());
        for (int k = 0; k < count; ++k)
        {
            const int share = remaining / (count - k);
            list[static_cast<std::size_t>(k)].Size.Write(share);
            remaining -= share;
        }
    }

    // Where the space allows, entries below their minimal size take pixels from those above it.
    double deficit = 0;
    double surplus = 0;
    for (const RowCol& entry : list)
    {
        // Truncation ignores a shortfall of less than a pixel.
        const int difference = Truncate(entry.Size.Get() - entry.MinimalSize);
        if (difference < 0)
            deficit -= difference;
        else
            surplus += difference;
    }
    // If the surplus cannot cover the whole deficit, nothing is moved and the scaled sizes stand,
    // some of them below their minimum.
    if (deficit <= 0 || deficit > surplus)
        return;
    for (RowCol& entry : list)
    {
        const int difference = Truncate(entry.Size.Get() - entry.MinimalSize);
        if (difference < 0)
            entry.Size.Write(entry.MinimalSize);
        else if (entry.Resizable && difference > 0 && deficit > 0)
        {
            // Earlier entries give first, each no more than its own surplus. Sizes 60 and 340
            // scaled to a space of 200 become 30 and 170; with minimal sizes 60 and 50 the second
            // gives 30, and the result is 60 and 140.
            const double given = std::min(deficit, static_cast<double>(difference));
            entry.Size.Write(entry.Size.Get() - given);
            deficit -= given;
        }
    }
}

void MSplitter::GetMinimalClientAreaSize(int& width, int& height)
{
    ComputeMinimalSizes();
    int columns = 0;
    for (const RowCol& column : Columns)
        columns += column.MinimalSize;
    int rows = 0;
    for (const RowCol& row : Rows)
        rows += row.MinimalSize;
    // Two columns of 50 and 70 with a divider of 8 need 128. An empty grid would count minus one
    // divider here, which the lines below replace by 0 for both directions.
    width = std::max(0, columns + (GetColumnCount() - 1) * GetColumnDividerWidth());
    height = std::max(0, rows + (GetRowCount() - 1) * GetRowDividerHeight());
    if (Columns.empty() || Rows.empty())
        width = height = 0;
}

std::uint8_t MSplitter::DetectResizability()
{
    if (Columns.empty() || Rows.empty())
        return 0;
    // Bit 1 stands for the width and bit 2 for the height; one visible control with a positive
    // ratio in that direction is enough.
    std::uint8_t result = 0;
    for (const Cell& cell : Cells)
        if (cell.Control != nullptr && cell.Control->Flags.Visible)
        {
            if (cell.Control->LayoutRatio.X > 0)
                result |= 1;
            if (cell.Control->LayoutRatio.Y > 0)
                result |= 2;
        }
    return result;
}

void MSplitter::InitializeControl()
{
    MPanel::InitializeControl();
    const int dw = GetColumnDividerWidth();
    const int dh = GetRowDividerHeight();
    const MRectT<int> area = LayoutRect;
    ComputeMinimalSizes();
    // Both ends of the rectangle belong to it, hence the added 1. The dividers are taken off
    // first, as the sizes cover the cells only.
    DistributeSpace(area.Right - area.Left + 1 - (GetColumnCount() - 1) * dw, Columns);
    DistributeSpace(area.Bottom - area.Top + 1 - (GetRowCount() - 1) * dh, Rows);
    int x = 0;
    for (int column = 0; column < GetColumnCount(); ++column)
    {
        // The position is cut to a whole pixel at each column, so fractions do not add up from one
        // to the next. The step past an empty cell is the same as past a filled one.
        const int right = Truncate(x + Columns[static_cast<std::size_t>(column)].Size.Get());
        int y = 0;
        for (int row = 0; row < GetRowCount(); ++row)
        {
            const int bottom = Truncate(y + Rows[static_cast<std::size_t>(row)].Size.Get());
            if (MControl* control = GetCell(column, row).Control)
                control->LayoutItself(MRectT<int>(area.Left + x, area.Top + y, area.Left + right - 1, area.Top + bottom - 1));
            y = bottom + dh;
        }
        x = right + dw;
    }
}

//==============================================================================
// Painting, hit test and dragging

void MSplitter::Paint(MDrawer& drawer)
{
    MStyle* style = GetStyle();
    if (style == nullptr || Columns.empty() || Rows.empty())
        return;
    const MRectT<int> area = LayoutRect;
    const int vertical = style->GetMetrics(MStyleMetrics::VSplitterSize);
    const int horizontal = style->GetMetrics(MStyleMetrics::HSplitterSize);
    int x = area.Left;
    for (int i = 0; i + 1 < GetColumnCount(); ++i)
    {
        const int end = Truncate(x + Columns[static_cast<std::size_t>(i)].Size.Get());
        style->PaintSplitter(*this, drawer,
                             MRectT<int>(end + DividerMargin, area.Top, end + DividerMargin + vertical - 1, area.Bottom),
                             MOrientation::Vertical, i == GrabbedColumn);
        // The gap is the bar plus a margin on both sides, the same width as GetColumnDividerWidth.
        // With a bar of 4 and a margin of 2 the next column starts 8 pixels on, and the bar covers
        // offsets 2 to 5.
        x = end + vertical + 2 * DividerMargin;
    }
    int y = area.Top;
    for (int i = 0; i + 1 < GetRowCount(); ++i)
    {
        const int end = Truncate(y + Rows[static_cast<std::size_t>(i)].Size.Get());
        style->PaintSplitter(*this, drawer,
                             MRectT<int>(area.Left, end + DividerMargin, area.Right, end + DividerMargin + horizontal - 1),
                             MOrientation::Horizontal, i == GrabbedRow);
        y = end + horizontal + 2 * DividerMargin;
    }
}

// Index i means the divider after column or row i, and -1 means none. The two directions are
// searched separately, so a point where dividers cross yields both and can be dragged both ways.
// The margins belong to the grab area.
void MSplitter::GetSplitterIndices(int x, int y, int& column, int& row, char remember)
{
    column = -1;
    row = -1;
    const MRectT<int> area = LayoutRect;
    if (x < area.Left || x > area.Right || y < area.Top || y > area.Bottom)
        return;
    const int dw = GetColumnDividerWidth();
    int start = area.Left;
    for (int i = 0; i + 1 < GetColumnCount(); ++i)
    {
        const int s = Truncate(start + Columns[static_cast<std::size_t>(i)].Size.Get());
        if (x >= s && x < s + dw)
        {
            column = i;
            if (remember != 0)
                GrabOffsetX = x - s;
            break;
        }
        start = s + dw;
    }
    const int dh = GetRowDividerHeight();
    start = area.Top;
    for (int i = 0; i + 1 < GetRowCount(); ++i)
    {
        const int s = Truncate(start + Rows[static_cast<std::size_t>(i)].Size.Get());
        if (y >= s && y < s + dh)
        {
            row = i;
            if (remember != 0)
                GrabOffsetY = y - s;
            break;
        }
        start = s + dh;
    }
}

void MSplitter::Drag(MVector2DT<int> position)
{
    // The grabbed divider follows the pointer; its two neighbours keep their sum.
    const auto drag = [](std::vector<RowCol>& list, int index, int pointer, int divider) {
        if (index < 0 || index + 1 >= static_cast<int>(list.size()))
            return;
        // Taking off the columns before it, with their dividers, turns the pointer position into
        // the wanted size of the first neighbour. With columns of 100 and dividers of 8, a
        // position of 247 at index 1 gives 139, and the neighbours become 139 and 61.
        int p = pointer;
        for (int k = 0; k < index; ++k)
            p -= Truncate(list[static_cast<std::size_t>(k)].Size.Get() + divider);
        RowCol& first = list[static_cast<std::size_t>(index)];
        RowCol& second = list[static_cast<std::size_t>(index) + 1];
        const int total = Truncate(first.Size.Get() + second.Size.Get());
        // The second neighbour's minimum limits the size first and the first one's minimum has the
        // last word, so it wins when the two cannot both be met.
        const int size = std::max(std::min(p, total - second.MinimalSize), first.MinimalSize);
        first.Size.Set(size);
        second.Size.Set(total - size);
    };
    const MRectT<int> area = LayoutRect;
    drag(Columns, GrabbedColumn, position.X - GrabOffsetX - area.Left, GetColumnDividerWidth());
    drag(Rows, GrabbedRow, position.Y - GrabOffsetY - area.Top, GetRowDividerHeight());
    if (GrabbedColumn >= 0 || GrabbedRow >= 0)
        Reinitialize();
}

int MSplitter::Event(const MSystemEventParams& event)
{
    const MVector2DT<int> local = event.Position - WindowPosition;
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        {
            int column = -1, row = -1;
            GetSplitterIndices(local.X, local.Y, column, row, 1);
            if (column >= 0 || row >= 0)
            {
                GrabbedColumn = column;
                GrabbedRow = row;
                Invalidate();
            }
            return 1;
        }
        case MSystemEventType::MouseMove:
            // Moves with the button down but no divider grabbed end in Drag without effect, as
            // both indices are -1.
            if ((event.Flags & MSystemEventFlags::LeftButton) != 0 || Flags.LeftButtonDown)
                Drag(local);
            return 1;
        case MSystemEventType::LeftButtonUp:
            GrabbedColumn = -1;
            GrabbedRow = -1;
            Invalidate();
            return 1;
        default: return MPanel::Event(event);
    }
}

MStdCursor::Enum MSplitter::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    // A grabbed divider decides the cursor before the position does, so the cursor holds when the
    // pointer runs past the point where a minimal size stops the divider.
    int column = GrabbedColumn;
    int row = GrabbedRow;
    if (column < 0 && row < 0)
        GetSplitterIndices(position.X, position.Y, column, row, 0);
    if (column >= 0 && row >= 0)
        return MStdCursor::Size;
    if (column >= 0)
        return MStdCursor::ArrowLR;
    if (row >= 0)
        return MStdCursor::ArrowUD;
    return MPanel::GetCursor(position, cursor);
}

//==============================================================================
// Help, state and definition

bool MSplitter::SaveState(MXmlItem& item)
{
    MPanel::SaveState(item);
    for (int i = 0; i < GetRowCount(); ++i)
        item.SetAttribute(RowKey(i), MVariant(Rows[static_cast<std::size_t>(i)].Size.Get()));
    // Saved pixels act as weights after loading: 100 and 200 become 200 and 400 in twice the
    // space, minimal sizes permitting.
    for (int i = 0; i < GetColumnCount(); ++i)
        item.SetAttribute(ColumnKey(i), MVariant(Columns[static_cast<std::size_t>(i)].Size.Get()));
    return true;
}

void MSplitter::LoadState(MXmlItem& item)
{
    MPanel::LoadState(item);
    const auto load = [&item](RowCol& entry, const MStringAndHashT<24>& key) {
        // GetAttribute takes no key and reads the attribute just found, so this check must come
        // directly before it. Entries without an attribute keep their size, also when the grid has
        // grown since the state was saved.
        if (!item.HasAttribute(key))
            return;
        const double size = item.GetAttribute().GetDouble();
        // A size that is no number or no size at all would spoil every share computed from it.
        if (std::isfinite(size) && size >= 0 && size <= LargestSavedSize)
            entry.Size.Set(size);
    };
    for (int i = 0; i < GetRowCount(); ++i)
        load(Rows[static_cast<std::size_t>(i)], RowKey(i));
    for (int i = 0; i < GetColumnCount(); ++i)
        load(Columns[static_cast<std::size_t>(i)], ColumnKey(i));
}

void MSplitter::LoadDefinition(MXmlItem& element)
{
    MPanel::LoadDefinition(element);
    if (element.HasAttribute("background"))
        ControlType = element.GetAttribute().GetInt32() != 0 ? MControlType::Control : MControlType::NoBackground;
    const int columns = element.HasAttribute("columns") ? element.GetAttribute().GetInt32() : 1;
    const int rows = element.HasAttribute("rows") ? element.GetAttribute().GetInt32() : 1;
    // Checked before SetCount, so a definition cannot ask for more than 256 × 256 cells.
    if (columns < 0 || rows < 0 || columns > MaximalCount || rows > MaximalCount)
        throw MException(MStringT<60>(),
                         MStringT<60>::Format("A splitter has 0 to {0} columns and rows, not {1} columns and {2} rows.")
                             .arg(MaximalCount)
                             .arg(columns)
                             .arg(rows),
                         0);
    SetCount(MVector2DT<int>(columns, rows));
    // Without columns the division and remainder below would divide by zero.
    if (columns <= 0)
        return;
    int index = 0;
    for (MControl* child : SubControls)
    {
        if (index >= columns * rows)
            break;
        // With 3 columns the child of index 4 goes to column 1, row 1. Children beyond the last
        // cell stay children but get no place in the grid.
        SetCell(MVector2DT<int>(index % columns, index / columns), child);
        ++index;
    }
}
