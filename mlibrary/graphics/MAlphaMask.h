#pragma once

#include "graphics/MBitmap.h"

#include <memory>

//==============================================================================
// MAlphaMask: an 8-bit coverage image (0 transparent, 255 fully covered), one byte per
// pixel, rows from the top without padding. Glyphs, rendered texts, icons and style shapes
// are masks; drawers paint them in a colour.
//==============================================================================

/** How a source coverage s is combined into a mask byte d, with one strength V. */
namespace MAlphaOp
{
/** d = min(255, d + ((s * (V + 1)) >> 8)). */
struct Add
{
    unsigned char V = 255;
    unsigned char operator()(unsigned d, unsigned s) const noexcept
    {
        const unsigned sum = d + ((s * (V + 1u)) >> 8);
        return static_cast<unsigned char>(sum > 255 ? 255 : sum);
    }
};

/** d = (V * (s + 1)) >> 8. */
struct Set
{
    unsigned char V = 255;
    unsigned char operator()(unsigned, unsigned s) const noexcept
    {
        return static_cast<unsigned char>((V * (s + 1u)) >> 8);
    }
};
}

/**
 * A coverage mask. Not copyable (masks are shared by pointer: glyph caches own theirs).
 * The coloured bitmap made by GetBitmap is cached per colour and owned by the mask.
 */
class MAlphaMask : public MBaseBitmap
{
public:
    MAlphaMask() noexcept = default;
    ~MAlphaMask() override;

    /** Sets an unset mask empty without freeing anything. */
    void Init() noexcept;
    /** Frees the bytes, the coloured bitmap and the texture; the mask becomes empty. */
    void Clear() noexcept;
    /** A new block of size (contents undefined: the caller fills it), ClipRect the whole mask. */
    void Create(const MVector2DT<int>& size);
    /** Sets every byte; drops the coloured bitmap. */
    void Fill(unsigned char value) noexcept;

    /**
     * Reads the "MASK" stream form: the magic "MASK", width, height and two reserved words
     * (32-bit little-endian), then width x height coverage bytes. A short header throws the
     * stream's read error, a wrong magic or an impossible size "Alphamask stream content is
     * invalid."; in both cases the mask is left as it was. Coverage bytes cut short also throw
     * "Alphamask stream content is invalid." (the mask then holds the bytes read).
     */
    void Load(MStream& stream);
    /**
     * Reads a mask from a memory block: with compressed set, first as one zlib stream of the
     * "MASK" form, and when that fails as the plain form; with compressed clear, plain only.
     */
    void Load(const void* data, int size, char compressed);

    /**
     * Makes this mask a copy of source resampled to size: an exact copy at the same size,
     * else the Set stretch of the whole source (quality 0 nearest, 1 and 2 bilinear; a
     * horizontal enlargement never uses nearest). Sets Changed.
     */
    void CreateSized(const MAlphaMask& source, const MVector2DT<int>& size, int quality);
    /**
     * Makes this mask the region of source (corner pixels, inclusive; cut to the source) shrunk
     * to size: each byte is the mean coverage of the source area its pixel covers, so that
     * lines thinner than the step between samples still show. A size larger than the region
     * in an axis, an empty region or an empty size leaves this mask empty. Sets Changed.
     */
    void CreateAreaAveraged(const MAlphaMask& source, MRectT<int> region, const MVector2DT<int>& size);
    /** Resamples this mask to size in place; nothing when the size is unchanged. */
    void ChangeSize(const MVector2DT<int>& size, int quality);
    /** The mask turned a quarter turn counter-clockwise into target. */
    void GetRotatedL(MAlphaMask& target) const;
    /** The mask turned a quarter turn clockwise into target. */
    void GetRotatedR(MAlphaMask& target) const;
    /**
     * The mask painted in one colour (R, G, B of the colour, alpha ((A + 1) * coverage) >> 8),
     * owned by the mask and reused while the colour is the same.
     */
    MBitmap* GetBitmap(MColor color);

    /**
     * Draws the source area (corner pixel positions, inclusive) stretched onto rect with the
     * Set operation. Quality 0 nearest, 1 and 2 bilinear, others draw nothing.
     */
    template <class Op, class TSource>
    void StretchBlt(MRectT<int> rect, const TSource& source, float sourceLeft, float sourceTop, float sourceRight,
                    float sourceBottom, Op op, int quality) noexcept;

    /** Adds the source block starting at position into rect (255 - s when invert is non-zero). */
    template <class Op>
    void AlphaMask(MRectT<int> rect, MAlphaMask& source, MVector2DT<int> position, Op op, int invert) noexcept;

    /**
     * Adds every glyph mask of a text layout (an MRenderingDrawer, taken by value and walked
     * to its end) into this mask with AlphaMask, not inverted, at the positions the layout
     * yields; objects draw nothing. Defined for MAlphaOp::Add over MRenderingDrawer.
     */
    template <class Op, class TDrawer>
    void TextOut(TDrawer drawer, Op& op);
    /**
     * The text in font laid out in rect of this mask with the rendering flags (MRenderingFlags)
     * and added with op; nothing when the font has no processor. Defined for MAlphaOp::Add.
     */
    template <class Op>
    void AlignedTextOut(MRectT<int> rect, const MStringT<60>& text, MFont& font, MSet<char> flags, Op op);

    /**
     * Adds an anti-aliased disc of radius around the integer centre: each pixel gets the
     * coverage clamp(radius + 1 - distance, 0, 1) as a byte, scaled by the op's strength.
     * Row i spans trunc(sqrt(r^2 - (|i| - 0.5)^2) + 0.5) pixels either side; the top and bottom
     * rows are computed pixel by pixel, every other row at its two ends with 255 between. Only
     * pixels inside ClipRect change, each as without the clip; sums saturate at 255. A radius of
     * 0 or below draws nothing. Defined in the raster library (raster/MAlphaMaskShapes.cpp) for
     * MAlphaOp::Add.
     */
    template <class Op>
    void FillCircle(const MVector2DT<int>& centre, int radius, Op op) noexcept;
    /**
     * Adds an anti-aliased line between real pixel positions: the segment is clipped to ClipRect
     * taken as a real rectangle, then walked in steps of one unit of length, each step splatted
     * bilinearly over its 2 x 2 pixels (only pixels inside ClipRect change; sums saturate at 255).
     * Points that are not finite draw nothing. Defined in the raster library for MAlphaOp::Add.
     */
    template <class Op>
    void LineF(MVector2DT<double> from, MVector2DT<double> to, Op op) noexcept;

    unsigned char* GetItems() noexcept { return Items.get(); }
    const unsigned char* GetItems() const noexcept { return Items.get(); }
    /** Byte (x, y); no check. */
    unsigned char& Item(int x, int y) noexcept { return Items[y * Size.X + x]; }
    unsigned char Item(int x, int y) const noexcept { return Items[y * Size.X + x]; }

    /** The last result of GetBitmap, owned. */
    std::unique_ptr<MBitmap> ColoredBitmap;
    /** The colour of ColoredBitmap. */
    MColor ColoredBitmapColor{255, 255, 255, 255};
    /** width x height coverage bytes, owned; null when empty. */
    std::unique_ptr<unsigned char[]> Items;
    /** Where a poly-line drawn with LineF continues from; kept by the caller. */
    MVector2DT<double> PenPositionF{0.0, 0.0};
};

extern template void MAlphaMask::StretchBlt<MAlphaOp::Set, MAlphaMask>(MRectT<int>, const MAlphaMask&, float, float,
                                                                        float, float, MAlphaOp::Set, int) noexcept;
extern template void MAlphaMask::AlphaMask<MAlphaOp::Add>(MRectT<int>, MAlphaMask&, MVector2DT<int>, MAlphaOp::Add,
                                                          int) noexcept;
extern template void MAlphaMask::FillCircle<MAlphaOp::Add>(const MVector2DT<int>&, int, MAlphaOp::Add) noexcept;
extern template void MAlphaMask::LineF<MAlphaOp::Add>(MVector2DT<double>, MVector2DT<double>, MAlphaOp::Add) noexcept;
