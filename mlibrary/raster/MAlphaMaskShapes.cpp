// The coverage mask's shape members. They live in the raster library because the line clips
// with MGeometry2D, which the graphics library below cannot see.
#include "graphics/MAlphaMask.h"
#include "raster/MGeometry2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
/** The mask's clip rectangle cut to its pixels: a wider clip must never address outside them. */
MRectT<int> DrawableArea(const MAlphaMask& mask) noexcept
{
    const MRectT<int>& clip = mask.ClipRect;
    return MRectT<int>(std::max(clip.Left, 0), std::max(clip.Top, 0), std::min(clip.Right, mask.GetWidth() - 1),
                       std::min(clip.Bottom, mask.GetHeight() - 1));
}

/** New coverage makes the texture and the cached coloured copy stale. */
void MarkDrawn(MAlphaMask& mask) noexcept
{
    mask.Flags |= MBaseBitmap::Changed;
    mask.ColoredBitmap.reset();
}

/** The byte a disc pixel at offset (i, j) gets from radius r, in single precision. */
unsigned DiscCoverage(std::int64_t i, std::int64_t j, int r) noexcept
{
    const float distance = std::sqrt(static_cast<float>(i * i + j * j));
    const float coverage = std::clamp(static_cast<float>(r + 1) - distance, 0.0f, 1.0f);
    return static_cast<unsigned>(std::nearbyint(255.0f * coverage));
}
}

template <class Op>
void MAlphaMask::FillCircle(const MVector2DT<int>& centre, int radius, Op op) noexcept
{
    if (!Items || radius <= 0)
        return;
    const MRectT<int> clip = DrawableArea(*this);
    using Wide = std::int64_t;
    const Wide cx = centre.X, cy = centre.Y, r = radius;
    if (clip.Right < clip.Left || clip.Bottom < clip.Top || clip.Right < cx - r || cx + r < clip.Left ||
        clip.Bottom < cy - r || cy + r < clip.Top)
        return;
    const Wide firstRow = std::max(-r, clip.Top - cy), lastRow = std::min(r, clip.Bottom - cy);
    const float radiusSquared = static_cast<float>(radius) * static_cast<float>(radius);
    const unsigned full = 255;
    for (Wide i = firstRow; i <= lastRow; ++i)
    {
        const float offset = static_cast<float>(i < 0 ? -i : i) - 0.5f;
        const float radicand = radiusSquared - offset * offset;
        if (radicand < 0.0f)
            continue;
        const Wide halfWidth = static_cast<Wide>(std::sqrt(radicand) + 0.5f);
        const Wide first = std::max(-halfWidth, clip.Left - cx), last = std::min(halfWidth, clip.Right - cx);
        unsigned char* row = Items.get() + (cy + i) * Size.X + cx;
        // The top and bottom rows of the disc are partly covered all along; every other row only
        // at its two ends. The ends are the disc's own, so a pixel inside the clip gets the same
        // byte however the clip cuts the disc.
        const bool edgeRow = i == -r || i == r;
        for (Wide j = first; j <= last; ++j)
        {
            const bool computed = edgeRow || j == -halfWidth || j == halfWidth;
            row[j] = op(row[j], computed ? DiscCoverage(i, j, radius) : full);
        }
    }
    MarkDrawn(*this);
}

template <class Op>
void MAlphaMask::LineF(MVector2DT<double> from, MVector2DT<double> to, Op op) noexcept
{
    if (!Items)
        return;
    // A walk towards a point that is not finite would never end.
    if (!std::isfinite(from.X) || !std::isfinite(from.Y) || !std::isfinite(to.X) || !std::isfinite(to.Y))
        return;
    const MRectT<int> clip = DrawableArea(*this);
    const MRectT<double> area(clip.Left, clip.Top, clip.Right, clip.Bottom);
    if (!MGeometry2D::ClipLine(area, from, to))
        return;
    auto add = [&](int x, int y, int weight) {
        if (weight >= 256 && x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom)
        {
            unsigned char& pixel = Items[static_cast<std::size_t>(y) * Size.X + x];
            pixel = op(pixel, static_cast<unsigned>(weight) >> 8);
        }
    };
    auto splat = [&](double x, double y) {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const int fx = static_cast<int>(255.0 * (x - ix)), fy = static_cast<int>(255.0 * (y - iy));
        add(ix, iy, (256 - fx) * (255 - fy));
        add(ix + 1, iy, (fx + 1) * (255 - fy));
        add(ix, iy + 1, (256 - fx) * fy);
        add(ix + 1, iy + 1, (fx + 1) * fy);
    };
    const double dx = to.X - from.X, dy = to.Y - from.Y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double stepX = 1.0, stepY = 0.0;
    if (length != 0.0)
    {
        stepX = dx / length;
        stepY = dy / length;
    }
    // Lets a walk end on its last point despite rounding of coordinates near 0.
    constexpr double slack = 1.2e-38;
    if (length == 0.0 || std::fabs(stepX) >= 0.001)
    {
        // ClipLine ordered the ends, so the walk runs to the right.
        for (double x = from.X, y = from.Y; x <= to.X + slack; x += stepX, y += stepY)
            splat(x, y);
    }
    else
    {
        // Nearly vertical: walk downwards whichever end is higher.
        const double endY = std::max(from.Y, to.Y) + slack;
        stepY = std::fabs(stepY);
        for (double x = from.X, y = std::min(from.Y, to.Y); y <= endY; x += stepX, y += stepY)
            splat(x, y);
    }
    MarkDrawn(*this);
}

template void MAlphaMask::FillCircle<MAlphaOp::Add>(const MVector2DT<int>&, int, MAlphaOp::Add) noexcept;
template void MAlphaMask::LineF<MAlphaOp::Add>(MVector2DT<double>, MVector2DT<double>, MAlphaOp::Add) noexcept;
