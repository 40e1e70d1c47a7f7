#pragma once

#include "kernel/MException.h"
#include "kernel/MStream.h"

//==============================================================================
// Limits applied to sizes read from image files before anything is allocated. Pictures are
// downloaded, so a header may claim any size; these bounds keep a hostile or damaged header
// from asking for gigabytes, while leaving room for the largest knob strips and screenshots.
//==============================================================================

namespace MImageLimits
{
/** The largest accepted width or height. */
constexpr long long MaxSide = 65535;
/** The largest accepted pixel count (256 MB as RGBA). */
constexpr long long MaxPixels = 64LL * 1024 * 1024;

/** True when width x height lies within the limits (zero sizes included). */
inline bool IsAcceptableSize(long long width, long long height) noexcept
{
    return width >= 0 && height >= 0 && width <= MaxSide && height <= MaxSide && width * height <= MaxPixels;
}

/** The bytes left after the stream's position, or -1 when the stream cannot tell. */
inline long long RemainingBytes(const MStream& stream) noexcept
{
    try
    {
        const long long remaining = stream.GetSize() - stream.GetPosition();
        return remaining < 0 ? 0 : remaining;
    }
    catch (MException&)
    {
        // Filters and forward-only streams do not know their size; the readers then rely on
        // their own checks of every read.
        return -1;
    }
}

/** Reads until length bytes are in or the stream ends; returns how many were read. */
inline long long ReadFully(MStream& stream, void* buffer, long long length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    long long total = 0;
    while (total < length)
    {
        const long long got = stream.Read(bytes + total, length - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}
}
