#include "raster/MRasterTransform.h"

#include "raster/MPixelRow.h"
#include "raster/MRasterSampling_p.h"

#include <algorithm>
#include <cmath>
#include <new>

//==============================================================================
// One-axis stretching: the source area is scaled along one axis onto the target rectangle
// and repeated at its own size along the other, the repetition anchored at the target
// rectangle's first row (StretchBltH) or column (StretchBltV), so clipping never shifts it.
// Two-neighbour sampling along the stretched axis; nearest (halves to even) on a source
// under 2 pixels wide or high.
//==============================================================================

namespace
{
using namespace MRasterSampling;

/** The repeated source range first..first + count - 1, cut to the source; false if empty. */
bool RepeatedRange(int sourceFirst, int sourceLast, int sourceSize, int& first, int& count) noexcept
{
    first = std::max(sourceFirst, 0);
    const int last = std::min(sourceLast, sourceSize - 1);
    if (last < first)
        return false;
    count = last - first + 1;
    return true;
}

/** The repeated index of target index i, the pattern anchored at target index anchor. */
inline int RepeatedIndex(int first, int count, int anchor, int i) noexcept
{
    return first + static_cast<int>((static_cast<long long>(i) - anchor) % count);
}

bool ValidRange(float first, float last) noexcept
{
    return first <= last && std::isfinite(first) && std::isfinite(last);
}

/** The mixed samples of one target row, raw bytes so that a narrow blit costs no clearing. */
struct MStretchRowPixels
{
    static constexpr int Count = 2048;
    alignas(MColor) unsigned char Bytes[sizeof(MColor) * Count];

    MColor* Get() noexcept { return std::launder(reinterpret_cast<MColor*>(Bytes)); }
};
}

template <class Op, class TSource>
void MBitmap::StretchBltH(MRectT<int> rect, TSource& source, float sourceLeft, int sourceTop, float sourceRight,
                          int sourceBottom, Op op) noexcept
{
    if (!AreRgba(*this, source) || rect.IsEmpty() || !ValidRange(sourceLeft, sourceRight) ||
        sourceTop > sourceBottom)
        return;
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;

    MStretchSpan columns;
    if (!ClipStretchSpan(rect.Left, rect.Right, ClipRect.Left, ClipRect.Right, sourceLeft, sourceRight,
                         source.Size.X, columns))
        return;
    const int firstRow = std::max(rect.Top, ClipRect.Top);
    const int lastRow = std::min(rect.Bottom, ClipRect.Bottom);
    int repeatFirst = 0, repeatCount = 0;
    if (lastRow < firstRow || !RepeatedRange(sourceTop, sourceBottom, source.Size.Y, repeatFirst, repeatCount))
        return;

    const bool nearest = source.Size.X < 2 || source.Size.Y < 2;
    for (int y = firstRow; y <= lastRow; ++y)
    {
        const MColor* sourceRow = source.Row(RepeatedIndex(repeatFirst, repeatCount, rect.Top, y));
        MColor* targetRow = Row(y);
        if (nearest)
        {
            for (int x = columns.First; x <= columns.Last; ++x)
                op.BlitPixel(targetRow[x], sourceRow[RoundHalfEven(columns.PositionAt(x))]);
        }
        else
        {
            for (int x = columns.First; x <= columns.Last; ++x)
            {
                const MBilinearAxis column = BilinearCell(columns.PositionAt(x), source.Size.X);
                op.BlitPixel(targetRow[x], MixPixels(sourceRow[column.Index], sourceRow[column.Index + 1],
                                                     column.Weight));
            }
        }
    }
}

template <class Op, class TSource>
void MBitmap::StretchBltV(MRectT<int> rect, TSource& source, int sourceLeft, float sourceTop, int sourceRight,
                          float sourceBottom, Op op) noexcept
{
    if (!AreRgba(*this, source) || rect.IsEmpty() || sourceLeft > sourceRight ||
        !ValidRange(sourceTop, sourceBottom))
        return;
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;

    MStretchSpan rows;
    if (!ClipStretchSpan(rect.Top, rect.Bottom, ClipRect.Top, ClipRect.Bottom, sourceTop, sourceBottom,
                         source.Size.Y, rows))
        return;
    const int firstColumn = std::max(rect.Left, ClipRect.Left);
    const int lastColumn = std::min(rect.Right, ClipRect.Right);
    int repeatFirst = 0, repeatCount = 0;
    if (lastColumn < firstColumn ||
        !RepeatedRange(sourceLeft, sourceRight, source.Size.X, repeatFirst, repeatCount))
        return;

    const bool nearest = source.Size.X < 2 || source.Size.Y < 2;
    const int width = lastColumn - firstColumn + 1;
    const int firstRepeated = RepeatedIndex(repeatFirst, repeatCount, rect.Left, firstColumn);
    const int columnEnd = repeatFirst + repeatCount;
    // A row's samples repeat every repeatCount columns: a period that fits the buffer is mixed
    // once per row and laid down as often as the row needs it; a longer one goes chunk by
    // chunk. Either way the row kernel blits runs instead of single pixels.
    const int period = std::min(width, repeatCount);
    const int span = period <= MStretchRowPixels::Count
                         ? std::min(width, MStretchRowPixels::Count) / period * period
                         : MStretchRowPixels::Count;
    MStretchRowPixels buffer;
    MColor* mixed = buffer.Get();
    for (int y = rows.First; y <= rows.Last; ++y)
    {
        MColor* targetRow = Row(y) + firstColumn;
        // The position, and with it the source row pair, changes only from row to row.
        const float position = rows.PositionAt(y);
        const MBilinearAxis row = nearest ? MBilinearAxis{RoundHalfEven(position), 0}
                                          : BilinearCell(position, source.Size.Y);
        const MColor* upper = source.Row(row.Index);
        const MColor* lower = row.Weight != 0 ? upper + source.Size.X : upper;
        const auto mix = [&](int& column, int count) noexcept {
            for (int i = 0; i < count; ++i)
            {
                mixed[i] = MixPixels(upper[column], lower[column], row.Weight);
                if (++column == columnEnd)
                    column = repeatFirst;
            }
        };
        int column = firstRepeated;
        if (period <= MStretchRowPixels::Count)
        {
            mix(column, period);
            // A narrow pattern is laid out to whole periods across the buffer first, so that
            // the blits stay long.
            for (int i = period; i < span; ++i)
                mixed[i] = mixed[i - period];
            for (int x = 0; x < width; x += span)
                MPixelRow::Blit(targetRow + x, mixed, std::min(span, width - x), op);
            continue;
        }
        for (int x = 0; x < width; x += MStretchRowPixels::Count)
        {
            const int count = std::min(MStretchRowPixels::Count, width - x);
            mix(column, count);
            MPixelRow::Blit(targetRow + x, mixed, count, op);
        }
    }
}

MRASTER_FOR_EACH_OP_CLASS(MRASTER_STRETCH_BLT_H_INSTANCE)
MRASTER_FOR_EACH_OP_CLASS(MRASTER_STRETCH_BLT_V_INSTANCE)
