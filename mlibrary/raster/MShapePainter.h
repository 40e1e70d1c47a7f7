#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MPixelRow.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <type_traits>

//==============================================================================
// MShapePainterT: what the anti-aliased shape walks (round rectangles, circles) do with the
// visits they produce. A walk clips first and then hands over either a single pixel with its
// coverage (Visit) or a run of pixels of one row at full coverage (Span); the painter applies
// the operation's shape rule to them.
//
// The 26 operation classes of MColorOp go through their rule directly and through the row
// kernels for spans (Copy stores whole words). Any other class that offers only
//   void ProcessShapePixel(MBitmap&, int x, int y, unsigned char coverage, int) const
// receives every visit through that member, one pixel at a time and in the walk's order; the
// tests use this to record a walk's exact visit list.
//==============================================================================

/** A clip rectangle in 64-bit coordinates, so that no offset sum of a shape walk can overflow. */
struct MShapeClip
{
    std::int64_t Left, Top, Right, Bottom;

    explicit MShapeClip(const MRectT<int>& clip) noexcept
        : Left(clip.Left), Top(clip.Top), Right(clip.Right), Bottom(clip.Bottom) {}

    bool IsEmpty() const noexcept { return Left > Right || Top > Bottom; }
    bool Contains(std::int64_t x, std::int64_t y) const noexcept
    {
        return x >= Left && x <= Right && y >= Top && y <= Bottom;
    }
};

/** Operation classes with the row-level shape rule (all of MColorOp). */
template <class Op>
concept MRowShapeOp = requires(const Op op, MColor& pixel) { op.ShapePixel(pixel, 0u); };

/** Applies one operation to the visits of a shape walk on one bitmap; see the header comment. */
template <class Op>
class MShapePainterT
{
public:
    MShapePainterT(MBitmap& target, Op op) noexcept : Target(target), Operation(op) {}

    /**
     * True when no visit can change any pixel: the colour's alpha is 0, so every weight is 0,
     * and the operation leaves a pixel alone at weight 0 (not Copy, Overlay, Average).
     */
    bool DrawsNothing() const noexcept
    {
        if constexpr (MRowShapeOp<Op>)
        {
            if constexpr (Op::ZeroWeightKeepsTarget)
                return Operation.Colour.A == 0;
        }
        return false;
    }

    /** One pixel (x, y) inside the clip rectangle, with its coverage 0..255. */
    void Visit(int x, int y, unsigned coverage) noexcept
    {
        if constexpr (MRowShapeOp<Op>)
            Operation.ShapePixel(Target.Pixel(x, y), coverage);
        else
            Operation.ProcessShapePixel(Target, x, y, static_cast<unsigned char>(coverage), 0);
    }

    /** The pixels x0..x1 (x0 <= x1) of row y, all inside the clip rectangle, at coverage 255. */
    void Span(int y, int x0, int x1) noexcept
    {
        if constexpr (MColorOp::IsCopy<Op>)
        {
            // Copy at full coverage stores the colour whole (its weight equals its alpha).
            MColor* row = Target.Row(y);
            std::fill(row + x0, row + x1 + 1, Operation.Colour);
        }
        else if constexpr (std::is_same_v<Op, MColorOp::AlphaBlendOp>)
            BlendSpan(reinterpret_cast<std::uint32_t*>(Target.Row(y) + x0), x1 - x0 + 1);
        else if constexpr (MRowShapeOp<Op>)
            MPixelRow::Shape(Target.Row(y) + x0, x1 - x0 + 1, 255, Operation);
        else
            for (int x = x0; x <= x1; ++x)
                Visit(x, y, 255);
    }

private:
    /**
     * AlphaBlend at coverage 255 (weight = the colour's alpha) on whole pixel words: R and B
     * mixed side by side in one word (each lane's sum stays below 65536), G on its own, the
     * target's alpha kept. Equal to MColorOp::Mix on every channel.
     */
    void BlendSpan(std::uint32_t* pixels, int count) noexcept
    {
        const std::uint32_t weight = Operation.Colour.A, keep = 255 - weight;
        const std::uint32_t colour = Operation.Colour.GetWord() & 0x00FFFFFFu;
        if (weight == 0)
            return;
        if (weight == 255)
        {
            for (int i = 0; i < count; ++i)
                pixels[i] = (pixels[i] & 0xFF000000u) | colour;
            return;
        }
        if (count >= MPixelRow::ShortRun)
        {
            // Long runs go through the CPU-dispatched mixing kernel, fed from a run of the colour.
            if (!ColourRunFilled)
            {
                std::fill(std::begin(ColourRun), std::end(ColourRun), Operation.Colour);
                ColourRunFilled = true;
            }
            MColor* target = reinterpret_cast<MColor*>(pixels);
            for (int done = 0; done < count; done += MPixelRow::ChunkPixels)
                MPixelRow::MixRunConstant(target + done, ColourRun, weight, std::min(count - done, MPixelRow::ChunkPixels));
            return;
        }
        const std::uint32_t redBlue = (colour & 0x00FF00FFu) * weight, green = (colour & 0x0000FF00u) * weight;
        for (int i = 0; i < count; ++i)
        {
            const std::uint32_t p = pixels[i];
            const std::uint32_t rb = ((((p & 0x00FF00FFu) * keep + redBlue) >> 8) & 0x00FF00FFu);
            const std::uint32_t g = ((((p & 0x0000FF00u) * keep + green) >> 8) & 0x0000FF00u);
            pixels[i] = (p & 0xFF000000u) | rb | g;
        }
    }

    MBitmap& Target;
    Op Operation;
    /** AlphaBlend: the colour repeated, the second operand of the mixing kernel. */
    MColor ColourRun[std::is_same_v<Op, MColorOp::AlphaBlendOp> ? MPixelRow::ChunkPixels : 1];
    bool ColourRunFilled = false;
};
