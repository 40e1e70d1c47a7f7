#include "graphics/MBitmap.h"

#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

//==============================================================================
// Bitmap resizing: the alpha-weighted half-size box filter and the sized copies built on it
// and on the scaled blit. They live with the raster routines because the general case is a
// StretchBlt with the copy operation.
//==============================================================================

namespace
{
/**
 * The four channels of a pixel in the four 16-bit lanes of a 64-bit word, so that the channels of
 * four pixels add up in one addition without carrying into each other.
 */
inline std::uint64_t SpreadChannels(MColor pixel) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
    {
        // The pixel's bytes R, G, B, A as one word, spread in three masked shifts.
        std::uint32_t word;
        std::memcpy(&word, &pixel, sizeof(word));
        const std::uint64_t wide = word;
        return (wide & 0xFF) | (wide & 0xFF00) << 8 | (wide & 0xFF0000) << 16 | (wide & 0xFF000000) << 24;
    }
    else
        return std::uint64_t(pixel.R) | std::uint64_t(pixel.G) << 16 | std::uint64_t(pixel.B) << 32 | std::uint64_t(pixel.A) << 48;
}

/** The half-size pixel of the 2 x 2 block a b / c d, each colour weighted by its alpha. */
inline MColor HalfPixel(MColor a, MColor b, MColor c, MColor d) noexcept
{
    // Opaque and clear blocks, nearly all of a picture's, from the channel sums of one addition.
    const std::uint64_t sums = SpreadChannels(a) + SpreadChannels(b) + SpreadChannels(c) + SpreadChannels(d);
    if ((sums >> 48) == 4 * 255)
        return MColor(static_cast<unsigned char>((sums >> 2) & 0xFF), static_cast<unsigned char>((sums >> 18) & 0xFF),
                      static_cast<unsigned char>((sums >> 34) & 0xFF), 255);
    const unsigned alphaSum = static_cast<unsigned>(sums >> 48);
    if (alphaSum == 0)
        return MColor(a.R, a.G, a.B, 0);
    auto weighted = [&](unsigned va, unsigned vb, unsigned vc, unsigned vd) noexcept {
        return static_cast<unsigned char>((va * a.A + vb * b.A + vc * c.A + vd * d.A) / alphaSum);
    };
    return MColor(weighted(a.R, b.R, c.R, d.R), weighted(a.G, b.G, c.G, d.G), weighted(a.B, b.B, c.B, d.B),
                  static_cast<unsigned char>(alphaSum >> 2));
}
}

void MBitmap::CreateHalfSized(const MBitmap& source)
{
    if (&source == this)
    {
        // Reading and writing one buffer would overwrite pixels still to be read.
        const MBitmap copy(source);
        CreateHalfSized(copy);
        return;
    }
    const MVector2DT<int> half(source.Size.X / 2, source.Size.Y / 2);
    if (source.Palettized)
    {
        CreatePalletized(half);
        if (!IsEmpty())
        {
            std::memcpy(GetPalette(), source.GetPalette(), sizeof(MPalette));
            const unsigned char* from = source.GetIndices();
            unsigned char* to = GetIndices();
            for (int y = 0; y < half.Y; ++y)
            {
                const unsigned char* sourceRow = from + static_cast<std::ptrdiff_t>(2 * y) * source.Size.X;
                unsigned char* targetRow = to + static_cast<std::ptrdiff_t>(y) * half.X;
                for (int x = 0; x < half.X; ++x)
                    targetRow[x] = sourceRow[2 * x];
            }
        }
    }
    else
    {
        Create(half);
        if (!IsEmpty() && !source.IsEmpty())
        {
            for (int y = 0; y < half.Y; ++y)
            {
                const MColor* upper = source.Row(2 * y);
                const MColor* lower = source.Row(2 * y + 1);
                MColor* targetRow = Row(y);
                for (int x = 0; x < half.X; ++x)
                    targetRow[x] = HalfPixel(upper[2 * x], upper[2 * x + 1], lower[2 * x], lower[2 * x + 1]);
            }
        }
    }
    Flags |= Changed;
}

void MBitmap::CreateSized(const MBitmap& source, const MVector2DT<int>& size, int quality)
{
    if (&source == this)
    {
        const MBitmap copy(source);
        CreateSized(copy, size, quality);
        return;
    }
    if (size == source.Size)
    {
        Clear();
        Duplicate(source);
    }
    else if (size == MVector2DT<int>(source.Size.X / 2, source.Size.Y / 2))
        CreateHalfSized(source);
    else
    {
        Create(size);
        if (size.X > source.Size.X && quality < 2)
            quality = 1;
        StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, Size.X - 1, Size.Y - 1), source, 0.0f, 0.0f,
                                              static_cast<float>(source.Size.X - 1),
                                              static_cast<float>(source.Size.Y - 1),
                                              MColorOp::CopyOp{{MColorOp::BlitColour(255)}}, quality);
    }
    Flags |= Changed;
}

void MBitmap::ChangeSize(const MVector2DT<int>& size, int quality)
{
    if (size == Size)
        return;
    MBitmap resized;
    resized.CreateSized(*this, size, quality);
    // A palettised buffer moves with its index pointer, which points into that same buffer.
    ReplaceBuffer(std::move(resized.Items), resized.Size, resized.Palettized);
}
