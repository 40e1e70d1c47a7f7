/*
 * Rebuilds knob strips in place from differences modulo 256. Kind 1 chains each later frame to the
 * one above it and covers all four bytes of a pixel; kind 2 overwrites just the alpha with bytes
 * from a second stream, then adds frame 0 to each later frame. Both turn the bitmap into four-byte
 * pixels first, since the arithmetic works on those.
 */
#include "graphics/MBitmapRepository.h"

#include "graphics/MBitmap.h"
#include "graphics/MImageLimits_p.h"
#include "kernel/MStream.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr int AlphaBlock = 4096;
}

void MBitmapRepository::DecompressKnobImage1(MBitmap& bitmap, int frameHeight)
{
    bitmap.MakeNonpalletized();
    if (bitmap.IsEmpty() || frameHeight < 1)
        return;
    const long long width = bitmap.Size.X;
    const long long count = width * bitmap.Size.Y;
    const long long period = frameHeight * width;
    if (period >= count)
        return;
    // Byte k + period adds byte k, already decoded because k runs upwards; adding 128 is the
    // same as flipping the top bit.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(bitmap.GetPixels());
    const long long byteCount = count * 4, byteOffset = period * 4;
    // With 130 stored and 10 one frame above, (130 + 10) ^ 0x80 gives 12.
    for (long long k = 0; k + byteOffset < byteCount; ++k)
        bytes[k + byteOffset] = static_cast<unsigned char>((bytes[k + byteOffset] + bytes[k]) ^ 0x80);
}

void MBitmapRepository::DecompressKnobImage2(MBitmap& bitmap, int frameHeight, MStream& alphas)
{
    bitmap.MakeNonpalletized();
    if (bitmap.IsEmpty())
        return;
    MColor* pixels = bitmap.GetPixels();
    const long long width = bitmap.Size.X;
    const long long count = width * bitmap.Size.Y;
    unsigned char block[AlphaBlock];
    for (long long done = 0; done < count;)
    {
        const long long length = std::min<long long>(AlphaBlock, count - done);
        if (MImageLimits::ReadFully(alphas, block, length) != length)
            MStream::ThrowOperatorError();
        for (long long k = 0; k < length; ++k)
            pixels[done + k].A = block[k];
        done += length;
    }
    // A period of zero would keep the loop below from advancing; a single frame needs no decoding,
    // its alphas being complete as read.
    const long long period = static_cast<long long>(frameHeight) * width;
    if (frameHeight >= bitmap.Size.Y || period <= 0)
        return;
    // Frame 0 is not written here, so it can serve as the base for every later frame.
    for (long long start = period; start < count; start += period)
    {
        // A last frame cut off by the bottom is decoded in the rows it has.
        const long long length = std::min(period, count - start);
        for (long long i = 0; i < length; ++i)
            pixels[start + i].A = static_cast<unsigned char>(pixels[start + i].A + pixels[i].A + 128);
    }
}
