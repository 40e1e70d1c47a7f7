#include "raster/MRasterTransform.h"

#include "raster/MBilinearKernels.h"
#include "raster/MPixelRow.h"
#include "raster/MRasterSampling_p.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

//==============================================================================
// Scaled blits: a source area drawn into a target rectangle, each axis with its own step,
// sampled nearest (halves to even), bilinear or bicubic at pixel-index positions (the first
// and last target pixel show the first and last source position).
//==============================================================================

namespace
{
using namespace MRasterSampling;

/**
 * Columns whose sampling cells are computed at once, on the stack, and reused by every row:
 * enough for the whole rows of common pictures, whose source rows are then read as streams.
 */
constexpr int ColumnChunk = 2048;

/** The pixels of one column chunk, raw bytes so that a small blit costs no clearing. */
struct MChunkPixels
{
    alignas(MColor) unsigned char Bytes[sizeof(MColor) * ColumnChunk];

    MColor* Get() noexcept { return std::launder(reinterpret_cast<MColor*>(Bytes)); }
};

/** Whether op stores the samples unchanged (Copy at the full alpha factor). */
template <class Op>
bool StoresSamples(Op op) noexcept
{
    if constexpr (MColorOp::IsCopy<Op>)
        return op.Colour.A == 255;
    else
        return false;
}

/** Asks for the cache lines of first to end (exclusive) ahead of their use. */
inline void Prefetch(const MColor* first, const MColor* end) noexcept
{
    constexpr int pixelsPerLine = 64 / static_cast<int>(sizeof(MColor));
    for (const MColor* pixel = first; pixel < end; pixel += pixelsPerLine)
        __builtin_prefetch(pixel);
    __builtin_prefetch(end - 1);
}

/** Rows and columns of the visible part; the pixel loops of the three sampling modes. */
struct MScaledBlit
{
    MStretchSpan Columns;
    MStretchSpan Rows;

    /**
     * Calls pass(first, last) for consecutive column ranges of at most ColumnChunk columns.
     * Every pixel is still written exactly once, so the order of the passes does not matter.
     */
    template <class TPass>
    void ForEachColumnChunk(TPass&& pass) const noexcept
    {
        for (int first = Columns.First; first <= Columns.Last; first += ColumnChunk)
        {
            pass(first, std::min(Columns.Last, first + (ColumnChunk - 1)));
            if (first > Columns.Last - ColumnChunk)
                break;
        }
    }

    template <class Op>
    void Nearest(MBitmap& target, const MBitmap& source, Op op) const noexcept
    {
        ForEachColumnChunk([&](int first, int last) noexcept {
            int columns[ColumnChunk];
            for (int x = first; x <= last; ++x)
                columns[x - first] = RoundHalfEven(Columns.PositionAt(x));
            const int count = last - first + 1;
            MChunkPixels chunk;
            MColor* samples = chunk.Get();
            for (int y = Rows.First; y <= Rows.Last; ++y)
            {
                const MColor* sourceRow = source.Row(RoundHalfEven(Rows.PositionAt(y)));
                for (int i = 0; i < count; ++i)
                    samples[i] = sourceRow[columns[i]];
                MPixelRow::Blit(target.Row(y) + first, samples, count, op);
            }
        });
    }

    template <class Op>
    void Bilinear(MBitmap& target, const MBitmap& source, Op op) const noexcept
    {
        // Only reached with a source of at least 2 x 2 pixels (smaller ones go nearest), so
        // every cell's index + 1 lies inside its axis.
        //
        // A sample mixes the two columns of its upper row, the two of its lower row, then
        // the two results. Where target rows share source rows (enlarging), each source row
        // is mixed along the columns once and serves every target row whose cell touches it;
        // the rows' positions never decrease, so the last two mixed rows are all there is to
        // keep. Where a target row shares neither source row with its neighbours (reducing
        // by half or more), its samples come straight from the two source rows in one pass.
        ForEachColumnChunk([&](int first, int last) noexcept {
            int indices[ColumnChunk];
            unsigned char weights[ColumnChunk];
            for (int x = first; x <= last; ++x)
            {
                const MBilinearAxis cell = BilinearCell(Columns.PositionAt(x), source.Size.X);
                indices[x - first] = cell.Index;
                weights[x - first] = static_cast<unsigned char>(cell.Weight);
            }
            const int count = last - first + 1;
            // A piece much shorter than the source row is too short for the processor to
            // detect the stream of rows; the rows the next target row adds are then fetched
            // while this one is mixed.
            const bool fetchAhead = indices[count - 1] + 2 - indices[0] < source.Size.X / 2;
            MChunkPixels mixedRows[2], samples;
            MColor* upper = mixedRows[0].Get();
            MColor* lower = mixedRows[1].Get();
            int upperIndex = -2;
            MBilinearAxis next = BilinearCell(Rows.PositionAt(Rows.First), source.Size.Y);
            for (int y = Rows.First; y <= Rows.Last; ++y)
            {
                const MBilinearAxis row = next;
                if (y < Rows.Last)
                {
                    next = BilinearCell(Rows.PositionAt(y + 1), source.Size.Y);
                    if (fetchAhead)
                        for (int r = std::max(next.Index, row.Index + 2); r <= next.Index + 1; ++r)
                            Prefetch(source.Row(r) + indices[0], source.Row(r) + indices[count - 1] + 2);
                }
                MColor* targetRow = target.Row(y) + first;
                MColor* sampled = StoresSamples(op) ? targetRow : samples.Get();
                if (row.Index >= upperIndex + 2 && (y == Rows.Last || next.Index >= row.Index + 2))
                {
                    const MColor* upperRow = source.Row(row.Index);
                    const MColor* lowerRow = source.Row(row.Index + 1);
                    if constexpr (std::is_same_v<Op, MColorOp::AlphaBlendOp>)
                    {
                        MBilinearBlendRowPtr(targetRow, upperRow, lowerRow, indices, weights, row.Weight,
                                             op.Colour.A, count);
                        continue;
                    }
                    MBilinearSampleRowPtr(sampled, upperRow, lowerRow, indices, weights, row.Weight, count);
                }
                else
                {
                    if (row.Index != upperIndex)
                    {
                        if (row.Index == upperIndex + 1)
                            std::swap(upper, lower);
                        else
                            MBilinearMixColumnsPtr(upper, source.Row(row.Index), indices, weights, count);
                        MBilinearMixColumnsPtr(lower, source.Row(row.Index + 1), indices, weights, count);
                        upperIndex = row.Index;
                    }
                    MBilinearMixRowsPtr(sampled, upper, lower, row.Weight, count);
                }
                if (sampled != targetRow)
                    MPixelRow::Blit(targetRow, sampled, count, op);
            }
        });
    }

    template <class Op>
    void Bicubic(MBitmap& target, const MBitmap& source, Op op) const noexcept
    {
        for (int y = Rows.First; y <= Rows.Last; ++y)
        {
            const float v = Rows.PositionAt(y);
            MColor* targetRow = target.Row(y);
            for (int x = Columns.First; x <= Columns.Last; ++x)
                op.BlitPixel(targetRow[x], source.GetItemfCubic(Columns.PositionAt(x), v));
        }
    }
};
}

template <class Op, class TSource>
void MBitmap::StretchBlt(MRectT<int> rect, const TSource& source, float sourceLeft, float sourceTop,
                         float sourceRight, float sourceBottom, Op op, int samplingMode) noexcept
{
    if (!AreRgba(*this, source))
        return;
    // The negated tests also turn away positions that are not numbers.
    if (rect.IsEmpty() || !(sourceLeft <= sourceRight) || !(sourceTop <= sourceBottom) ||
        !std::isfinite(sourceLeft) || !std::isfinite(sourceRight) || !std::isfinite(sourceTop) ||
        !std::isfinite(sourceBottom))
        return;
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;

    MScaledBlit blit;
    if (!ClipStretchSpan(rect.Left, rect.Right, ClipRect.Left, ClipRect.Right, sourceLeft, sourceRight,
                         source.Size.X, blit.Columns) ||
        !ClipStretchSpan(rect.Top, rect.Bottom, ClipRect.Top, ClipRect.Bottom, sourceTop, sourceBottom,
                         source.Size.Y, blit.Rows))
        return;

    if (source.Size.X < 2 || source.Size.Y < 2)
        samplingMode = 0;
    switch (samplingMode)
    {
    case 0: blit.Nearest(*this, source, op); break;
    case 1: blit.Bilinear(*this, source, op); break;
    case 2: blit.Bicubic(*this, source, op); break;
    default: break;
    }
}

MRASTER_FOR_EACH_OP_CLASS(MRASTER_STRETCH_BLT_INSTANCE)
