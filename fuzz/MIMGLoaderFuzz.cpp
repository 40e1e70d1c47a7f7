// Fuzzes the MIMG reader on a memory stream (all three types, the JPEG part, the compressed
// pixels and alpha plane, the frame-difference pass) and the knob-strip decoders on what it
// produces: damaged data must end in MException or in a well-formed RGBA bitmap, never in a
// crash, an over-read or an allocation the header alone asked for.
#include "FuzzSupport.h"

#include "graphics/MBitmap.h"
#include "graphics/MBitmapRepository.h"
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
        bitmap.LoadMIMG(input);
    }
    catch (MException&)
    {
        return 0;
    }
    FuzzRequire(!bitmap.Palettized, "RGBA form");
    FuzzRequire(bitmap.ClipRect == MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1), "clip rect");
    if (bitmap.IsEmpty())
        return 0;
    // The frame height comes from the reserved header words, which the reader ignores.
    const int frameHeight = size >= 32 ? static_cast<int8_t>(data[28]) : 1;
    MBitmapRepository::DecompressKnobImage1(bitmap, frameHeight);
    MMemoryStream alphas;
    alphas.Attach(data, static_cast<long long>(size));
    try
    {
        MBitmapRepository::DecompressKnobImage2(bitmap, frameHeight, alphas);
    }
    catch (MException&)
    {
    }
    return 0;
}
