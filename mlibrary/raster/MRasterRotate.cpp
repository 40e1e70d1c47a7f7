#include "raster/MRasterTransform.h"

#include "raster/MRasterSampling_p.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Rotated blits: the source area stretched onto the destination rectangle and turned by an
// angle about the centres of both. Each destination pixel is mapped back into the source;
// pixels whose position falls outside the source area keep their values. With rows growing
// downwards a positive angle turns the picture counter-clockwise on the screen.
//==============================================================================

namespace
{
/** The reciprocal of an uncut destination extent; 0 for a one-pixel extent. */
float ExtentReciprocal(int first, int last) noexcept
{
    return last == first ? 0.0f : 1.0f / static_cast<float>(static_cast<long long>(last) - first);
}
}

template <class Op, class TSource>
void MBitmap::RotatedBlt(MRectT<int> rect, TSource& source, float sourceLeft, float sourceTop, float sourceRight,
                         float sourceBottom, float angle, Op op) noexcept
{
    using namespace MRasterSampling;
    if (!AreRgba(*this, source))
        return;
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;
    MRectT<int> cut = rect;
    if (ClipRectangle(cut))
        return;

    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float centreX = (sourceRight + sourceLeft) * 0.5f;
    const float centreY = (sourceBottom + sourceTop) * 0.5f;
    const float startX = sourceLeft - centreX;
    const float startY = sourceTop - centreY;
    const float extentX = sourceRight - sourceLeft;
    const float extentY = sourceBottom - sourceTop;
    const float scaleX = ExtentReciprocal(rect.Left, rect.Right);
    const float scaleY = ExtentReciprocal(rect.Top, rect.Bottom);

    // The mapping uses the source area as given; the bounds test uses its part inside the
    // source bitmap, so an area reaching outside draws only what the bitmap holds there.
    const float boundLeft = std::max(sourceLeft, 0.0f);
    const float boundTop = std::max(sourceTop, 0.0f);
    const float boundRight = std::min(sourceRight, static_cast<float>(source.Size.X - 1));
    const float boundBottom = std::min(sourceBottom, static_cast<float>(source.Size.Y - 1));

    for (int y = cut.Top; y <= cut.Bottom; ++y)
    {
        const float v = (static_cast<float>(static_cast<long long>(y) - rect.Top) * extentY) * scaleY + startY;
        const float sv = s * v;
        const float vc = v * c;
        MColor* targetRow = Row(y);
        for (int x = cut.Left; x <= cut.Right; ++x)
        {
            const float u = (static_cast<float>(static_cast<long long>(x) - rect.Left) * extentX) * scaleX + startX;
            const float sx = (u * c + centreX) - sv;
            // Negated tests: a position that is not a number leaves the pixel alone too.
            if (!(sx >= boundLeft && sx <= boundRight))
                continue;
            const float sy = vc + (u * s + centreY);
            if (!(sy >= boundTop && sy <= boundBottom))
                continue;
            op.BlitPixel(targetRow[x], SampleBilinear(source, sx, sy));
        }
    }
}

MRASTER_FOR_EACH_OP_CLASS(MRASTER_ROTATED_BLT_INSTANCE)
