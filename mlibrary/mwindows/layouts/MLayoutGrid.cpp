/*
 * Fills a table of controls through a cursor, works out column widths and row heights from the
 * visible ones, and places them. Cells is a flat row-major array that must hold exactly Rows.Count
 * * Columns pointers, and a spanning control is stored only in its first cell. ExecuteLayout and
 * GetSizeOrMinSize both write Rows[].Extent and PlasticOnly, and ExecuteLayout first reads what
 * the preceding pass left there before computing them anew. Both settle the column widths first
 * and then call SetPlasticRowExtents, because the height of a plastic control depends on its
 * width.
 */
#include "mwindows/layouts/MLayoutGrid.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// A null pointer is an empty cell, so callers can pass the result of GetCell untested.
bool IsVisible(const MControl* control) noexcept
{
    return control != nullptr && control->Flags.Visible;
}

/** Width a control claims in its own column. */
int GetFixedWidth(const MControl& control) noexcept
{
    const int width = control.Collapsed.Get() ? std::max(control.Size.X, control.CollapsedSize.X) : control.Size.X;
    return MLayoutLimits::Sum(2 * std::int64_t(control.LayoutBorderActual.X), width);
}

// A collapsed control counts with its collapsed height alone, while GetFixedWidth keeps the larger
// of both widths so that collapsing does not narrow the column. With size 200 by 100, collapsed
// size 80 by 20 and border 3, the results are 206 and 26.
int GetFixedHeight(const MControl& control) noexcept
{
    const int height = control.Collapsed.Get() ? control.CollapsedSize.Y : control.Size.Y;
    return MLayoutLimits::Sum(2 * std::int64_t(control.LayoutBorderActual.Y), height);
}

/** Wide enough for a ratio sum times a width times a ratio. */
using Wide = __int128;

/** value × numerator / denominator, truncated as integer division truncates, within bounds; 0 for denominator 0. */
int Scale(Wide value, Wide numerator, Wide denominator) noexcept
{
    if (denominator == 0)
        return 0;
    // The product is formed before the division to keep precision, and the clamp comes before the
    // cast because the quotient may not fit an int.
    const Wide scaled = value * numerator / denominator;
    return static_cast<int>(std::clamp<Wide>(scaled, -MLayoutLimits::MaxTotal, MLayoutLimits::MaxTotal));
}

/**
 * A count of columns or spanned cells from a grid definition. Definitions are outside input and
 * every column costs memory for each row, so a count above most refuses the definition.
 */
int ReadGridCount(MXmlItem& element, const char* name, int most)
{
    // The value comes from the attribute that the caller's HasAttribute has just found; name
    // serves the message only. There is no lower limit here, so callers raise small values
    // themselves, to 1 for columns and 0 for spans.
    const int value = element.GetAttribute().GetInt32();
    if (value > most)
        throw MException::General(MStringT<60>::Format("The grid attribute \"{0}\" is {1}; at most {2} is supported.")
                                      .arg(MStringT<60>(name))
                                      .arg(value)
                                      .arg(most));
    return value;
}
} // namespace

//==============================================================================
// Spans

int MLayoutGrid::GetHSpan(const MControl& control) noexcept
{
    // The cast through 16 bits restores the sign, so stored bits 0xFFFF read as -1 and not as
    // 65535.
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(control.LayoutParams) & 0xFFFFu);
}

int MLayoutGrid::GetVSpan(const MControl& control) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(control.LayoutParams) >> 16);
}

void MLayoutGrid::SetVSpan(MControl& control, int span) noexcept
{
    // Working unsigned keeps the shift well defined and leaves the column span in the low half
    // untouched: 0x00010003 with span 2 becomes 0x00020003.
    const std::uint32_t params = static_cast<std::uint32_t>(control.LayoutParams);
    control.LayoutParams = static_cast<std::int32_t>((params & 0xFFFFu) | (static_cast<std::uint32_t>(span) << 16));
}

//==============================================================================
// Filling

MLayoutGrid::MLayoutGrid(MControl& owner, int columns, int) : MLayout(owner), Columns(std::max(columns, 1))
{
    // Columns is already set by the initialiser list, which AddRow needs to know how many cells to
    // append.
    AddRow();
}

MLayoutGrid::~MLayoutGrid()
{
    Cells.Clear();
    Rows.Clear();
}

void MLayoutGrid::AddRow()
{
    // Rows and Cells must grow together, or the index row * Columns + column no longer fits. The
    // cursor jumps to the new row even when the current one is unfinished; its remaining cells
    // stay null.
    Rows.Add(Row());
    Cells.AddMultiple(Columns, nullptr);
    CurrentRow = Rows.Count - 1;
    CurrentColumn = 0;
}

void MLayoutGrid::Advance() noexcept
{
    // After the last column the cursor may point one row past the table. The row is created only
    // when a cell in it is needed, so a table that ends exactly at a row's end gets no empty row.
    if (++CurrentColumn == Columns)
    {
        CurrentColumn = 0;
        ++CurrentRow;
    }
}

void MLayoutGrid::EnsureRow()
{
    if (CurrentRow == Rows.Count)
        AddRow();
}

void MLayoutGrid::SkipCells(int count)
{
    // The count runs on into following rows, creating them as needed, whereas the layout passes
    // cut a span at the right edge of its row.
    for (int i = 0; i < count; ++i)
    {
        EnsureRow();
        Advance();
    }
}

void MLayoutGrid::Add(MControl& control)
{
    // The cursor may stand one row past the end, where the index below would lie outside Cells.
    EnsureRow();
    // The previous control must go before the new pointer is stored, because UnregisterControl
    // searches Cells for its cell and clears it.
    if (MControl* previous = Cells[CurrentRow * Columns + CurrentColumn])
        UnregisterControl(*previous);
    Cells[CurrentRow * Columns + CurrentColumn] = &control;
    RegisterControl(control);
    // Both spans are reset, whatever LayoutParams held before, so real spans have to be set after
    // Add. The cursor is not moved here since Advance below passes the control's own cell.
    SetHSpan(control, 1, false);
    SetVSpan(control, 1);
    Advance();
}

void MLayoutGrid::OmitOneField()
{
    EnsureRow();
    Advance();
}

void MLayoutGrid::SetHSpan(MControl& control, int span, bool advance)
{
    const std::uint32_t params = static_cast<std::uint32_t>(control.LayoutParams);
    control.LayoutParams = static_cast<std::int32_t>((params & 0xFFFF0000u) | (static_cast<std::uint32_t>(span) & 0xFFFFu));
    // The cursor is expected to have passed the control's own cell already, as it has after Add,
    // so a span of 3 skips 2 more cells.
    if (advance && span > 1)
        SkipCells(span - 1);
}

void MLayoutGrid::UnregisterControl(MControl& control)
{
    MLayout::UnregisterControl(control);
    // The cell is emptied and not removed, so the other controls keep their places. One match is
    // enough because the further cells of a span do not hold the pointer.
    for (int i = 0; i < Cells.Count; ++i)
        if (Cells[i] == &control)
        {
            Cells[i] = nullptr;
            break;
        }
}

void MLayoutGrid::LoadDefinition(MXmlItem& element)
{
    MLayout::LoadDefinition(element);
    if (element.HasAttribute("columns"))
    {
        // Reading comes first because it may throw, and the old table must then still be intact.
        Columns = std::max(ReadGridCount(element, "columns", MLayoutLimits::MaxGridColumns), 1);
        // Controls added before keep their reading order in the new table instead of losing
        // their cells.
        Rows.Clear();
        Cells.Clear();
        // The table has to be empty and Columns final before this row is made, since the new width
        // decides how many cells each row gets.
        AddRow();
        for (MControl* control : Controls)
        {
            EnsureRow();
            Cells[CurrentRow * Columns + CurrentColumn] = control;
            Advance();
            // Spans are kept and their cells skipped again. With 3 columns and spans 2, 1, 1 the
            // controls land in row 0 column 0, row 0 column 2 and row 1 column 0. Gaps made
            // earlier by OmitOneField or AddRow are not reproduced.
            const int span = GetHSpan(*control);
            if (span > 1)
                SkipCells(span - 1);
        }
    }
    // Only the lowest bit counts: 3 turns the filling on, 2 turns it off.
    if (element.HasAttribute("verticalfill"))
        VerticalFill = (element.GetAttribute().GetInt32() & 1) != 0;
}

void MLayoutGrid::LoadControlDefinition(MControl& control, MXmlItem& element)
{
    // Every span below 1 covers the control's own cell only; stored as 0, a large negative one
    // cannot wrap around in its 16 bits into a large span.
    if (element.HasAttribute("hspan"))
    {
        // This relies on the control being the last one added, so that the cursor stands directly
        // behind its cell.
        const int span = std::max(ReadGridCount(element, "hspan", MLayoutLimits::MaxGridSpan), 0);
        SetHSpan(control, span, false);
        if (span > 1)
            SkipCells(span - 1);
    }
    // A row span does not move the cursor. Cells below the control are not reserved, and later
    // controls land in them unless they are left out with OmitOneField.
    if (element.HasAttribute("vspan"))
        SetVSpan(control, std::max(ReadGridCount(element, "vspan", MLayoutLimits::MaxGridSpan), 0));
}

//==============================================================================
// Layout

void MLayoutGrid::GetSpacings(int& columnSpacing, int& rowSpacing) const
{
    // Without controls there is no style to ask, so both gaps stay 0. Otherwise the first
    // control's style decides for the whole grid, and a negative Space can close a gap but not
    // make cells overlap: metric 4 with Space -6 gives 0.
    columnSpacing = rowSpacing = 0;
    if (Controls.Count == 0)
        return;
    MStyle& style = Controls[0]->RequireStyle();
    columnSpacing = std::max(0, MLayoutLimits::Sum(style.GetMetrics(MStyleMetrics::DefGridLayoutSpace), Space));
    rowSpacing = std::max(0, MLayoutLimits::Sum(style.GetMetrics(MStyleMetrics::DefLayoutSpace), Space));
}

// Needs final column widths and PlasticOnly flags from the current pass. A row without visible
// controls is flagged as well and gets height 0, which keeps it out of the placement.
void MLayoutGrid::SetPlasticRowExtents(const std::vector<int>& columnWidths)
{
    for (int r = 0; r < Rows.Count; ++r)
    {
        if (!Rows[r].PlasticOnly)
            continue;
        int extent = 0;
        for (int c = 0; c < Columns; ++c)
        {
            MControl* control = GetCell(r, c);
            if (IsVisible(control) && control->Flags.Plastic && GetVSpan(*control) <= 1)
                extent = std::max(extent, MLayoutPlasticExtent(*control, 0, columnWidths[c]));
        }
        Rows[r].Extent = extent;
    }
}

// The caller must keep row + span within Rows.Count. Rows without height add neither height nor
// gap: heights 20, 0 and 30 with spacing 4 give 50 + 4 = 54.
int MLayoutGrid::GetSpanHeight(int row, int span, int rowSpacing) const noexcept
{
    std::int64_t height = 0;
    int placed = 0;
    for (int r = row; r < row + span; ++r)
        if (Rows[r].Extent > 0)
        {
            height += Rows[r].Extent;
            ++placed;
        }
    return MLayoutLimits::Sum(height, std::int64_t(std::max(0, placed - 1)) * rowSpacing);
}

MRectT<int> MLayoutGrid::ExecuteLayout(MControl&, MRectT<int> rect)
{
    int sC, sR;
    GetSpacings(sC, sR);
    const int rows = Rows.Count;
    if (rows == 0)
        return rect;
    const int columns = Columns;
    const int width = MLayoutLimits::Length(rect.Left, rect.Right);

    // For each column, fixed is the width needed, ratio the largest share asked for, and count the
    // number of controls covering it. A column with count 0 gets no spacing.
    std::vector<int> fixed(columns, 0), ratio(columns, 0), count(columns, 0);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            MControl* control = GetCell(r, c);
            // Rows that held only plastic controls in the preceding pass adapt to the column
            // widths and so do not help to set them.
            if (Rows[r].PlasticOnly || !IsVisible(control))
                continue;
            const int h = std::min(GetHSpan(*control), columns - c);
            for (int k = c; k < c + h; ++k)
                ++count[k];
            // Spanning controls wait for the next loop, which needs the finished single-column
            // figures of all the columns they cover.
            if (h > 1)
                continue;
            if (control->Flags.Plastic)
                fixed[c] = std::max(fixed[c], MLayoutPlasticExtent(*control, 1, Rows[r].Extent));
            else if (control->LayoutRatio.X != 0)
                ratio[c] = std::max(ratio[c], control->LayoutRatio.X);
            else
                fixed[c] = std::max(fixed[c], GetFixedWidth(*control));
        }

    // Controls spanning columns widen the columns they cover.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            MControl* control = GetCell(r, c);
            if (!IsVisible(control))
                continue;
            const int h = std::min(GetHSpan(*control), columns - c);
            if (h < 2)
                continue;
            const int e = control->Flags.Plastic ? MLayoutPlasticExtent(*control, 1, Rows[r].Extent)
                                                 : control->MinimalSize.X;
            std::int64_t sumFixed = 0, sumRatio = 0;
            int maxRatio = 0;
            for (int k = c; k < c + h; ++k)
            {
                sumFixed += fixed[k];
                sumRatio += ratio[k];
                maxRatio = std::max(maxRatio, ratio[k]);
            }
            // A spanning control with a ratio makes its first column stretch, unless a covered
            // column already has at least that ratio: 50 over a maximum of 30 sets the first
            // column to 50, over 60 it changes nothing.
            if (control->LayoutRatio.X > 0)
            {
                if (maxRatio < control->LayoutRatio.X)
                    ratio[c] = control->LayoutRatio.X;
            }
            else if (e > sumFixed)
            {
                if (maxRatio > 0)
                {
                    // Columns with a ratio take the whole shortfall, so fixed columns stay as they
                    // are. For 200 needed over a fixed 50 and ratios 1 and 3, the rest of 150
                    // gives minimum widths of 37 and 112.
                    std::int64_t rest = e;
                    for (int k = c; k < c + h; ++k)
                        if (ratio[k] == 0)
                            rest -= fixed[k];
                    for (int k = c; k < c + h; ++k)
                        if (ratio[k] != 0)
                            fixed[k] = std::max(fixed[k], Scale(ratio[k], rest, sumRatio));
                }
                else
                {
                    // Without ratios the shortfall is spread evenly and the first column takes the
                    // remainder: 10 missing over 3 columns adds 4, 3 and 3.
                    const std::int64_t missing = e - sumFixed;
                    for (int k = c + 1; k < c + h; ++k)
                        fixed[k] = MLayoutLimits::Sum(fixed[k], missing / h);
                    fixed[c] = MLayoutLimits::Sum(fixed[c], missing - (h - 1) * (missing / h));
                }
            }
        }

    int occupied = 0;
    std::int64_t ratioSum = 0;
    for (int c = 0; c < columns; ++c)
    {
        if (count[c] > 0)
            ++occupied;
        ratioSum += ratio[c];
    }

    std::vector<int> rowRatio(rows, 0);
    for (int r = 0; r < rows; ++r)
    {
        Row& row = Rows[r];
        // From here on the rows hold this pass's values; the column loops above have finished with
        // the old ones. A control spanning rows is left out, as its height belongs to no single
        // row.
        row.Extent = 0;
        row.PlasticOnly = true;
        for (int c = 0; c < columns; ++c)
        {
            MControl* control = GetCell(r, c);
            if (!IsVisible(control) || GetVSpan(*control) > 1)
                continue;
            row.Extent = std::max(row.Extent, GetFixedHeight(*control));
            rowRatio[r] = std::max(rowRatio[r], control->LayoutRatio.Y);
            if (!control->Flags.Plastic)
                row.PlasticOnly = false;
        }
    }

    if (VerticalFill)
    {
        std::int64_t height = MLayoutLimits::Length(rect.Top, rect.Bottom);
        std::int64_t ratioLeft = 0;
        int counted = 0;
        for (int r = 0; r < rows; ++r)
            if (rowRatio[r] > 0)
            {
                ++counted;
                ratioLeft += rowRatio[r];
            }
            else if (Rows[r].Extent > 0)
            {
                ++counted;
                height -= Rows[r].Extent;
            }
        // One gap lies between counted rows. A height of 300 with a fixed row of 60, two ratio
        // rows and spacing 5 leaves 300 - 60 - 10 = 230 to share.
        height -= std::int64_t(counted - 1) * sR;
        for (int r = 0; r < rows; ++r)
            if (rowRatio[r] > 0)
            {
                // Dividing what is left by the ratios left carries the rounding forward, so
                // nothing is lost: 100 over ratios 1, 1, 1 gives 33, 33 and 34. The share replaces
                // the row's own height, and when nothing is left the result is not positive and
                // the row is not placed.
                Rows[r].Extent = Scale(rowRatio[r], height, ratioLeft);
                height -= Rows[r].Extent;
                ratioLeft -= rowRatio[r];
            }
    }

    // Only the gaps between occupied columns are taken off, then the fixed columns; what remains
    // belongs to the ratio columns.
    std::int64_t available = width - std::int64_t(std::max(occupied, 1) - 1) * sC;
    for (int c = 0; c < columns; ++c)
        if (ratio[c] == 0)
            available -= fixed[c];
    for (int c = 0; c < columns; ++c)
        if (ratio[c] > 0)
        {
            // A ratio column does not fall below the minimum found for it, and later columns share
            // the smaller rest. With 300 available, ratios 1 and 2 and a minimum of 150 in the
            // first, the share of 100 becomes 150 and the second column gets 150.
            fixed[c] = std::max(fixed[c], Scale(ratio[c], available, ratioSum));
            available -= fixed[c];
            ratioSum -= ratio[c];
        }

    // Wrapping controls get the height their column now needs.
    SetPlasticRowExtents(fixed);

    std::vector<int> edge(columns);
    std::int64_t x = rect.Left;
    for (int c = 0; c < columns; ++c)
    {
        // Each edge is the start of the next column, gap included. With Left 10, widths 50 and 30
        // and spacing 4 the edges are 64 and 98.
        x += fixed[c] + (count[c] > 0 ? sC : 0);
        edge[c] = MLayoutLimits::Saturate(x);
    }

    std::int64_t top = rect.Top;
    for (int r = 0; r < rows; ++r)
    {
        const bool placed = Rows[r].Extent > 0;
        const int cellTop = MLayoutLimits::Saturate(top);
        for (int c = 0; c < columns; ++c)
        {
            MControl* control = GetCell(r, c);
            if (!IsVisible(control))
                continue;
            const int v = std::min(GetVSpan(*control), rows - r);
            // A control spanning rows still gets its cell when its own first row has no height.
            if (!placed && v <= 1)
                continue;
            const int h = std::min(GetHSpan(*control), columns - c);
            const int left = c == 0 ? rect.Left : edge[c - 1];
            // Right is an inclusive coordinate, so the gap and one pixel come off. In the example
            // of edges 64 and 98, the second column runs from 64 to 93, which is 30 pixels. The
            // max keeps a span of 0 on its own column.
            const int right = edge[std::max(c + h - 1, c)] - sC - 1;
            const int height = GetSpanHeight(r, std::max(v, 1), sR);
            if (height <= 0)
                continue;
            control->LayoutItself(MRectT<int>(left, cellTop, right, MLayoutLimits::Sum(cellTop, height, -1)));
        }
        // A row without height leaves no gap, so the next row starts at the same place.
        if (placed)
            top += std::int64_t(Rows[r].Extent) + sR;
    }
    // The returned top already includes the gap after the last placed row, which GetSizeOrMinSize
    // counts too.
    return MRectT<int>(rect.Left, MLayoutLimits::Saturate(top), rect.Right, rect.Bottom);
}

void MLayoutGrid::GetSizeOrMinSize(MControl&, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                                   int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                                   SizeComputer& computer)
{
    int sC, sR;
    GetSpacings(sC, sR);
    const int rows = Rows.Count;
    const int columns = Columns;

    for (int r = 0; r < rows; ++r)
    {
        Row& row = Rows[r];
        row.PlasticOnly = true;
        row.Extent = 0;
        for (int c = 0; c < columns; ++c)
        {
            MControl* control = GetCell(r, c);
            if (!IsVisible(control) || GetVSpan(*control) > 1)
                continue;
            // Heights and widths are asked of the computer, so the caller decides which size of a
            // control is measured.
            row.Extent = std::max(row.Extent, computer.GetH(*control));
            if (!control->Flags.Plastic)
                row.PlasticOnly = false;
        }
    }

    // A control covering more than one column, where it starts.
    struct Spanning
    {
        // The position is kept as indices because the list is sorted afterwards and each entry
        // must still lead back to its columns.
        int Span, Column, Row;
    };
    std::vector<Spanning> spanning;
    std::vector<int> width(columns, 0), ratio(columns, 0);
    std::vector<bool> occupied(columns, false);
    int counted = 0;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            MControl* control = GetCell(r, c);
            if (Rows[r].PlasticOnly || !IsVisible(control))
                continue;
            const int h = std::min(GetHSpan(*control), columns - c);
            ++counted;
            occupied[c] = true;
            if (h > 1)
            {
                spanning.push_back(Spanning{h, c, r});
                continue;
            }
            // Unlike in ExecuteLayout, a control with a ratio also contributes its width here,
            // because the size request must leave it enough room.
            if (control->Flags.Plastic)
                width[c] = std::max(width[c], MLayoutPlasticExtent(*control, 1, Rows[r].Extent));
            else
            {
                width[c] = std::max(width[c], computer.GetW(*control));
                ratio[c] = std::max(ratio[c], control->LayoutRatio.X);
            }
        }
    // When no visible control starts outside the plastic-only rows, the caller's sizes and trails
    // stay as they were.
    if (counted == 0)
        return;

    // Shorter spans first, each length column by column and row by row: the order in which the
    // widths grow decides how they are shared. Sorting visits each spanning control once,
    // however many span lengths lie between the shortest and the longest.
    std::stable_sort(spanning.begin(), spanning.end(),
                     [](const Spanning& a, const Spanning& b) { return a.Span < b.Span; });
    for (const Spanning& item : spanning)
    {
        const int c = item.Column, h = item.Span;
        MControl& control = *GetCell(item.Row, c);
        const int e = computer.GetW(control);
        // The search stops at the first ratio column, so the sum covers the whole span only if
        // there is none; the ratio branch below adds up the span again.
        std::int64_t sum = 0;
        int firstRatioColumn = -1;
        for (int k = c; k < c + h; ++k)
        {
            sum += width[k];
            if (ratio[k] != 0)
            {
                firstRatioColumn = k;
                break;
            }
        }
        if (firstRatioColumn < 0)
        {
            std::int64_t missing = e - sum;
            if (missing <= 0)
                continue;
            // With all covered widths at 0 there is no proportion to follow, so the first column
            // takes everything and also the control's ratio.
            if (sum == 0)
            {
                width[c] = MLayoutLimits::Saturate(missing);
                ratio[c] = std::max(ratio[c], control.LayoutRatio.X);
                continue;
            }
            std::int64_t remaining = sum;
            for (int k = c; k < c + h; ++k)
            {
                // Columns grow in proportion to their widths, with rounding carried to the later
                // ones: 30 and 60 with 45 missing become 45 and 90.
                const int add = Scale(width[k], missing, remaining);
                // The old width must leave the remainder before the next line enlarges it, or the
                // later shares would be wrong.
                remaining -= width[k];
                width[k] = MLayoutLimits::Sum(width[k], add);
                missing -= add;
            }
        }
        else if (e > sum)
        {
            std::int64_t ratioSpan = 0, rest = e;
            for (int k = c; k < c + h; ++k)
            {
                ratioSpan += ratio[k];
                if (ratio[k] == 0)
                    rest -= width[k];
            }
            for (int k = c; k < c + h; ++k)
                if (ratio[k] != 0)
                    width[k] = std::max(width[k], Scale(ratio[k], rest, ratioSpan));
        }
    }

    std::int64_t ratioSum = 0;
    for (int c = 0; c < columns; ++c)
        ratioSum += ratio[c];
    // Ratio columns must keep their proportions and still each have enough room, so the most
    // demanding one sets the total. Ratios 1 and 3 with widths 50 and 90 ask for totals of 200 and
    // 120; 200 wins and gives 50 and 150.
    Wide largest = 0;
    for (int c = 0; c < columns; ++c)
        if (ratio[c] > 0)
            largest = std::max(largest, Wide(width[c]) * ratioSum / ratio[c]);
    for (int c = 0; c < columns; ++c)
        if (ratio[c] > 0)
            width[c] = Scale(ratio[c], largest, ratioSum);

    // This has to come before the heights are added up below, as it changes them.
    SetPlasticRowExtents(width);

    int occupiedCount = 0;
    std::int64_t neededWidth = 0;
    for (int c = 0; c < columns; ++c)
    {
        occupiedCount += occupied[c] ? 1 : 0;
        neededWidth += width[c];
    }
    neededWidth += std::int64_t(occupiedCount - 1) * sC;
    std::int64_t height = 0;
    int placedRows = 0;
    for (int r = 0; r < rows; ++r)
        if (Rows[r].Extent > 0)
        {
            height += Rows[r].Extent;
            ++placedRows;
        }
    // With no placed row the gap term is negative, and the max brings the result back to 0.
    const int rowsHeight = std::max(0, MLayoutLimits::Sum(height, std::int64_t(placedRows - 1) * sR));

    usedHeight = MLayoutLimits::Sum(usedHeight, rowsHeight, sR);
    // The rows and their trailing gap use up inner height that was asked for so far; a negative
    // result is what did not fit into it.
    innerHeight = MLayoutLimits::Sum(innerHeight, -rowsHeight, -sR);
    trailLeft = trailRight = 0;
    // The trailing gap counts only as far as it overruns the inner height, so this must run before
    // the negative value is cut to 0. With 100 inner, rows of 97 and spacing 5, the overrun and
    // the trail are 2.
    trailTop = std::max(0, std::min(sR, -innerHeight));
    innerHeight = std::max(0, innerHeight);
    // Widths are compared and not added, because whatever uses the rest of the rectangle lies
    // below the grid and not beside it.
    innerWidth = std::max(innerWidth, MLayoutLimits::Saturate(neededWidth));
    (void)usedWidth;
    (void)trailBottom;
}

unsigned char MLayoutGrid::DetectResizability()
{
    unsigned char result = 0;
    // One stretching control is enough to set a bit for the whole grid. The mask is wider with
    // VerticalFill, as ExecuteLayout applies LayoutRatio.Y only then.
    for (MControl* control : Cells)
        if (IsVisible(control))
            result |= MLayoutRatioResizability(*control, VerticalFill ? 3 : 1);
    return result;
}
