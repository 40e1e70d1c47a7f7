// Fuzzes the PNG reader on a memory stream. A picture that loads must have a consistent size
// and form, and saved again as PNG it must read back to the same pixels.
#include "FuzzSupport.h"

#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>
#include <cstring>

namespace
{
void ToRGBA(MBitmap& bitmap)
{
    if (bitmap.Palettized)
        bitmap.MakeNonpalletized();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MBitmap bitmap;
    try
    {
        bitmap.LoadPNG(input);
    }
    catch (MException&)
    {
        return 0;
    }
    FuzzRequire(!bitmap.IsEmpty() && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0, "loaded size");
    FuzzRequire(bitmap.ClipRect == MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1), "clip rect");

    MMemoryStream saved;
    bitmap.SavePNG(saved);
    saved.Seek(0, MStream::SeekFromStart);
    MBitmap reread;
    reread.LoadPNG(saved);
    FuzzRequire(reread.Palettized == bitmap.Palettized, "form after saving");
    ToRGBA(bitmap);
    ToRGBA(reread);
    FuzzRequire(reread.Size == bitmap.Size, "size after saving");
    FuzzRequire(std::memcmp(reread.GetPixels(), bitmap.GetPixels(),
                            static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4) == 0,
                "pixels after saving");
    return 0;
}
