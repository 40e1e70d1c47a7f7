// Fuzzes the JPEG decoder on a memory stream: damaged data must end in MException or in a
// picture of the size the header gave, never in a crash or a read outside the buffers.
#include "FuzzSupport.h"

#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MBitmap bitmap;
    try
    {
        bitmap.LoadJPG(input);
    }
    catch (MException&)
    {
        return 0;
    }
    FuzzRequire(!bitmap.IsEmpty() && !bitmap.Palettized, "loaded form");
    FuzzRequire(bitmap.ClipRect == MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1), "clip rect");
    unsigned alphaAnd = 255;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            alphaAnd &= bitmap.Pixel(x, y).A;
    FuzzRequire(alphaAnd == 255, "opaque pixels");
    return 0;
}
