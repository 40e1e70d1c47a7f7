#include "mwindows/layouts/MLayoutGrid.h"

#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
bool IsVisible(const MControl* control) noexcept
{
    return control != nullptr && control->Flags.Visible;
}

/** Width a control claims in its own column. */
int GetFixedWidth(const MControl& control) noexcept
{
    const int width = control.Collapsed.Get() ? std::max(control.Size.X, control.CollapsedSize.X) : control.Size.X;
    return 2 * control.LayoutBorderActual.X + width;
}

int GetFixedHeight(const MControl& control) noexcept
{
    const int height = control.Collapsed.Get() ? control.CollapsedSize.Y : control.Size.Y;
    return 2 * control.LayoutBorderActual.Y + height;
}

int Scale(int value, int numerator, int denominator) noexcept
{
    if (denominator == 0)
        return 0;
    return static_cast<int>(static_cast<std::int64_t>(value) * numerator / denominator);
}
} // namespace

//==============================================================================
// Spans

int MLayoutGrid::GetHSpan(const MControl& control) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(control.LayoutParams) & 0xFFFFu);
}

int MLayoutGrid::GetVSpan(const MControl& control) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(control.LayoutParams) >> 16);
}

void MLayoutGrid::SetVSpan(MControl& control, int span) noexcept
{
    const std::uint32_t params = static_cast<std::uint32_t>(control.LayoutParams);
    control.LayoutParams = static_cast<std::int32_t>((params & 0xFFFFu) | (static_cast<std::uint32_t>(span) << 16));
}

//==============================================================================
// Filling

MLayoutGrid::MLayoutGrid(MControl& owner, int columns, int) : MLayout(owner), Columns(std::max(columns, 1))
{
    AddRow();
}

MLayoutGrid::~MLayoutGrid()
{
    Cells.Clear();
    Rows.Clear();
}

void MLayoutGrid::AddRow()
{
    Rows.Add(Row());
    Cells.AddMultiple(Columns, nullptr);
    CurrentRow = Rows.Count - 1;
    CurrentColumn = 0;
}

void MLayoutGrid::Advance() noexcept
{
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
    for (int i = 0; i < count; ++i)
    {
        EnsureRow();
        Advance();
    }
}

void MLayoutGrid::Add(MControl& control)
{
    EnsureRow();
    if (MControl* previous = Cells[CurrentRow * Columns + CurrentColumn])
        UnregisterControl(*previous);
    Cells[CurrentRow * Columns + CurrentColumn] = &control;
    RegisterControl(control);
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
    if (advance && span > 1)
        SkipCells(span - 1);
}

void MLayoutGrid::UnregisterControl(MControl& control)
{
    MLayout::UnregisterControl(control);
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
        Columns = std::max(element.GetAttribute().GetInt32(), 1);
        // Controls added before keep their reading order in the new table instead of losing
        // their cells.
        Rows.Clear();
        Cells.Clear();
        AddRow();
        for (MControl* control : Controls)
        {
            EnsureRow();
            Cells[CurrentRow * Columns + CurrentColumn] = control;
            Advance();
            const int span = GetHSpan(*control);
            if (span > 1)
                SkipCells(span - 1);
        }
    }
    if (element.HasAttribute("verticalfill"))
        VerticalFill = (element.GetAttribute().GetInt32() & 1) != 0;
}

void MLayoutGrid::LoadControlDefinition(MControl& control, MXmlItem& element)
{
    if (element.HasAttribute("hspan"))
    {
        const int span = element.GetAttribute().GetInt32();
        SetHSpan(control, span, false);
        if (span > 1)
            SkipCells(span - 1);
    }
    if (element.HasAttribute("vspan"))
        SetVSpan(control, element.GetAttribute().GetInt32());
}

//==============================================================================
// Layout

void MLayoutGrid::GetSpacings(int& columnSpacing, int& rowSpacing) const
{
    columnSpacing = rowSpacing = 0;
    if (Controls.Count == 0)
        return;
    MStyle& style = Controls[0]->RequireStyle();
    columnSpacing = std::max(0, style.GetMetrics(MStyleMetrics::DefGridLayoutSpace) + Space);
    rowSpacing = std::max(0, style.GetMetrics(MStyleMetrics::DefLayoutSpace) + Space);
}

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

int MLayoutGrid::GetSpanHeight(int row, int span, int rowSpacing) const noexcept
{
    int height = 0;
    int placed = 0;
    for (int r = row; r < row + span; ++r)
        if (Rows[r].Extent > 0)
        {
            height += Rows[r].Extent;
            ++placed;
        }
    return height + std::max(0, placed - 1) * rowSpacing;
}

MRectT<int> MLayoutGrid::ExecuteLayout(MControl&, MRectT<int> rect)
{
    int sC, sR;
    GetSpacings(sC, sR);
    const int rows = Rows.Count;
    if (rows == 0)
        return rect;
    const int columns = Columns;
    const int width = rect.Right - rect.Left + 1;

    std::vector<int> fixed(columns, 0), ratio(columns, 0), count(columns, 0);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            MControl* control = GetCell(r, c);
            if (Rows[r].PlasticOnly || !IsVisible(control))
                continue;
            const int h = std::min(GetHSpan(*control), columns - c);
            for (int k = c; k < c + h; ++k)
                ++count[k];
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
            int sumFixed = 0, sumRatio = 0, maxRatio = 0;
            for (int k = c; k < c + h; ++k)
            {
                sumFixed += fixed[k];
                sumRatio += ratio[k];
                maxRatio = std::max(maxRatio, ratio[k]);
            }
            if (control->LayoutRatio.X > 0)
            {
                if (maxRatio < control->LayoutRatio.X)
                    ratio[c] = control->LayoutRatio.X;
            }
            else if (e > sumFixed)
            {
                if (maxRatio > 0)
                {
                    int rest = e;
                    for (int k = c; k < c + h; ++k)
                        if (ratio[k] == 0)
                            rest -= fixed[k];
                    for (int k = c; k < c + h; ++k)
                        if (ratio[k] != 0)
                            fixed[k] = std::max(fixed[k], Scale(ratio[k], rest, sumRatio));
                }
                else
                {
                    const int missing = e - sumFixed;
                    for (int k = c + 1; k < c + h; ++k)
                        fixed[k] += missing / h;
                    fixed[c] += missing - (h - 1) * (missing / h);
                }
            }
        }

    int occupied = 0, ratioSum = 0;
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
        int height = rect.Bottom - rect.Top + 1;
        int counted = 0, ratioLeft = 0;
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
        height -= (counted - 1) * sR;
        for (int r = 0; r < rows; ++r)
            if (rowRatio[r] > 0)
            {
                Rows[r].Extent = Scale(rowRatio[r], height, ratioLeft);
                height -= Rows[r].Extent;
                ratioLeft -= rowRatio[r];
            }
    }

    int available = width - (std::max(occupied, 1) - 1) * sC;
    for (int c = 0; c < columns; ++c)
        if (ratio[c] == 0)
            available -= fixed[c];
    for (int c = 0; c < columns; ++c)
        if (ratio[c] > 0)
        {
            fixed[c] = std::max(fixed[c], Scale(ratio[c], available, ratioSum));
            available -= fixed[c];
            ratioSum -= ratio[c];
        }

    // Wrapping controls get the height their column now needs.
    SetPlasticRowExtents(fixed);

    std::vector<int> edge(columns);
    int x = rect.Left;
    for (int c = 0; c < columns; ++c)
    {
        x += fixed[c] + (count[c] > 0 ? sC : 0);
        edge[c] = x;
    }

    int top = rect.Top;
    for (int r = 0; r < rows; ++r)
    {
        const bool placed = Rows[r].Extent > 0;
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
            const int right = edge[std::max(c + h - 1, c)] - sC - 1;
            const int height = GetSpanHeight(r, std::max(v, 1), sR);
            if (height <= 0)
                continue;
            control->LayoutItself(MRectT<int>(left, top, right, top + height - 1));
        }
        if (placed)
            top += Rows[r].Extent + sR;
    }
    return MRectT<int>(rect.Left, top, rect.Right, rect.Bottom);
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
            row.Extent = std::max(row.Extent, computer.GetH(*control));
            if (!control->Flags.Plastic)
                row.PlasticOnly = false;
        }
    }

    std::vector<int> width(columns, 0), ratio(columns, 0);
    std::vector<bool> occupied(columns, false);
    int counted = 0, smallestSpan = 0, largestSpan = 0;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            MControl* control = GetCell(r, c);
            if (Rows[r].PlasticOnly || !IsVisible(control))
                continue;
            const int h = std::min(GetHSpan(*control), columns - c);
            smallestSpan = counted == 0 ? h : std::min(smallestSpan, h);
            largestSpan = counted == 0 ? h : std::max(largestSpan, h);
            ++counted;
            occupied[c] = true;
            if (h > 1)
                continue;
            if (control->Flags.Plastic)
                width[c] = std::max(width[c], MLayoutPlasticExtent(*control, 1, Rows[r].Extent));
            else
            {
                width[c] = std::max(width[c], computer.GetW(*control));
                ratio[c] = std::max(ratio[c], control->LayoutRatio.X);
            }
        }
    if (counted == 0)
        return;

    const int firstSpan = std::max(smallestSpan, 2);
    for (int spanLength = firstSpan; largestSpan >= firstSpan && spanLength <= largestSpan; ++spanLength)
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
            {
                MControl* control = GetCell(r, c);
                if (Rows[r].PlasticOnly || !IsVisible(control))
                    continue;
                const int h = std::min(GetHSpan(*control), columns - c);
                if (h != spanLength)
                    continue;
                const int e = computer.GetW(*control);
                int sum = 0;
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
                    int missing = e - sum;
                    if (missing <= 0)
                        continue;
                    if (sum == 0)
                    {
                        width[c] = missing;
                        ratio[c] = std::max(ratio[c], control->LayoutRatio.X);
                        continue;
                    }
                    int remaining = sum;
                    for (int k = c; k < c + h; ++k)
                    {
                        const int add = Scale(width[k], missing, remaining);
                        remaining -= width[k];
                        width[k] += add;
                        missing -= add;
                    }
                }
                else if (e > sum)
                {
                    int ratioSpan = 0, rest = e;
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

    int ratioSum = 0;
    for (int c = 0; c < columns; ++c)
        ratioSum += ratio[c];
    std::int64_t largest = 0;
    for (int c = 0; c < columns; ++c)
        if (ratio[c] > 0)
            largest = std::max(largest, static_cast<std::int64_t>(width[c]) * ratioSum / ratio[c]);
    for (int c = 0; c < columns; ++c)
        if (ratio[c] > 0)
            width[c] = static_cast<int>(ratio[c] * largest / ratioSum);

    SetPlasticRowExtents(width);

    int occupiedCount = 0, neededWidth = 0;
    for (int c = 0; c < columns; ++c)
    {
        occupiedCount += occupied[c] ? 1 : 0;
        neededWidth += width[c];
    }
    neededWidth += (occupiedCount - 1) * sC;
    int height = 0, placedRows = 0;
    for (int r = 0; r < rows; ++r)
        if (Rows[r].Extent > 0)
        {
            height += Rows[r].Extent;
            ++placedRows;
        }
    height = std::max(0, height + (placedRows - 1) * sR);

    usedHeight += height + sR;
    innerHeight -= height + sR;
    trailLeft = trailRight = 0;
    trailTop = std::max(0, std::min(sR, -innerHeight));
    innerHeight = std::max(0, innerHeight);
    innerWidth = std::max(innerWidth, neededWidth);
    (void)usedWidth;
    (void)trailBottom;
}

unsigned char MLayoutGrid::DetectResizability()
{
    unsigned char result = 0;
    for (MControl* control : Cells)
        if (IsVisible(control))
            result |= MLayoutRatioResizability(*control, VerticalFill ? 3 : 1);
    return result;
}
