/*
 * Stores pictures as 32-bit colours or as palette indices, and fills, recolours, turns, crops and
 * copies them; the clipping here also serves alpha masks. A palettized block holds the palette,
 * then a pointer to the indices, then the indices from PaletteHeaderSize on. Operations that
 * change form or shape build a new block first and install it through ReplaceBuffer, which keeps
 * size, clip rectangle, texture and Generation in step. Colour operations run through
 * ForEachColor, so one function serves pixels and palette entries alike.
 */
#include "graphics/MBitmap.h"

#include "graphics/MOpenGLTexture.h"
#include "kernel/MBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace
{
// Takes 64 bits so that callers can pass an unreduced sum or product; narrowing before the limit
// could wrap.
inline int Clamp255(long long value) noexcept
{
    return value < 0 ? 0 : (value > 255 ? 255 : static_cast<int>(value));
}

/** A 64-bit intermediate brought back into the int range (only reached by absurd rectangles). */
inline int ToInt(long long value) noexcept
{
    return value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : static_cast<int>(value));
}

// The shift divides by 256 while the weights add up to 255, so 255 mixed with 255 at weight 128
// gives 65025 >> 8 = 254. The two shortcuts keep the end weights exact: weight 0 must leave a
// pixel untouched.
inline unsigned char MixChannel(unsigned d, unsigned r, unsigned weight) noexcept
{
    if (weight == 0)
        return static_cast<unsigned char>(d);
    if (weight == 255)
        return static_cast<unsigned char>(r);
    return static_cast<unsigned char>((d * (255 - weight) + r * weight) >> 8);
}

/**
 * A new pixel buffer, its pages made present at once since every caller fills it right away.
 * Large ones (photographs, full-screen canvases) first ask the kernel for huge pages where it
 * hands them out on request: they then cost one fault per 2 MB instead of one per 4 KB, which on
 * virtual machines is most of the time of filling a new buffer. Both requests are only advice;
 * without them the buffer works the same.
 */
std::unique_ptr<unsigned char[]> AllocateBytes(std::size_t count)
{
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[count]);
#ifdef __linux__
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    // A block of two huge pages contains at least one aligned whole page, wherever it starts.
    if (count >= 2 * HugePage)
    {
        const auto start = reinterpret_cast<std::uintptr_t>(bytes.get());
        // The start is rounded up and the end down, so the advice covers only whole pages inside
        // the block. A block at 0x300000 of 0x400000 bytes gives 0x400000 to 0x600000, one page.
        const std::uintptr_t first = (start + HugePage - 1) & ~(HugePage - 1);
        const std::uintptr_t end = (start + count) & ~(HugePage - 1);
        if (end > first)
            madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
    MPrepareForWriting(bytes.get(), count);
    return bytes;
}

inline std::size_t PixelCount(MVector2DT<int> size) noexcept
{
    return static_cast<std::size_t>(size.X) * static_cast<std::size_t>(size.Y);
}

/**
 * Applies `step`, which sets R, G and B from R, G and B alone, to count pixels, remembering the
 * results by colour in a small table: a large picture repeats few colours (a dial strip repeats
 * one frame's colours in every frame), so most pixels take a result computed before. The result
 * is exactly that of calling `step` on every pixel; alpha stays as it is.
 */
template <class TStep>
void ApplyByColour(MColor* pixels, std::size_t count, TStep step) noexcept
{
    // 4096 entries of 8 bytes put 32 KB on the stack.
    constexpr int TableBits = 12;
    // Whole pixels are read and written as words; `alpha` selects the alpha byte's bits of one.
    const std::uint32_t alpha = [] {
        // Copying a colour whose only non-zero channel is alpha finds the alpha bits without
        // assuming a byte order.
        const MColor opaque(0, 0, 0, 255);
        std::uint32_t word;
        std::memcpy(&word, &opaque, sizeof(word));
        return word;
    }();
    // Key: the pixel's word with its alpha bits set, so that an empty entry matches no colour.
    struct Entry
    {
        std::uint32_t Key = 0;
        std::uint32_t Value = 0;
    };
    Entry table[1 << TableBits] = {};
    // Neighbours often share their colour: the last result is checked before the table.
    std::uint32_t lastColour = 0, lastValue = 0;
    // Needed because lastColour starts at 0, which is also black: a black first pixel would
    // otherwise take a result that was not computed.
    bool last = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t word;
        std::memcpy(&word, pixels + i, sizeof(word));
        const std::uint32_t colour = word & ~alpha;
        if (!last || colour != lastColour)
        {
            // The multiplication wraps at 32 bits and its top 12 bits pick the entry. Two colours
            // sharing an entry overwrite each other, which costs a new computation but not a wrong
            // result, since the full key is compared.
            Entry& entry = table[(colour * 2654435761u) >> (32 - TableBits)];
            if (entry.Key != (colour | alpha))
            {
                MColor result = pixels[i];
                step(result);
                std::uint32_t value;
                std::memcpy(&value, &result, sizeof(value));
                entry.Key = colour | alpha;
                // Alpha bits are removed so that pixels of one colour with different alphas can
                // share the entry.
                entry.Value = value & ~alpha;
            }
            lastColour = colour;
            lastValue = entry.Value;
            last = true;
        }
        // The alpha comes from the current pixel, not from the pixel the result was computed for.
        word = lastValue | (word & alpha);
        std::memcpy(static_cast<void*>(pixels + i), &word, sizeof(word));
    }
}

/** Sets count pixels to the colour as whole 32-bit words, which the compiler turns into wide stores. */
void FillPixels(MColor* pixels, std::size_t count, MColor color) noexcept
{
    std::uint32_t word;
    std::memcpy(&word, &color, sizeof(word));
    std::fill_n(reinterpret_cast<std::uint32_t*>(pixels), count, word);
}

/** The marker that FixZeroAlpha gives transparent pixels: bytes FF 00 00 00. */
constexpr MColor MarkerColor{255, 0, 0, 0};
}

//==============================================================================
// MBaseBitmap

MBaseBitmap::~MBaseBitmap()
{
    ReleaseTexture();
}

void MBaseBitmap::ReleaseTexture() noexcept
{
    Texture.reset();
}

// Narrows rect in place to its overlap with ClipRect and returns true when nothing is left to
// draw.
bool MBaseBitmap::ClipRectangle(MRectT<int>& rect) const noexcept
{
    rect.Left = std::max(rect.Left, ClipRect.Left);
    rect.Top = std::max(rect.Top, ClipRect.Top);
    rect.Right = std::min(rect.Right, ClipRect.Right);
    rect.Bottom = std::min(rect.Bottom, ClipRect.Bottom);
    return rect.IsEmpty();
}

// Clips a copy against the target's ClipRect and the source's size, shifting rect and position by
// the same amounts. True means nothing is left. Target columns -5 to 4 from source column 0 become
// 0 to 4 from column 5; with a source 8 wide the right edge drops to 0 + 8 - 1 - 5 = 2, so source
// columns 5 to 7 are used.
bool MBaseBitmap::ClipBlockTransfer(MRectT<int>& rect, const MBaseBitmap& source,
                                    MVector2DT<int>& position) const noexcept
{
    if (rect.IsEmpty())
        return true;
    // 64-bit intermediates: a rectangle far outside the bitmap must not overflow.
    long long left = rect.Left, top = rect.Top, right = rect.Right, bottom = rect.Bottom;
    long long x = position.X, y = position.Y;
    if (left < ClipRect.Left)
    {
        x += ClipRect.Left - left;
        left = ClipRect.Left;
    }
    if (top < ClipRect.Top)
    {
        y += ClipRect.Top - top;
        top = ClipRect.Top;
    }
    // A start before the source's first column has no pixels to give, so the target's left edge
    // moves right instead: x = -3 adds 3 to left.
    if (x < 0)
    {
        left -= x;
        x = 0;
    }
    if (y < 0)
    {
        top -= y;
        y = 0;
    }
    right = std::min<long long>(right, ClipRect.Right);
    bottom = std::min<long long>(bottom, ClipRect.Bottom);
    // Runs after the left edge and x are final, because the last source column read depends on
    // both.
    if (right - left + x >= source.Size.X)
        right = left + source.Size.X - 1 - x;
    if (bottom - top + y >= source.Size.Y)
        bottom = top + source.Size.Y - 1 - y;
    const bool empty = right < left || bottom < top;
    rect = MRectT<int>(ToInt(left), ToInt(top), ToInt(right), ToInt(bottom));
    position = MVector2DT<int>(ToInt(x), ToInt(y));
    return empty;
}

//==============================================================================
// MBitmap: construction and form

MBitmap::MBitmap(MVector2DT<int> size)
{
    Create(size);
}

MBitmap::MBitmap(const MBitmap& other) : MBaseBitmap()
{
    Duplicate(other);
}

MBitmap& MBitmap::operator=(const MBitmap& other)
{
    // Clearing first would destroy the source of a self-assignment.
    if (&other == this)
        return *this;
    Clear();
    Duplicate(other);
    return *this;
}

MBitmap::~MBitmap()
{
    Clear();
}

void MBitmap::Init() noexcept
{
    Generation.Advance();
    Items.reset();
    Palettized = false;
    Texture.reset();
    Size = MVector2DT<int>(0, 0);
    ClipRect = MRectT<int>(0, 0, -1, -1);
}

void MBitmap::Clear() noexcept
{
    Generation.Advance();
    ReleaseTexture();
    Items.reset();
    Palettized = false;
    Size = MVector2DT<int>(0, 0);
    ClipRect = MRectT<int>(0, 0, -1, -1);
}

// Takes ownership of buffer and frees the old block, so pointers into the old pixels, palette or
// indices end here. The texture is released as it belonged to the old pixels.
void MBitmap::ReplaceBuffer(std::unique_ptr<unsigned char[]> buffer, MVector2DT<int> size, bool palettized) noexcept
{
    Generation.Advance();
    ReleaseTexture();
    Items = std::move(buffer);
    Palettized = palettized;
    Size = size;
    // Must follow the assignment of Size, from which the clip rectangle is derived.
    ClearClipRect();
    Flags |= Changed;
}

void MBitmap::Duplicate(const MBitmap& other)
{
    Generation.Advance();
    ReleaseTexture();
    Items.reset();
    const unsigned char displayBits = PixelatedWhenEnlarged | ScaleWithDPI | KeepScaledCopy;
    // Only the display bits are taken from the other bitmap; this bitmap's remaining flags
    // survive.
    Flags = static_cast<unsigned char>((Flags & ~displayBits) | (other.Flags & displayBits));
    PixelScale = other.PixelScale;
    Size = other.Size;
    Palettized = other.Palettized;
    if (other.Items)
    {
        const std::size_t count = PixelCount(other.Size);
        if (other.Palettized)
        {
            Items = AllocateBytes(count + PaletteHeaderSize);
            std::memcpy(Items.get(), other.Items.get(), sizeof(MPalette));
            unsigned char* indices = Items.get() + PaletteHeaderSize;
            // The stored pointer must lead into this bitmap's own block. Copying the other's whole
            // header would leave it pointing at indices the other bitmap owns and may free.
            std::memcpy(Items.get() + sizeof(MPalette), &indices, sizeof(indices));
            std::memcpy(indices, other.GetIndices(), count);
        }
        else
        {
            Items = AllocateBytes(count * 4);
            std::memcpy(Items.get(), other.Items.get(), count * 4);
        }
    }
    ClearClipRect();
    Flags |= Changed;
}

void MBitmap::Create(const MVector2DT<int>& size)
{
    // The same size in the same form keeps the block with its old pixels and clip rectangle; only
    // a newly allocated block is filled. Callers needing a uniform start must call Fill.
    if (size == Size && !Palettized)
    {
        Generation.Advance();
        Flags |= Changed;
        return;
    }
    Clear();
    if (size.X < 1 || size.Y < 1)
        return;
    auto buffer = AllocateBytes(PixelCount(size) * 4);
    // All bytes 0xFF make each pixel opaque white.
    std::memset(buffer.get(), 0xFF, PixelCount(size) * 4);
    ReplaceBuffer(std::move(buffer), size, false);
}

void MBitmap::CreateSystem(const MVector2DT<int>& size)
{
    Create(size);
}

// A new block's palette and indices are left uninitialised, so the caller has to write both before
// the bitmap is read.
void MBitmap::CreatePalletized(const MVector2DT<int>& size)
{
    if (size == Size && Palettized)
    {
        Generation.Advance();
        Flags |= Changed;
        return;
    }
    Clear();
    if (size.X < 1 || size.Y < 1)
        return;
    auto buffer = AllocateBytes(PixelCount(size) + PaletteHeaderSize);
    unsigned char* indices = buffer.get() + PaletteHeaderSize;
    // The address of the indices is stored right behind the palette, where GetIndices looks it up.
    std::memcpy(buffer.get() + sizeof(MPalette), &indices, sizeof(indices));
    ReplaceBuffer(std::move(buffer), size, true);
}

void MBitmap::CreatePalletized(const MVector2DT<int>& size, const MPalette& palette)
{
    CreatePalletized(size);
    // Also runs when the block was kept because the size matched: the palette is replaced and the
    // old indices stay.
    if (Items && Palettized)
        std::memcpy(Items.get(), &palette, sizeof(MPalette));
}

void MBitmap::MakeNonpalletized()
{
    if (!Palettized || Size.X <= 0 || Size.Y <= 0 || !Items)
        return;
    const std::size_t count = PixelCount(Size);
    auto buffer = AllocateBytes(count * 4);
    auto* pixels = reinterpret_cast<MColor*>(buffer.get());
    // Palette and indices lie inside the old block, so they are usable only until ReplaceBuffer
    // frees it.
    const MPalette& palette = *GetPalette();
    const unsigned char* indices = GetIndices();
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = palette.Entries[indices[i]];
    ReplaceBuffer(std::move(buffer), Size, false);
}

// Returns null for an empty or 32-bit bitmap. The address is read with memcpy, so the slot needs
// no particular alignment.
unsigned char* MBitmap::GetIndices() const noexcept
{
    unsigned char* indices = nullptr;
    if (Items && Palettized)
        std::memcpy(&indices, Items.get() + sizeof(MPalette), sizeof(indices));
    return indices;
}

//==============================================================================
// Clip rectangle

void MBitmap::SetClipRect(const MRectT<int>& rect) noexcept
{
    // A rectangle entirely outside the bitmap gives an empty clip, after which clipped drawing
    // changes nothing.
    ClipRect = MRectT<int>(std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, Size.X - 1),
                           std::min(rect.Bottom, Size.Y - 1));
}

void MBitmap::ClearClipRect() noexcept
{
    ClipRect = MRectT<int>(0, 0, Size.X - 1, Size.Y - 1);
}

//==============================================================================
// Whole-bitmap pixel operations

template <class TFunction>
void MBitmap::ForEachColor(TFunction function) noexcept
{
    if (!Items)
        return;
    if (Palettized)
    {
        // Changing an entry recolours the pixels that use it, so the function runs once per entry
        // however large the picture is.
        for (MColor& entry : GetPalette()->Entries)
            function(entry);
        return;
    }
    MColor* pixels = GetPixels();
    const std::size_t count = PixelCount(Size);
    for (std::size_t i = 0; i < count; ++i)
        function(pixels[i]);
}

void MBitmap::Fill(MColor color) noexcept
{
    // A palettized bitmap instead gets the colour in its palette entries and keeps its indices.
    if (Items && !Palettized)
        FillPixels(GetPixels(), PixelCount(Size), color);
    else
        ForEachColor([color](MColor& pixel) noexcept { pixel = color; });
    Flags |= Changed;
}

void MBitmap::Invert() noexcept
{
    ForEachColor([](MColor& pixel) noexcept {
        pixel.R = static_cast<unsigned char>(255 - pixel.R);
        pixel.G = static_cast<unsigned char>(255 - pixel.G);
        pixel.B = static_cast<unsigned char>(255 - pixel.B);
    });
    Flags |= Changed;
}

void MBitmap::SetAlpha(unsigned char alpha) noexcept
{
    ForEachColor([alpha](MColor& pixel) noexcept { pixel.A = alpha; });
    Flags |= Changed;
}

void MBitmap::InvertBrightness() noexcept
{
    ForEachColor([](MColor& pixel) noexcept {
        // The strongest channel m becomes 255 - m and the others shrink or grow in proportion,
        // which keeps the hue. (200, 100, 50) turns into (55, 27, 13).
        const unsigned m = pixel.GetMaxChannel();
        // Black has no proportions to keep and would divide by zero; it becomes white, the
        // counterpart of white becoming black.
        if (m == 0)
        {
            pixel.R = pixel.G = pixel.B = 255;
            return;
        }
        pixel.R = static_cast<unsigned char>(pixel.R * (255 - m) / m);
        pixel.G = static_cast<unsigned char>(pixel.G * (255 - m) / m);
        pixel.B = static_cast<unsigned char>(pixel.B * (255 - m) / m);
    });
    Flags |= Changed;
}

void MBitmap::ChangeSaturation(int offset, float factor) noexcept
{
    ForEachColor([offset, factor](MColor& pixel) noexcept {
        unsigned char h, s, v;
        pixel.GetHSV(h, s, v);
        // The factor applies before the offset: saturation 200 with factor 0.5 and offset 10 gives
        // 110.
        float product = static_cast<float>(s) * factor;
        // Limited before the conversion so that no factor makes it undefined.
        product = std::isnan(product) ? 0.0f : std::clamp(product, -1.0e6f, 1.0e6f);
        const long long saturation = static_cast<long long>(offset) + static_cast<long long>(product);
        pixel.SetHSV(h, static_cast<unsigned char>(Clamp255(saturation)), v);
    });
    Flags |= Changed;
}

void MBitmap::AdjustContrastBrightness(double contrast, double brightness) noexcept
{
    // Both settings become integers in units of 1 / 255, so contrast 1.0 is 255. Settings that
    // round to 255 and 0 leave the pixels alone.
    const long long c = std::llrint(contrast * 255.0);
    const long long e = std::llrint(brightness * 255.0);
    if (!(c == 255 && e == 0))
    {
        ForEachColor([c, e](MColor& pixel) noexcept {
            const auto adjust = [c, e](unsigned char value) noexcept {
                // Contrast stretches around the middle value 127. At contrast 2.0 a channel of 100
                // becomes -27 * 510 / 255 + 127 = 73, and 200 becomes 273, limited to 255.
                return static_cast<unsigned char>(Clamp255((static_cast<long long>(value) - 127) * c / 255 + e + 127));
            };
            pixel.R = adjust(pixel.R);
            pixel.G = adjust(pixel.G);
            pixel.B = adjust(pixel.B);
        });
    }
    Flags |= Changed;
}

void MBitmap::AdjustHSV(double hue, double saturation, double value) noexcept
{
    const long long h = std::llrint(hue * 255.0);
    const long long s = std::llrint(saturation * 255.0);
    const long long v = std::llrint(value * 255.0);
    if (h != 0 || s != 0 || v != 0)
    {
        ForEachColor([h, s, v](MColor& pixel) noexcept {
            unsigned char pixelHue, pixelSaturation, pixelValue;
            pixel.GetHSV(pixelHue, pixelSaturation, pixelValue);
            // The hue is a circle of 256 steps. The remainder of a negative number is negative in
            // C++, so 256 is added and the remainder taken again: 10 - 20 gives 246.
            const auto newHue = static_cast<unsigned char>(((pixelHue + h) % 256 + 256) % 256);
            // Saturation is a relative change, with 0.0 meaning none: at 1.0 a saturation of 100
            // becomes 100 * 511 / 256 = 199. The value channel is shifted by addition instead.
            const auto newSaturation = static_cast<unsigned char>(Clamp255(pixelSaturation * (s + 256) / 256));
            const auto newValue = static_cast<unsigned char>(Clamp255(pixelValue + v));
            pixel.SetHSV(newHue, newSaturation, newValue);
        });
    }
    Flags |= Changed;
}

void MBitmap::Colorize(const MColorizationSettings& settings) noexcept
{
    // Settings that are neutral in each of these respects return early, leaving both the pixels
    // and the Changed flag as they were.
    const bool acts = settings.Color.A != 0 || std::fabs(settings.Brightness) >= 1e-10 ||
                      std::fabs(settings.Contrast - 1.0) >= 1e-10 || std::fabs(settings.Saturation) >= 1e-10 ||
                      std::fabs(settings.Hue) >= 1e-10;
    if (!settings.Enabled || !acts)
        return;
    const MColor tint = settings.Color;
    unsigned char tintHue, tintSaturation, tintValue;
    tint.GetHSV(tintHue, tintSaturation, tintValue);
    // May depend only on the pixel's R, G and B, because ApplyByColour reuses one result for
    // pixels that differ in alpha. Without WithBrightness the pixel keeps its own brightness,
    // takes the tint's hue, and is mixed with that target by the tint's alpha.
    const auto step = [&](MColor& pixel) noexcept {
        if (settings.WithBrightness)
        {
            pixel.Colorize(tint, settings.WithSaturation, settings.WithBrightness, settings.BrightnessAlgorithm);
            return;
        }
        MColor target = tint;
        if (settings.WithSaturation)
        {
            // The pixel's strongest channel serves as its brightness, which saves a full
            // conversion when its own saturation is not needed.
            target.SetHSV(tintHue, tintSaturation, pixel.GetMaxChannel());
        }
        else
        {
            unsigned char h, s, v;
            pixel.GetHSV(h, s, v);
            target.SetHSV(tintHue, s, v);
        }
        pixel.R = MixChannel(pixel.R, target.R, tint.A);
        pixel.G = MixChannel(pixel.G, target.G, tint.A);
        pixel.B = MixChannel(pixel.B, target.B, tint.A);
    };
    // Tiny pictures and palettes cost less than the table of remembered colours.
    if (Items && !Palettized && PixelCount(Size) >= 1024)
        ApplyByColour(GetPixels(), PixelCount(Size), step);
    else
        ForEachColor(step);
    // Contrast and brightness act on the tinted colours, and the hue and saturation shift comes
    // last. Its value shift is 0.0 because brightness has already been applied.
    AdjustContrastBrightness(settings.Contrast, settings.Brightness);
    AdjustHSV(settings.Hue, settings.Saturation, 0.0);
    Flags |= Changed;
}

void MBitmap::SwapToGetRGBA() noexcept
{
    // A palettized bitmap swaps its palette entries and leaves the indices alone. A second call
    // restores the previous order.
    if (!Items || Palettized)
    {
        ForEachColor([](MColor& pixel) noexcept { std::swap(pixel.R, pixel.B); });
        return;
    }
    // On whole words, which the compiler turns into wide shuffles.
    MColor* pixels = GetPixels();
    for (std::size_t i = 0, count = PixelCount(Size); i < count; ++i)
    {
        std::uint32_t word;
        std::memcpy(&word, pixels + i, sizeof(word));
        // The first mask keeps two bytes in place and the other two change places: 0x11223344
        // becomes 0x11443322.
        word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
        std::memcpy(static_cast<void*>(pixels + i), &word, sizeof(word));
    }
}

// Gives fully transparent pixels the colour of visible ones nearby while their alpha stays 0. They
// are first marked, then those touching a visible pixel take its colour, and from there the
// colours spread over the remaining marked pixels.
void MBitmap::FixZeroAlpha()
{
    if (!Items || Palettized)
        return;
    const int width = Size.X, height = Size.Y;
    MColor* pixels = GetPixels();
    for (std::size_t i = 0; i < PixelCount(Size); ++i)
        if (pixels[i].A == 0)
            pixels[i] = MarkerColor;

    std::vector<int> queue;
    // A pixel enters the queue at most once, so the reserved space is enough and the vector does
    // not reallocate.
    queue.reserve(PixelCount(Size));
    static constexpr int NeighbourX[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    static constexpr int NeighbourY[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    for (int x = 0; x < width; ++x)
    {
        for (int y = 0; y < height; ++y)
        {
            MColor& pixel = pixels[y * width + x];
            if (pixel.A != 0)
                continue;
            const MColor* chosen = nullptr;
            for (int n = 0; n < 8; ++n)
            {
                const int nx = x + NeighbourX[n], ny = y + NeighbourY[n];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const MColor& neighbour = pixels[ny * width + nx];
                // The neighbour with the highest alpha wins; on a tie the first in table order
                // stays. Transparent neighbours are skipped, so this pass takes colours from
                // visible pixels only.
                if (neighbour.A != 0 && (chosen == nullptr || neighbour.A > chosen->A))
                    chosen = &neighbour;
            }
            if (chosen == nullptr)
                continue;
            pixel.R = chosen->R;
            pixel.G = chosen->G;
            pixel.B = chosen->B;
            // A visible pure red must not read as the marker.
            if (pixel.R == 255 && pixel.G == 0 && pixel.B == 0)
                pixel.R = 254;
            queue.push_back(y * width + x);
        }
    }

    static constexpr int DiagonalX[4] = {-1, -1, 1, 1};
    static constexpr int DiagonalY[4] = {-1, 1, -1, 1};
    // The queue grows while it is walked, so colours spread outwards ring by ring. The spread is
    // diagonal only, and marked pixels it cannot reach keep the marker; a picture without a
    // visible pixel starts with an empty queue and stays marked throughout.
    for (std::size_t head = 0; head < queue.size(); ++head)
    {
        const int index = queue[head];
        const int x = index % width, y = index / width;
        const MColor value = pixels[index];
        for (int n = 0; n < 4; ++n)
        {
            const int nx = x + DiagonalX[n], ny = y + DiagonalY[n];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            MColor& neighbour = pixels[ny * width + nx];
            if (neighbour == MarkerColor)
            {
                // Copies the whole colour, whose alpha is already 0. As it differs from the
                // marker, the pixel is not visited again.
                neighbour = value;
                queue.push_back(ny * width + nx);
            }
        }
    }
}

// Target pixel (x, y) comes from old column y of old row oldHeight - 1 - x, so the old bottom left
// pixel becomes the top left one. The same mapping moves indices or colours, depending on the
// form.
void MBitmap::RotateRight()
{
    if (!Items)
        return;
    const int oldWidth = Size.X, oldHeight = Size.Y;
    const MVector2DT<int> newSize(oldHeight, oldWidth);
    const std::size_t count = PixelCount(Size);
    if (Palettized)
    {
        auto buffer = AllocateBytes(count + PaletteHeaderSize);
        std::memcpy(buffer.get(), Items.get(), sizeof(MPalette));
        unsigned char* indices = buffer.get() + PaletteHeaderSize;
        // The palette can be copied as it is, but the stored pointer has to lead into the new
        // block.
        std::memcpy(buffer.get() + sizeof(MPalette), &indices, sizeof(indices));
        const unsigned char* oldIndices = GetIndices();
        for (int y = 0; y < newSize.Y; ++y)
            for (int x = 0; x < newSize.X; ++x)
                indices[y * newSize.X + x] = oldIndices[(oldHeight - 1 - x) * oldWidth + y];
        ReplaceBuffer(std::move(buffer), newSize, true);
        return;
    }
    auto buffer = AllocateBytes(count * 4);
    auto* pixels = reinterpret_cast<MColor*>(buffer.get());
    const MColor* oldPixels = GetPixels();
    for (int y = 0; y < newSize.Y; ++y)
        for (int x = 0; x < newSize.X; ++x)
            pixels[y * newSize.X + x] = oldPixels[(oldHeight - 1 - x) * oldWidth + y];
    ReplaceBuffer(std::move(buffer), newSize, false);
}

void MBitmap::Crop(MRectT<int> rect)
{
    // Palettized bitmaps are left unchanged.
    if (Palettized)
        return;
    // The full rectangle returns before anything is copied or marked as changed.
    if (rect == MRectT<int>(0, 0, Size.X - 1, Size.Y - 1))
        return;
    rect.Left = std::max(rect.Left, 0);
    rect.Top = std::max(rect.Top, 0);
    rect.Right = std::min(rect.Right, Size.X - 1);
    rect.Bottom = std::min(rect.Bottom, Size.Y - 1);
    // A rectangle that misses the picture leaves an empty bitmap, not the old one.
    if (rect.IsEmpty() || !Items)
    {
        Clear();
        Flags |= Changed;
        return;
    }
    MBitmap cropped(MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1));
    // The transfer clips against the target's clip rectangle only, so a clip set on this bitmap
    // does not cut the cropped picture.
    cropped.BitBltFast(MRectT<int>(0, 0, cropped.Size.X - 1, cropped.Size.Y - 1), *this,
                       MVector2DT<int>(rect.Left, rect.Top));
    // Hands the new block over without copying it. The temporary still carries its old size, so it
    // is cleared right after to match its missing block.
    ReplaceBuffer(std::move(cropped.Items), cropped.Size, false);
    cropped.Clear();
}

//==============================================================================
// Fast rectangle operations

void MBitmap::BitBltFast(MRectT<int> rect, MBitmap& source, MVector2DT<int> position) noexcept
{
    if (!Items || !source.Items || Palettized || source.Palettized)
        return;
    // Clipping comes before the direction is chosen, because the overlap test compares the first
    // rows actually copied.
    if (ClipBlockTransfer(rect, source, position))
        return;
    const int rows = rect.Bottom - rect.Top + 1;
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Right - rect.Left + 1) * sizeof(MColor);
    // Within one bitmap the blocks may overlap: rows go bottom-up when the target lies
    // below the source, and memmove handles the overlap inside a row.
    const bool bottomUp = &source == this && rect.Top > position.Y;
    for (int i = 0; i < rows; ++i)
    {
        const int row = bottomUp ? rows - 1 - i : i;
        std::memmove(Row(rect.Top + row) + rect.Left, source.Row(position.Y + row) + position.X, rowBytes);
    }
    Flags |= Changed;
}

// Overwrites pixels inside ClipRect with the colour, alpha included, without blending.
void MBitmap::FillRectangleFast(MRectT<int> rect, MColor color) noexcept
{
    if (!Items || Palettized || ClipRectangle(rect))
        return;
    const int count = rect.Right - rect.Left + 1;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
        FillPixels(Row(y) + rect.Left, static_cast<std::size_t>(count), color);
    Flags |= Changed;
}
