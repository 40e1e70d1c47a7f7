/*
 * Creates, resamples, turns, tints and adds one-byte-per-pixel coverage images. Resizing goes
 * through CreateSized, which allocates the target and hands the whole source to StretchBlt; area
 * averaging uses its own integer weights, and AlphaMask moves blocks without scaling. Items, Size
 * and ClipRect describe one block and are set together by Create and Clear, so the loops index by
 * Size and stay inside ClipRect. ColoredBitmap is derived from Items and keyed by colour alone.
 */
#include "graphics/MAlphaMask.h"

#include "graphics/MOpenGLTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Both sides are widened before the multiplication: 50000 x 50000 gives 2500000000 with a 64-bit
// size_t, where int would overflow. A negative side would turn into a huge count, so callers check
// Items or the size first.
inline std::size_t ByteCount(MVector2DT<int> size) noexcept
{
    return static_cast<std::size_t>(size.X) * static_cast<std::size_t>(size.Y);
}

inline int NearestIndex(float position, int last) noexcept
{
    // Halves round to even, the processor's default rounding.
    const float rounded = std::nearbyint(position);
    // Written as a negation so that NaN, which fails every comparison, also ends at index 0.
    if (!(rounded >= 0.0f))
        return 0;
    // The limit is tested in float, before the conversion, so a position beyond the int range is
    // not cast. With last = 9, 9.4 gives 9 and 12.0 also gives 9.
    return rounded >= static_cast<float>(last) ? last : static_cast<int>(rounded);
}
}

MAlphaMask::~MAlphaMask()
{
    Clear();
}

void MAlphaMask::Init() noexcept
{
    Size = MVector2DT<int>(0, 0);
    // Corners are inclusive, so a right edge of -1 beside a left edge of 0 means no pixels; 0
    // would mean one column.
    ClipRect = MRectT<int>(0, 0, -1, -1);
}

void MAlphaMask::Clear() noexcept
{
    Items.reset();
    ColoredBitmap.reset();
    ReleaseTexture();
    Init();
}

void MAlphaMask::Create(const MVector2DT<int>& size)
{
    // The old block goes first, even when the new size turns out to be empty.
    Clear();
    if (size.X < 1 || size.Y < 1)
        return;
    // The trailing () zeroes the block, so a new mask starts with no coverage. Size and ClipRect
    // are set afterwards: if the allocation throws, the mask keeps the consistent empty state left
    // by Clear.
    Items.reset(new unsigned char[ByteCount(size)]());
    Size = size;
    ClipRect = MRectT<int>(0, 0, size.X - 1, size.Y - 1);
}

void MAlphaMask::Fill(unsigned char value) noexcept
{
    if (Items)
        std::memset(Items.get(), value, ByteCount(Size));
    // GetBitmap compares only the colour, so it would go on returning pixels made from the old
    // bytes.
    ColoredBitmap.reset();
}

void MAlphaMask::CreateSized(const MAlphaMask& source, const MVector2DT<int>& size, int quality)
{
    if (&source == this)
    {
        // Clearing this mask first would destroy the source.
        MAlphaMask copy;
        // Equal sizes take the memcpy branch, so the quality passed here has no effect. The second
        // call then reads from the copy and does not come back into this branch.
        copy.CreateSized(source, source.Size, 0);
        CreateSized(copy, size, quality);
        return;
    }
    if (size == source.Size)
    {
        Create(size);
        if (Items && source.Items)
            std::memcpy(Items.get(), source.Items.get(), ByteCount(size));
    }
    else
    {
        Create(size);
        // Only the width is compared: a mask that grows in height alone keeps quality 0.
        if (size.X > source.Size.X && quality < 2)
            quality = 1;
        // Corner pixels map onto corner pixels: 4 columns stretched to 7 step by 3 / 6 = 0.5. Set
        // with strength 255 passes a byte through unchanged, for instance (255 * 129) >> 8 = 128.
        // An empty source has a right edge of -1, so nothing is drawn and the new mask stays zero.
        StretchBlt<MAlphaOp::Set, MAlphaMask>(MRectT<int>(0, 0, size.X - 1, size.Y - 1), source, 0.0f, 0.0f,
                                              static_cast<float>(source.Size.X - 1),
                                              static_cast<float>(source.Size.Y - 1), MAlphaOp::Set{255}, quality);
    }
    Flags |= Changed;
}

void MAlphaMask::CreateAreaAveraged(const MAlphaMask& source, MRectT<int> region, const MVector2DT<int>& size)
{
    // The source must be another mask, because this one is emptied before the source is read.
    Clear();
    region = MRectT<int>(std::max(region.Left, 0), std::max(region.Top, 0), std::min(region.Right, source.Size.X - 1),
                         std::min(region.Bottom, source.Size.Y - 1));
    const int width = region.Right - region.Left + 1, height = region.Bottom - region.Top + 1;
    // Enlarging is refused, so a target pixel covers at least one whole source pixel's length in
    // each axis.
    if (!source.Items || width < 1 || height < 1 || size.X < 1 || size.Y < 1 || size.X > width || size.Y > height)
        return;
    Create(size);
    // Target pixel i covers the source span [i * width / size.X, (i + 1) * width / size.X); in
    // units of 1 / size.X source pixels both ends are integers, so the weights are exact.
    struct Span
    {
        // First and Last are inclusive and count from the region's edge, not from the source's.
        int First;
        int Last;
        // Weights are in units of 1 / count source pixel. LastWeight is not used when First equals
        // Last.
        int FirstWeight;
        int LastWeight;
    };
    // Shrinking 5 pixels to 2 gives target pixel 0 the span [0, 5) in half pixels: source pixels 0
    // to 2 with weights 2, 2, 1. Pixel 1 gets [5, 10): source pixels 2 to 4 with weights 1, 2, 2.
    // Both add up to the length, 5.
    const auto spans = [](int length, int count) {
        std::vector<Span> result(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const long long start = static_cast<long long>(i) * length, end = start + length;
            Span& span = result[static_cast<size_t>(i)];
            span.First = static_cast<int>(start / count);
            // The end is exclusive. Without the - 1, a span ending on a pixel boundary would reach
            // one pixel further, and the last span would leave the region.
            span.Last = static_cast<int>((end - 1) / count);
            span.FirstWeight = static_cast<int>(std::min<long long>(end, (span.First + 1LL) * count) - start);
            span.LastWeight = static_cast<int>(end - static_cast<long long>(span.Last) * count);
        }
        return result;
    };
    const std::vector<Span> columns = spans(width, size.X), rows = spans(height, size.Y);
    // Pixels strictly inside a span are wholly covered and weigh count; only the two ends can be
    // partial.
    const auto weight = [](const Span& span, int index, int count) {
        if (span.First == span.Last)
            return span.FirstWeight;
        return index == span.First ? span.FirstWeight : index == span.Last ? span.LastWeight : count;
    };
    // The weights of a target pixel sum to width * height, so its sum stays below 255 times that.
    const long long area = static_cast<long long>(width) * height;
    for (int y = 0; y < size.Y; ++y)
    {
        const Span& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < size.X; ++x)
        {
            const Span& column = columns[static_cast<size_t>(x)];
            long long sum = 0;
            for (int v = row.First; v <= row.Last; ++v)
            {
                const long long rowWeight = weight(row, v, size.Y);
                const unsigned char* line =
                    source.Items.get() + static_cast<ptrdiff_t>(region.Top + v) * source.Size.X + region.Left;
                for (int u = column.First; u <= column.Last; ++u)
                    sum += static_cast<long long>(line[u]) * weight(column, u, size.X) * rowWeight;
            }
            // Half the divisor is added to round to nearest, and full coverage still gives exactly
            // 255. A row 255, 0, 0, 0, 0 shrunk to two pixels starts with (510 + 2) / 5 = 102.
            Item(x, y) = static_cast<unsigned char>((sum + area / 2) / area);
        }
    }
    Flags |= Changed;
}

void MAlphaMask::ChangeSize(const MVector2DT<int>& size, int quality)
{
    if (size == Size)
        return;
    // The resampled copy is built aside because CreateSized clears its target before drawing, and
    // the source here is this mask itself.
    MAlphaMask resized;
    resized.CreateSized(*this, size, quality);
    Clear();
    Create(size);
    if (Items && resized.Items)
        std::memcpy(Items.get(), resized.Items.get(), ByteCount(size));
    Flags |= Changed;
}

// Pixel (x, y) moves to column y of row width - 1 - x, and a target row is height bytes long. In a
// 3 x 2 mask the top right pixel (2, 0) lands at index 0. The target is cleared before the copy,
// so it must be a different mask.
void MAlphaMask::GetRotatedL(MAlphaMask& target) const
{
    const int width = Size.X, height = Size.Y;
    target.Clear();
    target.Create(MVector2DT<int>(height, width));
    if (!Items || !target.Items)
        return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            target.Items[(width - 1 - x) * height + y] = Items[y * width + x];
}

// Pixel (x, y) moves to column height - 1 - y of row x: in a 3 x 2 mask the top left pixel lands
// at index 1, the top right corner. The target must be a different mask here too.
void MAlphaMask::GetRotatedR(MAlphaMask& target) const
{
    const int width = Size.X, height = Size.Y;
    target.Clear();
    target.Create(MVector2DT<int>(height, width));
    if (!Items || !target.Items)
        return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            target.Items[x * height + (height - 1 - y)] = Items[y * width + x];
}

// The returned pointer stays valid until a call with another colour, or until Fill, Clear or
// destruction drops the bitmap.
MBitmap* MAlphaMask::GetBitmap(MColor color)
{
    if (ColoredBitmap && ColoredBitmapColor == color)
        return ColoredBitmap.get();
    auto bitmap = std::make_unique<MBitmap>(Size);
    if (Items && !bitmap->IsEmpty())
    {
        MColor* pixels = bitmap->GetPixels();
        const std::size_t count = ByteCount(Size);
        // The + 1 makes alpha 255 keep the coverage exactly; alpha 127 over coverage 200 gives
        // (128 * 200) >> 8 = 100.
        for (std::size_t i = 0; i < count; ++i)
            pixels[i] = MColor(color.R, color.G, color.B, static_cast<unsigned char>(((color.A + 1u) * Items[i]) >> 8));
    }
    ColoredBitmap = std::move(bitmap);
    ColoredBitmapColor = color;
    return ColoredBitmap.get();
}

template <class Op, class TSource>
void MAlphaMask::StretchBlt(MRectT<int> rect, const TSource& source, float sourceLeft, float sourceTop,
                            float sourceRight, float sourceBottom, Op op, int quality) noexcept
{
    if (rect.IsEmpty() || sourceLeft > sourceRight || sourceTop > sourceBottom)
        return;
    if (!Items || !source.Items)
        return;
    const int sourceWidth = source.Size.X, sourceHeight = source.Size.Y;
    // Bilinear sampling reads a 2 x 2 block, which a source one pixel thick cannot supply.
    if (sourceWidth < 2 || sourceHeight < 2)
        quality = 0;
    if (quality < 0 || quality > 2)
        return;
    // A single target column has no distance to divide by; it samples sourceLeft.
    const float stepX = rect.Right == rect.Left
                            ? 0.0f
                            : (sourceRight - sourceLeft) / static_cast<float>(rect.Right - rect.Left);
    const float stepY = rect.Bottom == rect.Top
                            ? 0.0f
                            : (sourceBottom - sourceTop) / static_cast<float>(rect.Bottom - rect.Top);
    // Steps and origin are fixed before clipping, so a clipped draw samples the same source
    // positions as the full one.
    const int firstX = rect.Left, firstY = rect.Top;
    if (ClipRectangle(rect))
        return;
    const auto sourceX = [&](int x) noexcept { return sourceLeft + static_cast<float>(x - firstX) * stepX; };
    const auto sourceY = [&](int y) noexcept { return sourceTop + static_cast<float>(y - firstY) * stepY; };
    // The last column and row are cut where they would sample past the source.
    while (rect.Right >= rect.Left && sourceX(rect.Right) > static_cast<float>(sourceWidth - 1))
        --rect.Right;
    while (rect.Bottom >= rect.Top && sourceY(rect.Bottom) > static_cast<float>(sourceHeight - 1))
        --rect.Bottom;
    const unsigned char* sourceBytes = source.Items.get();
    for (int y = rect.Top; y <= rect.Bottom; ++y)
    {
        unsigned char* row = Items.get() + static_cast<std::ptrdiff_t>(y) * Size.X;
        const float fy = sourceY(y);
        if (quality == 0)
        {
            const unsigned char* sourceRow = sourceBytes + NearestIndex(fy, sourceHeight - 1) * sourceWidth;
            for (int x = rect.Left; x <= rect.Right; ++x)
                row[x] = op(row[x], sourceRow[NearestIndex(sourceX(x), sourceWidth - 1)]);
            continue;
        }
        // Stopping at sourceHeight - 2 keeps the lower row inside the source. On the very last row
        // the weight then becomes 1, which selects the lower row completely.
        const int iy = std::clamp(static_cast<int>(std::max(fy, 0.0f)), 0, sourceHeight - 2);
        const float wy = fy - static_cast<float>(iy);
        const unsigned char* upper = sourceBytes + iy * sourceWidth;
        const unsigned char* lower = upper + sourceWidth;
        for (int x = rect.Left; x <= rect.Right; ++x)
        {
            const float fx = sourceX(x);
            const int ix = std::clamp(static_cast<int>(std::max(fx, 0.0f)), 0, sourceWidth - 2);
            const float wx = fx - static_cast<float>(ix);
            // Columns are mixed first, then rows, truncating each time. Upper 100 and 200 at wx =
            // 0.25 give 125, lower 0 and 100 give 25, and wy = 0.5 gives 75.
            const int top = static_cast<int>((1.0f - wx) * upper[ix] + wx * upper[ix + 1]);
            const int bottom = static_cast<int>((1.0f - wx) * lower[ix] + wx * lower[ix + 1]);
            const int value = static_cast<int>(static_cast<float>(top) + static_cast<float>(bottom - top) * wy);
            row[x] = op(row[x], static_cast<unsigned>(value) & 255u);
        }
    }
}

template <class Op>
void MAlphaMask::AlphaMask(MRectT<int> rect, MAlphaMask& source, MVector2DT<int> position, Op op,
                           int invert) noexcept
{
    // Clipping moves rect and position together, so afterwards both name the same first pixel and
    // the loops need no bounds checks.
    if (!Items || !source.Items || ClipBlockTransfer(rect, source, position))
        return;
    const int width = rect.Right - rect.Left + 1;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
    {
        unsigned char* target = Items.get() + static_cast<std::ptrdiff_t>(y) * Size.X + rect.Left;
        const unsigned char* from =
            source.Items.get() + static_cast<std::ptrdiff_t>(position.Y + y - rect.Top) * source.Size.X + position.X;
        if (invert != 0)
            for (int i = 0; i < width; ++i)
                target[i] = op(target[i], 255u - from[i]);
        else
            for (int i = 0; i < width; ++i)
                target[i] = op(target[i], from[i]);
    }
}

// The template bodies live in this file, so another operation or source type needs its own
// instantiation here to link from elsewhere.
template void MAlphaMask::StretchBlt<MAlphaOp::Set, MAlphaMask>(MRectT<int>, const MAlphaMask&, float, float, float,
                                                                float, MAlphaOp::Set, int) noexcept;
template void MAlphaMask::AlphaMask<MAlphaOp::Add>(MRectT<int>, MAlphaMask&, MVector2DT<int>, MAlphaOp::Add,
                                                   int) noexcept;
