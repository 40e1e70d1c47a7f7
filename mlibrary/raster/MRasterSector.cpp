#include "raster/MRasterTransform.h"

#include "raster/MRasterSampling_p.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Stretched blits limited to an angular sector: a nearest (truncating) stretch of the source
// area onto the target rectangle, drawn only where the pixel's direction from the centre of
// the whole target rectangle lies between two angles. Angles grow clockwise on the screen
// from straight down: left pi/2, up pi, right 3 pi/2, down 2 pi (never 0).
//==============================================================================

namespace
{
using namespace MRasterSampling;

constexpr double ThreeHalvesPi = 4.71238898038469;
constexpr double TwoPi = 6.283185307179586;

/**
 * The visible span of one axis: target indices First..Last reading source index
 * trunc((i - First) * Step + Start), never past the source's last index.
 */
struct MSectorSpan
{
    int First = 0;
    int Last = -1;
    float Start = 0.0f;
    float Step = 0.0f;
    int Limit = 0;

    int SourceIndex(int i) const noexcept
    {
        // Limited before the conversion, so even an absurd step cannot overflow it.
        return static_cast<int>(std::min(static_cast<float>(i - First) * Step + Start, static_cast<float>(Limit)));
    }
};

/**
 * Clips one axis: the target edges, the clip edges, the source positions of the target's
 * first and last index and the source size. Columns left of the source are skipped by whole
 * steps and the positions restart at 0; the span is cut where the end passes the source.
 * Returns false when nothing is visible.
 */
bool ClipSectorSpan(int targetFirst, int targetLast, int clipFirst, int clipLast, float sourceFirst,
                    float sourceLast, int sourceSize, MSectorSpan& span) noexcept
{
    const float step = targetLast == targetFirst
                           ? 0.0f
                           : (sourceLast - sourceFirst) / static_cast<float>(static_cast<long long>(targetLast) - targetFirst);
    const float reciprocal = step == 0.0f ? 0.0f : 1.0f / step;

    long long first = std::max(targetFirst, clipFirst);
    float start = clipFirst > targetFirst
                      ? sourceFirst + static_cast<float>(static_cast<long long>(clipFirst) - targetFirst) * step
                      : sourceFirst;
    if (start < 0.0f)
    {
        first -= TruncSaturated(start * reciprocal);
        start = 0.0f;
    }

    long long last = std::min(targetLast, clipLast);
    const float end = targetLast > clipLast
                          ? sourceLast - static_cast<float>(static_cast<long long>(targetLast) - clipLast) * step
                          : sourceLast;
    const float size = static_cast<float>(sourceSize);
    if (end >= size)
    {
        if (start >= size)
            return false;
        // The cut never lengthens the visible span.
        last = std::min(last, first + TruncSaturated((static_cast<float>(sourceSize - 1) - start) * reciprocal));
    }
    if (first > last)
        return false;
    span.First = static_cast<int>(first);
    span.Last = static_cast<int>(last);
    span.Start = start;
    span.Step = step;
    span.Limit = sourceSize - 1;
    return true;
}
}

template <class Op, class TSource>
void MBitmap::StretchBltArc(MRectT<int> rect, TSource& source, float sourceLeft, float sourceTop,
                            float sourceRight, float sourceBottom, double angle1, double angle2, Op op) noexcept
{
    if (!AreRgba(*this, source) || rect.IsEmpty())
        return;
    // Negated tests: source positions or angles that are not numbers draw nothing.
    if (!(sourceLeft <= sourceRight) || !(sourceTop <= sourceBottom) || !std::isfinite(sourceLeft) ||
        !std::isfinite(sourceRight) || !std::isfinite(sourceTop) || !std::isfinite(sourceBottom) ||
        std::isnan(angle1) || std::isnan(angle2))
        return;
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;

    MSectorSpan columns, rows;
    if (!ClipSectorSpan(rect.Left, rect.Right, ClipRect.Left, ClipRect.Right, sourceLeft, sourceRight,
                        source.Size.X, columns) ||
        !ClipSectorSpan(rect.Top, rect.Bottom, ClipRect.Top, ClipRect.Bottom, sourceTop, sourceBottom,
                        source.Size.Y, rows))
        return;

    // The wedge's centre is that of the whole rectangle, whatever the clipping removed.
    const double centreX = (static_cast<double>(rect.Left) + rect.Right) * 0.5;
    const double centreY = (static_cast<double>(rect.Top) + rect.Bottom) * 0.5;
    const double low = std::min(angle1, angle2);
    const double high = std::max(angle1, angle2);

    for (int y = rows.First; y <= rows.Last; ++y)
    {
        const double dy = y - centreY;
        const MColor* sourceRow = source.Row(rows.SourceIndex(y));
        MColor* targetRow = Row(y);
        for (int x = columns.First; x <= columns.Last; ++x)
        {
            const double dx = x - centreX;
            double theta = ThreeHalvesPi;
            if (!(std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10))
                theta = std::atan2(dy, dx) + ThreeHalvesPi;
            if (theta > TwoPi)
                theta -= TwoPi;
            if (theta < low || theta > high)
                continue;
            op.BlitPixel(targetRow[x], sourceRow[columns.SourceIndex(x)]);
        }
    }
}

MRASTER_FOR_EACH_OP_CLASS(MRASTER_STRETCH_BLT_ARC_INSTANCE)
