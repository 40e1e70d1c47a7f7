// Fuzzes the TGA reader on a memory stream. A file that loads palettised must give the same
// pixels when read again with the palette expanded.
#include "FuzzSupport.h"

#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MBitmap bitmap;
    try
    {
        bitmap.LoadTGA(input, 0);
    }
    catch (MException&)
    {
        return 0;
    }
    if (bitmap.IsEmpty())
    {
        FuzzRequire(bitmap.Size == MVector2DT<int>(0, 0), "empty size");
        return 0;
    }
    FuzzRequire(bitmap.ClipRect == MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1), "clip rect");
    if (!bitmap.Palettized)
        return 0;

    MMemoryStream again;
    again.Attach(data, static_cast<long long>(size));
    MBitmap expanded;
    expanded.LoadTGA(again, 1);
    bitmap.MakeNonpalletized();
    FuzzRequire(expanded.Size == bitmap.Size && !expanded.Palettized, "expanded form");
    FuzzRequire(std::memcmp(expanded.GetPixels(), bitmap.GetPixels(),
                            static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4) == 0,
                "expanded pixels");
    return 0;
}
