#include "raster/MRasterTransform.h"

#include <cstddef>

//==============================================================================
// Painting a coverage mask in the operation colour: each mask byte is the coverage of the
// shape rule for the target pixel under it.
//==============================================================================

template <class Op>
void MBitmap::AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, Op op) noexcept
{
    if (IsEmpty() || Palettized || mask.GetItems() == nullptr)
        return;
    // Alpha 0 gives every pixel weight 0, which most operations ignore; Copy, Overlay and
    // Average still write at weight 0.
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;
    if (ClipBlockTransfer(rect, mask, position))
        return;

    const int width = rect.Right - rect.Left + 1;
    const std::ptrdiff_t maskStride = mask.Size.X;
    const unsigned char* coverage =
        mask.GetItems() + static_cast<std::ptrdiff_t>(position.Y) * maskStride + position.X;
    for (int y = rect.Top; y <= rect.Bottom; ++y, coverage += maskStride)
    {
        MColor* target = Row(y) + rect.Left;
        for (int i = 0; i < width; ++i)
            op.ShapePixel(target[i], coverage[i]);
    }
}

MRASTER_FOR_EACH_OP_CLASS(MRASTER_ALPHA_MASK_INSTANCE)
