// Fuzzes the "MASK" loader: the first input byte chooses the compressed (odd) or plain memory
// form, the rest is the block. A loaded mask must have a consistent size and clip rectangle.
#include "FuzzSupport.h"

#include "graphics/MAlphaMask.h"
#include "kernel/MException.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    MAlphaMask mask;
    try
    {
        mask.Load(data + 1, static_cast<int>(size - 1), static_cast<char>(data[0] & 1));
    }
    catch (MException&)
    {
        return 0;
    }
    if (mask.GetItems() == nullptr)
    {
        FuzzRequire(mask.Size == MVector2DT<int>(0, 0), "empty size");
        return 0;
    }
    FuzzRequire(mask.Size.X > 0 && mask.Size.Y > 0, "mask size");
    FuzzRequire(mask.ClipRect == MRectT<int>(0, 0, mask.Size.X - 1, mask.Size.Y - 1), "clip rect");
    unsigned sum = 0;
    for (int y = 0; y < mask.Size.Y; ++y)
        for (int x = 0; x < mask.Size.X; ++x)
            sum += mask.Item(x, y);
    FuzzRequire(sum <= 255u * mask.Size.X * mask.Size.Y, "coverage bytes");
    return 0;
}
