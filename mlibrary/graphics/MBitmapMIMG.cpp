#include "graphics/MBitmap.h"

#include "graphics/MImageLimits_p.h"
#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

//==============================================================================
// The MIMG reader: a 36-byte little-endian header, then zlib-compressed B, G, R, A pixels
// (type 0), a JPEG image (type 1), or a JPEG image followed by a zlib-compressed alpha plane
// whose film-strip frames may be stored as differences to the first frame (type 2).
//==============================================================================

namespace
{
constexpr int HeaderSize = 36;
/** The format's own bound on each side. */
constexpr std::int32_t MaxSide = 0x40000;
/** The block in which alpha bytes are inflated and spread over the pixels. */
constexpr int AlphaBlock = 4096;
/**
 * zlib cannot inflate more than about 1,032 bytes from one compressed byte; a payload shorter
 * than its pixels allow is cut short, which is known before the pixels are allocated.
 */
constexpr long long MaxInflateRatio = 1032;

std::int32_t ReadInt32(const unsigned char* bytes) noexcept
{
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

/** Reads exactly length bytes or throws the stream's short-read error. */
void ReadExactly(MStream& stream, void* buffer, long long length)
{
    if (MImageLimits::ReadFully(stream, buffer, length) != length)
        MStream::ThrowOperatorError();
}

/** Throws the short-read error when the stream knows it holds too few bytes to inflate to count. */
void CheckInflatable(const MStream& stream, long long count)
{
    const long long remaining = MImageLimits::RemainingBytes(stream);
    if (remaining >= 0 && count > 0 && remaining * MaxInflateRatio + 64 < count)
        MStream::ThrowOperatorError();
}

/** Reads the image's alpha plane from the inflating stream, one byte per pixel in order. */
void ReadAlphaPlane(MBitmap& bitmap, MStream& alphas)
{
    MColor* pixels = bitmap.GetPixels();
    const long long count = static_cast<long long>(bitmap.Size.X) * bitmap.Size.Y;
    unsigned char block[AlphaBlock];
    for (long long done = 0; done < count;)
    {
        const int length = static_cast<int>(std::min<long long>(AlphaBlock, count - done));
        ReadExactly(alphas, block, length);
        for (int k = 0; k < length; ++k)
            pixels[done + k].A = block[k];
        done += length;
    }
}

/** Drains what the window still holds, so that the data after it starts where it should. */
void SkipRest(MStream& window)
{
    unsigned char scratch[AlphaBlock];
    while (window.Read(scratch, sizeof(scratch)) > 0)
    {
    }
}
}

void MBitmap::LoadMIMG(MStream& stream)
{
    unsigned char header[HeaderSize];
    ReadExactly(stream, header, HeaderSize);
    const std::int32_t width = ReadInt32(header + 4);
    const std::int32_t height = ReadInt32(header + 8);
    const std::int32_t frameHeight = ReadInt32(header + 12);
    const std::int32_t type = ReadInt32(header + 16);
    const std::int32_t jpegLength = ReadInt32(header + 20);
    const std::int32_t alphaLength = ReadInt32(header + 24);
    if (std::memcmp(header, "MIMG", 4) != 0 || width < 0 || height < 0 || width > MaxSide || height > MaxSide)
        throw MException::General("MIMG file is corrupt.");

    switch (type)
    {
    case 0:
    {
        // The format allows 262,144 x 262,144 pixels; a downloaded header must not make the
        // reader allocate more than any real image needs. (The JPEG types allocate what the
        // JPEG decoder accepts, whatever the header says.)
        if (static_cast<long long>(width) * height > MImageLimits::MaxPixels)
            throw MException::General("MIMG file is corrupt.");
        const long long byteCount = static_cast<long long>(width) * height * 4;
        CheckInflatable(stream, byteCount);
        Create(MVector2DT<int>(width, height));
        if (byteCount == 0)
            return;
        MZLibStream pixels;
        pixels.Reset(&stream, 0, 100);
        ReadExactly(pixels, Items.get(), byteCount);
        SwapToGetRGBA();
        return;
    }
    case 1:
        LoadJPG(stream);
        return;
    case 2:
    {
        if (jpegLength < 0 || alphaLength < 0)
            throw MException::General("MIMG file is corrupt.");
        {
            MSizeStream jpeg;
            jpeg.Open(&stream, jpegLength, 0, 0);
            LoadJPG(jpeg);
            // The decoder may stop before the end of its part (bytes after the end-of-image
            // marker); the alpha part starts after the whole JPEG part all the same.
            SkipRest(jpeg);
        }
        MSizeStream alphaWindow;
        alphaWindow.Open(&stream, alphaLength, 0, 0);
        CheckInflatable(alphaWindow, static_cast<long long>(Size.X) * Size.Y);
        MZLibStream alphas;
        alphas.Reset(&alphaWindow, 0, 100);
        MakeNonpalletized();
        if (IsEmpty())
            return;
        ReadAlphaPlane(*this, alphas);

        const long long period = static_cast<long long>(frameHeight) * width;
        const long long count = static_cast<long long>(Size.X) * Size.Y;
        if (frameHeight > 0 && period < static_cast<long long>(width) * height)
        {
            MColor* pixels = GetPixels();
            long long j = 0;
            for (long long i = period; i < count; ++i)
            {
                pixels[i].A = static_cast<unsigned char>(pixels[i].A + pixels[j].A + 128);
                if (++j == period)
                    j = 0;
            }
        }
        return;
    }
    default:
        throw MException::General("Unknown MIMG file type. Please update the software.");
    }
}

void MBitmap::LoadMIMG(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadMIMG(file);
}
