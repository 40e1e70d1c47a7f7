#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MPixelRow.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

//==============================================================================
// MShapePainterT: how every shape primitive (lines, rectangle outlines and fills, polygon
// fills, circles, round rectangles) hands pixels to a colour operation. A shape clips first
// and then hands over, in its own order, either a single pixel with its coverage (Visit) or a
// run of pixels of one row at full coverage (Span); the painter applies the operation's shape
// rule to them. Coverage-0 visits count: Copy, Overlay and Average change a pixel even at
// weight 0.
//
// The 26 operation classes of MColorOp go through their rule directly, and spans through the
// fastest form of it: Copy stores the colour whole, AlphaBlend mixes whole pixel words (long
// runs through the CPU-dispatched kernel), Add and Subtract apply one run of per-channel
// amounts, the other operations go through the row kernels (raster/MPixelRow.h). Any other
// class that offers only
//   void ProcessShapePixel(MBitmap&, int x, int y, unsigned char coverage, int) const
// receives every visit through that member, one pixel at a time and in the shape's order (the
// compound processor of the waveform pictures; the tests record a shape's exact visit list so).
//==============================================================================

namespace MRaster
{
/** True when the bitmap holds RGBA pixels that the primitives can draw into. */
inline bool CanDraw(const MBitmap& bitmap) noexcept
{
    return bitmap.Items != nullptr && !bitmap.Palettized;
}
}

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

/** Applies one operation to the visits of a shape on one bitmap; see the header comment. */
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
    void Visit(int x, int y, unsigned coverage) const noexcept
    {
        if constexpr (MRowShapeOp<Op>)
            Operation.ShapePixel(Target.Pixel(x, y), coverage);
        else
            Operation.ProcessShapePixel(Target, x, y, static_cast<unsigned char>(coverage), 0);
    }

    /** The pixels x0..x1 (x0 <= x1) of row y, all inside the clip rectangle, at coverage 255, left to right. */
    void Span(int y, int x0, int x1) noexcept
    {
        MColor* row = Target.Row(y) + x0;
        const int count = x1 - x0 + 1;
        if constexpr (MColorOp::IsCopy<Op>)
        {
            // Copy at full coverage stores the colour whole (its weight equals its alpha).
            std::fill_n(row, count, Operation.Colour);
        }
        else if constexpr (std::is_same_v<Op, MColorOp::AlphaBlendOp>)
            BlendSpan(row, count);
        else if constexpr (std::is_same_v<Op, MColorOp::AddOp> || std::is_same_v<Op, MColorOp::SubtractOp>)
            AddSpan(row, count);
        else if constexpr (MRowShapeOp<Op>)
            MPixelRow::Shape(row, count, 255, Operation);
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
    void BlendSpan(MColor* target, int count) noexcept
    {
        const std::uint32_t weight = Operation.Colour.A, keep = 255 - weight;
        const std::uint32_t colour = Operation.Colour.GetWord() & 0x00FFFFFFu;
        auto* pixels = reinterpret_cast<std::uint32_t*>(target);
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
            // Long runs go through the CPU-dispatched mixing kernel, fed from a run of the colour
            // that grows to the longest chunk this painter has needed.
            const int needed = std::min(count, MPixelRow::ChunkPixels);
            MColor* colourRun = std::launder(reinterpret_cast<MColor*>(ColourRun));
            if (ColourRunLength < needed)
            {
                std::fill(colourRun + ColourRunLength, colourRun + needed, Operation.Colour);
                ColourRunLength = needed;
            }
            for (int done = 0; done < count; done += MPixelRow::ChunkPixels)
                MPixelRow::MixRunConstant(target + done, colourRun, weight,
                                          std::min(count - done, MPixelRow::ChunkPixels));
            return;
        }
#if defined(__SSE2__)
        // Short runs (the many narrow spans of a jagged outline) four pixels at a time, the last
        // one to three pixels one by one; no pixel outside the run is read or written.
        const __m128i zero = _mm_setzero_si128();
        const __m128i keepLanes = _mm_set1_epi16(static_cast<short>(keep));
        const __m128i colourTimesWeight = _mm_mullo_epi16(
            _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero), _mm_set1_epi16(static_cast<short>(weight)));
        const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        int done = 0;
        for (; done + 4 <= count; done += 4)
        {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + done));
            const __m128i low = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), keepLanes), colourTimesWeight), 8);
            const __m128i high = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), keepLanes), colourTimesWeight), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + done),
                             _mm_or_si128(_mm_andnot_si128(alphas, _mm_packus_epi16(low, high)), _mm_and_si128(alphas, p)));
        }
        pixels += done;
        count -= done;
#endif
        const std::uint32_t redBlue = (colour & 0x00FF00FFu) * weight, green = (colour & 0x0000FF00u) * weight;
        for (int i = 0; i < count; ++i)
        {
            const std::uint32_t p = pixels[i];
            const std::uint32_t rb = ((((p & 0x00FF00FFu) * keep + redBlue) >> 8) & 0x00FF00FFu);
            const std::uint32_t g = ((((p & 0x0000FF00u) * keep + green) >> 8) & 0x0000FF00u);
            pixels[i] = (p & 0xFF000000u) | rb | g;
        }
    }

    /**
     * Add or Subtract at coverage 255: one amount per channel for the whole run (0 for alpha,
     * which stays), applied in blocks of 64 bytes against a repeated pattern of the amounts, a
     * loop the compiler vectorises. Short runs go pixel by pixel: the pattern costs more.
     */
    void AddSpan(MColor* row, int count) const noexcept
    {
        const unsigned w = Operation.ShapeWeight(255);
        const MColor c = Operation.Colour;
        if (count < MPixelRow::ShortRun)
        {
            for (int i = 0; i < count; ++i)
                Op::Combine(row[i], c, w);
            return;
        }
        const unsigned char amounts[4] = {static_cast<unsigned char>(((c.R + 1u) * w) >> 8),
                                          static_cast<unsigned char>(((c.G + 1u) * w) >> 8),
                                          static_cast<unsigned char>(((c.B + 1u) * w) >> 8), 0};
        constexpr int block = 64;
        unsigned char pattern[block];
        for (int j = 0; j < block; ++j)
            pattern[j] = amounts[j & 3];
        auto* bytes = reinterpret_cast<unsigned char*>(row);
        const int total = count * 4;
        auto combine = [](unsigned p, unsigned k) {
            if constexpr (std::is_same_v<Op, MColorOp::AddOp>)
                return static_cast<unsigned char>(p + k > 255 ? 255 : p + k);
            else
                return static_cast<unsigned char>(p > k ? p - k : 0);
        };
        int i = 0;
        for (; i + block <= total; i += block)
            for (int j = 0; j < block; ++j)
                bytes[i + j] = combine(bytes[i + j], pattern[j]);
        for (; i < total; ++i)
            bytes[i] = combine(bytes[i], pattern[i & 3]);
    }

    MBitmap& Target;
    Op Operation;
    /**
     * AlphaBlend: the colour repeated, the second operand of the mixing kernel. Raw bytes, so
     * that a painter made for a few pixels (a short line, a small circle) costs no clearing.
     */
    static constexpr int ColourRunCapacity = std::is_same_v<Op, MColorOp::AlphaBlendOp> ? MPixelRow::ChunkPixels : 1;
    alignas(MColor) unsigned char ColourRun[sizeof(MColor) * ColourRunCapacity];
    /** How many leading colours of ColourRun are set. */
    int ColourRunLength = 0;
};
