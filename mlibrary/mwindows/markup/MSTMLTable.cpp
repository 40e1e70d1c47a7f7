/*
 * Lays out and paints table rows and their cells, each keeping padding plus border free on every
 * side. A row first runs GetConstantWidthCellSum, which sets the widths that do not depend on the
 * row and settles the open percentages, and then ComputePercentageWidths, which divides what is
 * left. Prepare, ComputeMinimalHeight and Paint repeat both steps because ComputedWidth is shared
 * scratch state that the latest call overwrites. Cells add their edges around the results of
 * MSTMLContainer. Sums are made in 64 bits and clamped to int when stored or handed on.
 */
#include "mwindows/markup/MSTMLTable.h"

#include "graphics/MDrawer.h"
#include "mwindows/markup/MSTMLSupport_p.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <climits>

using MSTMLSupport::ClampToInt;

namespace
{
/** The row width a percentage cell needs so that value percent of it hold `width` pixels. */
long long WidthForPercentage(long long width, int32_t value)
{
    // Rounds up, because rounding down could leave the cell a pixel short: 50 pixels at 30 percent
    // need (5000 + 29) / 30 = 167, and 30 percent of 167 is 50 again, while 166 would give 49. The
    // value must be above 0, which both callers check.
    return (width * 100 + value - 1) / value;
}

/** Reads "padding", "border" or "borderalpha", which rows and cells share; false for other attributes. */
bool ReadFrameAttribute(const MAttributeList::Entry& attribute, int16_t& padding, int16_t& border,
                        uint8_t& borderAlpha)
{
    // GetLength keeps lengths within 10000 either way, so the casts to int16_t lose nothing.
    if (MSTMLSupport::Is(attribute, "padding"))
        padding = static_cast<int16_t>(MSTMLSupport::GetLength(attribute.Value));
    else if (MSTMLSupport::Is(attribute, "border"))
        border = static_cast<int16_t>(MSTMLSupport::GetLength(attribute.Value));
    else if (MSTMLSupport::Is(attribute, "borderalpha"))
        borderAlpha = MSTMLSupport::GetHexByte(attribute.Value);
    else
        return false;
    return true;
}

/** Padding plus border in pixels: the space a row or cell keeps free on each side. */
int FrameEdge(MSTMLState& state, int16_t padding, int16_t border)
{
    return ClampToInt(static_cast<long long>(state.Drawer->ConvertStandardX(padding)) +
                      state.Drawer->ConvertStandardX(border));
}
}

//==============================================================================
// MSTMLTableCell

MSTMLTableCell::~MSTMLTableCell() = default;

std::unique_ptr<MSTMLItem> MSTMLTableCell::Duplicate() const
{
    return std::make_unique<MSTMLTableCell>(*this);
}

void MSTMLTableCell::ProcessAttributes(const MAttributeList& attributes)
{
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        // An attribute taken as part of the frame needs no further comparison; the generic ones
        // are read from the whole list after the loop.
        if (ReadFrameAttribute(attribute, Padding, Border, BorderAlpha))
            continue;
        if (MSTMLSupport::Is(attribute, "width"))
            CellWidth.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "valign"))
            VAlign = MVerticalObjectLayout::ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "autosize"))
            AutoSize = static_cast<uint8_t>(MSTMLSupport::GetInt32(attribute.Value)) != 0;
    }
    MSTMLItem::ProcessAttributes(attributes);
}

int MSTMLTableCell::GetEdge(MSTMLState& state) const
{
    return FrameEdge(state, Padding, Border);
}

int MSTMLTableCell::GetNaturalWidth(MSTMLState& state)
{
    // The result is kept for one Pass, since several measuring calls of the row ask for it and
    // each would otherwise lay out the whole content again. Content or style changes show up only
    // once state.Pass has changed.
    if (NaturalWidthPass != state.Pass)
    {
        int used = 0;
        // An unlimited width means that no line has to wrap for lack of room, so the used width is
        // the one the content takes by itself. It includes the cell's edges.
        ComputeMinimalHeight(state, INT_MAX, used);
        NaturalWidth = used;
        NaturalWidthPass = state.Pass;
    }
    return NaturalWidth;
}

int MSTMLTableCell::Prepare(MSTMLState& state, MVector2DT<int> size)
{
    const long long edges = 2LL * GetEdge(state);
    const int inner = MSTMLContainer::Prepare(state, MVector2DT<int>(ClampToInt(size.X - edges),
                                                                     ClampToInt(size.Y - edges)));
    // Height is stored with both edges included; Paint relies on this when it aligns the content,
    // so Prepare has to run first.
    Height = ClampToInt(inner + edges);
    return Height;
}

int MSTMLTableCell::ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth)
{
    const long long edges = 2LL * GetEdge(state);
    int inner = 0;
    // The content is measured in the width without edges, and both results get the edges back, so
    // callers deal in outer sizes only.
    const int height = MSTMLContainer::ComputeMinimalHeight(state, ClampToInt(width - edges), inner);
    usedWidth = ClampToInt(inner + edges);
    return ClampToInt(height + edges);
}

int MSTMLTableCell::ComputeTotallyMinimalWidth(MSTMLState& state)
{
    long long width = MSTMLContainer::ComputeTotallyMinimalWidth(state);
    // A width given as metric or units is a lower bound: content of 30 pixels in a 50 pixel cell
    // with an edge of 5 needs 50 + 10 = 60. A percentage adds nothing here because it depends on
    // the row, which accounts for it itself.
    if (CellWidth.Kind == MSTMLSize::StyleMetric)
        width = std::max<long long>(width, state.Drawer->GetMetrics(CellWidth.Metric));
    else if (CellWidth.Kind == MSTMLSize::Units)
        width = std::max<long long>(width, state.Drawer->ConvertStandardX(CellWidth.Value));
    return ClampToInt(width + 2LL * GetEdge(state));
}

int MSTMLTableCell::ComputeTotallyMinimalHeight(MSTMLState& state)
{
    return ClampToInt(MSTMLContainer::ComputeTotallyMinimalHeight(state) + 2LL * GetEdge(state));
}

void MSTMLTableCell::Paint(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    const bool content = InvertRect(state, rect, inverted, state.Drawer->ConvertStandardX(Border), BorderAlpha);
    const long long edge = GetEdge(state);
    const long long top = rect.Top + edge;
    long long y = top;
    // The bottom edge is inclusive and Height holds two edges, hence the signs. For a rectangle
    // from 0 to 99 with edge 5 and Height 40, y is 99 + 5 + 1 - 40 = 65: the 30 content pixels end
    // at 94 and 5 stay free. Centred, y is (0 + 99 + 10 + 2 - 40) / 2 = 35. Content that is too
    // tall starts at top instead of moving above it.
    if (VAlign == MVerticalObjectLayout::Bottom)
        y = std::max(top, rect.Bottom + edge + 1 - Height);
    else if (VAlign == MVerticalObjectLayout::Center)
        y = std::max(top, (static_cast<long long>(rect.Top) + rect.Bottom + 2 * edge + 2 - Height) / 2);
    PaintItems(state, ClampToInt(rect.Left + edge), ClampToInt(y), ClampToInt(rect.Right - edge), content);
}

//==============================================================================
// MSTMLTableRow

MSTMLTableRow::MSTMLTableRow(const MSTMLTableRow& source)
    : MSTMLItem(source), RowHeight(source.RowHeight), Padding(source.Padding), BorderAlpha(source.BorderAlpha),
      Border(source.Border), CellSpaces(source.CellSpaces)
{
    // Cells holds pointers, so copying the list itself would make two rows share cells and
    // overwrite each other's computed widths. A field added to the row must also be added to the
    // initializers above, or duplicates lose it.
    for (const MSTMLTableCell* cell : source.Cells)
        Cells.Add(new MSTMLTableCell(*cell));
}

MSTMLTableRow::~MSTMLTableRow() = default;

std::unique_ptr<MSTMLItem> MSTMLTableRow::Duplicate() const
{
    return std::make_unique<MSTMLTableRow>(*this);
}

void MSTMLTableRow::ProcessAttributes(const MAttributeList& attributes)
{
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (ReadFrameAttribute(attribute, Padding, Border, BorderAlpha))
            continue;
        if (MSTMLSupport::Is(attribute, "height"))
            RowHeight.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "cellspaces"))
            CellSpaces = static_cast<int16_t>(MSTMLSupport::GetLength(attribute.Value));
    }
}

int MSTMLTableRow::GetEdge(MSTMLState& state) const
{
    return FrameEdge(state, Padding, Border);
}

int MSTMLTableRow::GetFixedHeight(MSTMLState& state, bool& fixed) const
{
    // A metric counts as fixed even when it is 0, whereas 0 units mean that no height was given. A
    // percentage is not fixed, as the height it refers to is not known here; Prepare applies it.
    // The returned number means something only when fixed is true.
    fixed = true;
    if (RowHeight.Kind == MSTMLSize::StyleMetric)
        return state.Drawer->GetMetrics(RowHeight.Metric);
    if (RowHeight.Kind == MSTMLSize::Units && RowHeight.Value != 0)
        return state.Drawer->ConvertStandardY(RowHeight.Value);
    fixed = false;
    return 0;
}

// Sets ComputedWidth of the cells that are not percentages and returns their sum, without cell
// spaces or the row's own edges. It also writes shares into percentage cells of value 0, so it
// must run before CellWidth.Value of such a cell is used.
int MSTMLTableRow::GetConstantWidthCellSum(MSTMLState& state)
{
    long long sum = 0;
    long long given = 0;
    int sharing = 0;
    for (MSTMLTableCell* cell : Cells)
    {
        const long long edges = 2LL * cell->GetEdge(state);
        // Tested before the kind of width, so an autosize cell follows its content whatever width
        // it was given.
        if (cell->AutoSize)
        {
            // The natural width already holds padding and border once; they are added again.
            cell->ComputedWidth = ClampToInt(cell->GetNaturalWidth(state) + edges);
        }
        else if (cell->CellWidth.Kind == MSTMLSize::Percent)
        {
            given += cell->CellWidth.Value;
            if (cell->CellWidth.Value == 0)
                ++sharing;
            // Percentage cells stay out of the sum; their ComputedWidth is set later by
            // ComputePercentageWidths.
            continue;
        }
        else if (cell->CellWidth.Kind == MSTMLSize::StyleMetric)
            cell->ComputedWidth = ClampToInt(state.Drawer->GetMetrics(cell->CellWidth.Metric) + edges);
        else
            cell->ComputedWidth = ClampToInt(state.Drawer->ConvertStandardX(cell->CellWidth.Value) + edges);
        sum += cell->ComputedWidth;
    }
    if (sharing > 0)
    {
        // Percentages above 100 leave nothing to share: such shares are 0, never negative.
        long long rest = 100 - given;
        for (MSTMLTableCell* cell : Cells)
        {
            if (!cell->IsPercentage() || cell->CellWidth.Value != 0)
                continue;
            // Dividing the remaining rest by the remaining cells spreads the rounding: with 50
            // percent given and three cells sharing, the shares are 50 / 3 = 16, 34 / 2 = 17 and
            // 17, together exactly 50. The shares are stored in the cells, so a later call finds
            // the percentages already settled.
            const long long share = std::max<long long>(rest / sharing, 0);
            cell->CellWidth.Value = static_cast<int32_t>(share);
            rest -= share;
            --sharing;
        }
    }
    return ClampToInt(sum);
}

void MSTMLTableRow::ComputePercentageWidths(MSTMLState& state, int width, long long constantSum)
{
    // An empty row has no spaces; without the maximum it would count -1 of them.
    const long long spaces = std::max(Cells.Count - 1, 0) * static_cast<long long>(CellSpaces);
    // For a width of 400, edges of 10, a constant sum of 100 and three cells with spaces of 5, 400
    // - 20 - 100 - 10 = 270 pixels are left, and a 50 percent cell gets 135. Clamping to int keeps
    // the product below within 64 bits. The result is negative when the constant cells alone do
    // not fit.
    const long long available = ClampToInt(width - 2LL * GetEdge(state) - constantSum - spaces);
    for (MSTMLTableCell* cell : Cells)
        if (cell->IsPercentage())
            cell->ComputedWidth = ClampToInt(cell->CellWidth.Value * available / 100);
}

int MSTMLTableRow::Prepare(MSTMLState& state, MVector2DT<int> size)
{
    const long long edges = 2LL * GetEdge(state);
    // The sum is an argument, so it is evaluated before the percentages are applied, and open
    // shares are settled by then.
    ComputePercentageWidths(state, size.X, GetConstantWidthCellSum(state));
    long long tallest = 0;
    for (MSTMLTableCell* cell : Cells)
        tallest = std::max<long long>(
            tallest, cell->Prepare(state, MVector2DT<int>(cell->ComputedWidth, ClampToInt(size.Y - edges))));
    long long height = tallest + edges;
    // A requested height can only raise the row above its tallest cell, not cut it. Metrics and
    // units are limited to the offered size.Y; a percentage is taken of it, so 50 percent of 300
    // asks for 150 and wins over cells that need 50.
    if (RowHeight.Value != 0 || RowHeight.Kind == MSTMLSize::StyleMetric)
    {
        long long requested;
        if (RowHeight.Kind == MSTMLSize::StyleMetric)
            requested = std::min(state.Drawer->GetMetrics(RowHeight.Metric), size.Y);
        else if (RowHeight.Kind == MSTMLSize::Percent)
            requested = static_cast<long long>(RowHeight.Value) * size.Y / 100;
        else
            requested = std::min(state.Drawer->ConvertStandardY(RowHeight.Value), size.Y);
        height = std::max(height, requested);
    }
    Height = ClampToInt(height);
    return Height;
}

int MSTMLTableRow::ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth)
{
    bool fixed = false;
    const int fixedHeight = GetFixedHeight(state, fixed);
    // With a fixed height the cells are not laid out for the given width, so the used width is the
    // least width the row can do with.
    if (fixed)
    {
        usedWidth = ComputeTotallyMinimalWidth(state);
        return fixedHeight;
    }
    const long long edges = 2LL * GetEdge(state);
    long long used = std::max(Cells.Count - 1, 0) * static_cast<long long>(CellSpaces) + edges;
    ComputePercentageWidths(state, width, GetConstantWidthCellSum(state));
    long long tallest = 0;
    long long percentageNeed = 0;
    for (MSTMLTableCell* cell : Cells)
    {
        int cellUsed = 0;
        tallest = std::max<long long>(tallest, cell->ComputeMinimalHeight(state, cell->ComputedWidth, cellUsed));
        // Percentages refer to the same remaining width, so the largest single need covers them
        // all: 30 pixels at 25 percent need 120, 80 pixels at 50 percent need 160, and 160 serves
        // both. A cell left with 0 percent must not reach the division; it goes to the other
        // branch, where its computed width is 0.
        if (cell->IsPercentage() && cell->CellWidth.Value > 0)
            percentageNeed = std::max(percentageNeed, WidthForPercentage(cellUsed, cell->CellWidth.Value));
        else
            used += cell->ComputedWidth;
    }
    usedWidth = ClampToInt(used + percentageNeed);
    return ClampToInt(tallest + edges);
}

int MSTMLTableRow::ComputeTotallyMinimalWidth(MSTMLState& state)
{
    // Called first because it also settles the open percentages that the loop below tests and
    // divides by.
    const long long constantSum = GetConstantWidthCellSum(state);
    long long percentageNeed = 0;
    for (MSTMLTableCell* cell : Cells)
        if (cell->IsPercentage() && cell->CellWidth.Value > 0)
            percentageNeed = std::max(percentageNeed,
                                      WidthForPercentage(cell->ComputeTotallyMinimalWidth(state), cell->CellWidth.Value));
    return ClampToInt(constantSum + percentageNeed + 2LL * GetEdge(state) +
                      std::max(Cells.Count - 1, 0) * static_cast<long long>(CellSpaces));
}

int MSTMLTableRow::ComputeTotallyMinimalHeight(MSTMLState& state)
{
    bool fixed = false;
    const int fixedHeight = GetFixedHeight(state, fixed);
    // The fixed height is returned as it is, without adding the row's edges; only the height taken
    // from the cells gets them.
    if (fixed)
        return fixedHeight;
    long long tallest = 0;
    for (MSTMLTableCell* cell : Cells)
        tallest = std::max<long long>(tallest, cell->ComputeTotallyMinimalHeight(state));
    return ClampToInt(tallest + 2LL * GetEdge(state));
}

void MSTMLTableRow::Paint(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    const bool content = InvertRect(state, rect, inverted, state.Drawer->ConvertStandardX(Border), BorderAlpha);
    const long long edge = GetEdge(state);
    // The widths are computed again for the painted rectangle, since a measuring call may have
    // left those of another width. The edges are inclusive, hence the + 1.
    ComputePercentageWidths(state, ClampToInt(static_cast<long long>(rect.Right) - rect.Left + 1),
                            GetConstantWidthCellSum(state));
    // The cells share the row's full inner height whatever their content needs, which gives their
    // vertical alignment room to work.
    const int top = ClampToInt(rect.Top + edge);
    const int bottom = ClampToInt(rect.Bottom - edge);
    long long x = rect.Left + edge;
    for (MSTMLTableCell* cell : Cells)
    {
        // Cells right of the int range would only be painted outside every drawer.
        if (x > INT_MAX)
            break;
        // The right edge is inclusive: a cell of width 50 at x 10 covers 10 to 59, and with cell
        // spaces of 4 the next one starts at 64.
        cell->Paint(state, MRectT<int>(ClampToInt(x), top, ClampToInt(x + cell->ComputedWidth - 1), bottom), content);
        x += static_cast<long long>(cell->ComputedWidth) + CellSpaces;
    }
}

bool MSTMLTableRow::IsPlastic() const
{
    // One plastic cell is enough to make the row plastic; a row without cells is not.
    for (const MSTMLTableCell* cell : Cells)
        if (cell->IsPlastic())
            return true;
    return false;
}
