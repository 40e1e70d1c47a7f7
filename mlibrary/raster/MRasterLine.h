#pragma once

#include "graphics/MBitmap.h"
#include "raster/MGeometry2D.h"
#include "raster/MShapePainter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

//==============================================================================
// Lines one pixel wide, for every colour operation.
//
// Line: between integer points, a Bresenham walk along the major axis whose error term also
// gives the distance of the ideal line from the main pixel's centre; that distance splits 255
// between the main pixel and its neighbour across the minor axis. Both ends get 255.
//
// LineF: between double-precision points, steps of exactly one unit along the segment, each
// point splatted bilinearly over the 2 x 2 pixels around it and combined at once (no
// coverage buffer, so overlapping splats combine a pixel several times).
//
// Both clip the segment to the bitmap's clip rectangle first (MGeometry2D::ClipLine) and walk
// the clipped segment; every visit is tested against the clip rectangle again.
//==============================================================================

namespace MRaster
{
/** Whether (x, y) lies inside the inclusive rectangle. */
inline bool Inside(const MRectT<int>& clip, int x, int y) noexcept
{
    return x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom;
}

/**
 * Draws the integer line from..to with the operation. A segment and its reverse give the same
 * visits; from == to visits that one pixel at 255. Draws nothing into an empty or palettised
 * bitmap.
 */
template <class Op>
void Line(MBitmap& bitmap, MVector2DT<int> from, MVector2DT<int> to, Op op) noexcept
{
    if (!CanDraw(bitmap))
        return;
    const MRectT<int> clip = bitmap.ClipRect;
    if (!MGeometry2D::ClipLine(clip, from, to))
        return;
    const MShapePainterT<Op> painter(bitmap, op);
    auto visit = [&](int x, int y, unsigned coverage) {
        if (Inside(clip, x, y))
            painter.Visit(x, y, coverage);
    };
    const int x0 = from.X, y0 = from.Y, x1 = to.X, y1 = to.Y;
    const int dx = x1 - x0, dy = y1 - y0;
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    if (dx != 0 || dy != 0)
    {
        // 64-bit terms: a clipped length times 256 need not fit in 32 bits on huge bitmaps.
        if (adx > ady)
        {
            int x = x0, y = y0;
            std::int64_t e = -adx;
            do
            {
                const int v = static_cast<int>((256 * (adx + e)) / (2 * std::int64_t(adx)));
                visit(x, y, static_cast<unsigned>(255 - (v < 0 ? -v : v)));
                if (v > 0)
                    visit(x, y + sy, static_cast<unsigned>(v));
                else if (v < 0)
                    visit(x, y - sy, static_cast<unsigned>(-v));
                e += 2 * std::int64_t(ady);
                x += sx;
                if (e >= 0)
                {
                    y += sy;
                    e -= 2 * std::int64_t(adx);
                }
            } while (x != x1);
        }
        else
        {
            int x = x0, y = y0;
            std::int64_t e = -ady;
            do
            {
                const int v = static_cast<int>((256 * (ady + e)) / (2 * std::int64_t(ady)));
                visit(x, y, static_cast<unsigned>(255 - (v < 0 ? -v : v)));
                if (v > 0)
                    visit(x + sx, y, static_cast<unsigned>(v));
                else if (v < 0)
                    visit(x - sx, y, static_cast<unsigned>(-v));
                e += 2 * std::int64_t(adx);
                if (e >= 0)
                {
                    x += sx;
                    e -= 2 * std::int64_t(ady);
                }
                y += sy;
            } while (y != y1);
        }
    }
    visit(x1, y1, 255);
}

/** The bilinear splat of the point (x, y) (both at least 0 after clipping). */
template <class Op>
inline void Splat(const MShapePainterT<Op>& painter, const MRectT<int>& clip, double x, double y) noexcept
{
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const int fx = static_cast<int>(255.0 * (x - ix)), fy = static_cast<int>(255.0 * (y - iy));
    auto visit = [&](int px, int py, int product) {
        const unsigned coverage = static_cast<unsigned>(product) >> 8;
        if (coverage != 0 && Inside(clip, px, py))
            painter.Visit(px, py, coverage);
    };
    visit(ix + 1, iy + 1, (fx + 1) * fy);
    visit(ix + 1, iy, (fx + 1) * (255 - fy));
    visit(ix, iy + 1, (256 - fx) * fy);
    visit(ix, iy, (256 - fx) * (255 - fy));
}

namespace LineDetail
{
/**
 * The AlphaBlend shape rule on one pixel word at weight 0..255 (MColorOp::AlphaBlendOp::Combine)
 * in one expression: (d * (255 - W) + c * W + e) >> 8 per channel, where e = 255 at W = 0 and
 * W = 255 (giving d and c exactly) and 0 otherwise; alpha is kept.
 */
inline std::uint32_t BlendWord(std::uint32_t pixel, std::uint32_t colour, std::uint32_t weight) noexcept
{
    const std::uint32_t keep = 255 - weight;
    const std::uint32_t end = (weight == 0 || weight == 255) ? 0x00FF00FFu : 0u;
    const std::uint32_t rb = (((pixel & 0x00FF00FFu) * keep + (colour & 0x00FF00FFu) * weight + end) >> 8) & 0x00FF00FFu;
    const std::uint32_t g = (((pixel & 0x0000FF00u) * keep + (colour & 0x0000FF00u) * weight + (end & 0xFFu) * 256) >> 8) &
                            0x0000FF00u;
    return (pixel & 0xFF000000u) | rb | g;
}

/**
 * Splat for AlphaBlend: the same four visits, weights and skipped pixels as Splat, with the
 * pixel address, the colour and its alpha held for the whole line. A 2 x 2 block inside the
 * clip rectangle is blended at once (its four pixels are distinct, so their order does not
 * matter), two pixels of a row in one 64-bit word.
 */
class BlendSplatter
{
public:
    BlendSplatter(MBitmap& bitmap, MColor colour, const MRectT<int>& clip) noexcept
        : Pixels(bitmap.GetPixels()), Stride(bitmap.Size.X), Colour(colour.GetWord()), AlphaPlusOne(colour.A + 1u),
          Clip(clip)
    {
#if defined(__SSE2__)
        ColourLanes = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(Colour)), _mm_setzero_si128());
        AlphaLanes = _mm_set1_epi16(static_cast<short>(AlphaPlusOne));
#endif
    }

    void operator()(double x, double y) const noexcept
    {
#if defined(__SSE2__)
        // x and y side by side: the same truncations, differences and products as one at a time.
        const __m128d position = _mm_set_pd(y, x);
        const __m128i whole = _mm_cvttpd_epi32(position);
        const int ix = _mm_cvtsi128_si32(whole), iy = _mm_cvtsi128_si32(_mm_srli_si128(whole, 4));
        if (ix >= Clip.Left && ix < Clip.Right && iy >= Clip.Top && iy < Clip.Bottom)
        {
            const __m128i fractions =
                _mm_cvttpd_epi32(_mm_mul_pd(_mm_set1_pd(255.0), _mm_sub_pd(position, _mm_cvtepi32_pd(whole))));
            const __m128i fx = _mm_unpacklo_epi64(_mm_shufflelo_epi16(fractions, 0x00), _mm_shufflelo_epi16(fractions, 0x00));
            const __m128i fy = _mm_unpacklo_epi64(_mm_shufflelo_epi16(fractions, 0xAA), _mm_shufflelo_epi16(fractions, 0xAA));
            // Per channel of the left and the right pixel: 256 - fx and fx + 1 (0 for alpha).
            const __m128i across = _mm_add_epi16(_mm_set_epi16(0, 1, 1, 1, 0, 256, 256, 256),
                                                 _mm_mullo_epi16(_mm_set_epi16(0, 1, 1, 1, 0, -1, -1, -1), fx));
            MColor* const corner = Pixels + static_cast<std::ptrdiff_t>(iy) * Stride + ix;
            BlendRow(corner, Weights(_mm_mullo_epi16(across, _mm_sub_epi16(_mm_set1_epi16(255), fy))));
            BlendRow(corner + Stride, Weights(_mm_mullo_epi16(across, fy)));
            return;
        }
#else
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
#endif
        const int fx = static_cast<int>(255.0 * (x - ix)), fy = static_cast<int>(255.0 * (y - iy));
        auto visit = [&](int px, int py, int product) {
            if ((static_cast<unsigned>(product) >> 8) != 0 && Inside(Clip, px, py))
                Blend(Pixels + static_cast<std::ptrdiff_t>(py) * Stride + px, Weight(product));
        };
        visit(ix + 1, iy + 1, (fx + 1) * fy);
        visit(ix + 1, iy, (fx + 1) * (255 - fy));
        visit(ix, iy + 1, (256 - fx) * fy);
        visit(ix, iy, (256 - fx) * (255 - fy));
    }

private:
    std::uint32_t Weight(int product) const noexcept
    {
        return (AlphaPlusOne * (static_cast<unsigned>(product) >> 8)) >> 8;
    }

    void Blend(MColor* pixel, std::uint32_t weight) const noexcept
    {
        *pixel = MColor::FromWord(BlendWord(pixel->GetWord(), Colour, weight));
    }

#if defined(__SSE2__)
    /** Weight for eight 16-bit products (each below 65536). */
    __m128i Weights(__m128i products) const noexcept
    {
        return _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(products, 8), AlphaLanes), 8);
    }

    /** BlendWord on two neighbouring pixels, as eight 16-bit channels with their weights. */
    void BlendRow(MColor* left, __m128i weights) const noexcept
    {
        const __m128i full = _mm_set1_epi16(255);
        const __m128i keep = _mm_sub_epi16(full, weights);
        const __m128i ends = _mm_and_si128(
            _mm_or_si128(_mm_cmpeq_epi16(weights, _mm_setzero_si128()), _mm_cmpeq_epi16(weights, full)), full);
        const __m128i pixels =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left)), _mm_setzero_si128());
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(pixels, keep), _mm_mullo_epi16(ColourLanes, weights)),
                                          ends);
        const __m128i mixed = _mm_srli_epi16(sum, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(left), _mm_packus_epi16(mixed, mixed));
    }

    /** The colour's four channels as 16-bit lanes, twice. */
    __m128i ColourLanes;
    /** The colour's alpha + 1 in every 16-bit lane. */
    __m128i AlphaLanes;
#endif
    MColor* Pixels;
    std::ptrdiff_t Stride;
    std::uint32_t Colour;
    std::uint32_t AlphaPlusOne;
    MRectT<int> Clip;
};

/** The unit steps of LineF along the clipped segment from..to, each handed to splat(x, y). */
template <class TSplat>
void WalkF(MVector2DT<double> from, MVector2DT<double> to, const TSplat& splat) noexcept
{
    // The single-precision 1.2e-38 widened: only matters for coordinates near 0.
    constexpr double epsilon = static_cast<double>(1.2e-38f);
    const double dx = to.X - from.X, dy = to.Y - from.Y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double sx = 1.0, sy = 0.0;
    if (length != 0)
    {
        const double r = 1.0 / length;
        sx = r * dx;
        sy = r * dy;
    }
    if (length == 0 || std::fabs(sx) >= 0.001)
    {
        double x = from.X, y = from.Y;
        const double end = to.X + epsilon;
        do
        {
            splat(x, y);
            x = x + sx;
            y = y + sy;
        } while (!(x > end));
    }
    else
    {
        // Near-vertical: walk from the upper end down, whichever end was given first.
        double x = from.X, y = from.Y, endY = to.Y;
        if (from.Y > to.Y)
        {
            x = to.X;
            y = to.Y;
            endY = from.Y;
            sx = -sx;
            sy = -sy;
        }
        const double end = endY + epsilon;
        do
        {
            splat(x, y);
            x = x + sx;
            y = y + sy;
        } while (!(y > end));
    }
}
}

/**
 * Draws the anti-aliased line from..to with the operation. Points that are not finite draw
 * nothing (the walk could never reach its end). A clip rectangle of one column or one row
 * draws nothing.
 */
template <class Op>
void LineF(MBitmap& bitmap, MVector2DT<double> from, MVector2DT<double> to, Op op) noexcept
{
    if (!CanDraw(bitmap))
        return;
    if (!std::isfinite(from.X) || !std::isfinite(from.Y) || !std::isfinite(to.X) || !std::isfinite(to.Y))
        return;
    const MRectT<int> clip = bitmap.ClipRect;
    const MRectT<double> area(clip.Left, clip.Top, clip.Right, clip.Bottom);
    if (!MGeometry2D::ClipLine(area, from, to))
        return;
    if constexpr (std::is_same_v<Op, MColorOp::AlphaBlendOp>)
        LineDetail::WalkF(from, to, LineDetail::BlendSplatter(bitmap, op.Colour, clip));
    else
    {
        const MShapePainterT<Op> painter(bitmap, op);
        LineDetail::WalkF(from, to, [&](double x, double y) { Splat(painter, clip, x, y); });
    }
}
}
