#pragma once

#include "kernel/MColor.h"
#include "graphics/MOpenGLTexture.h"
#include "graphics/MRect.h"

#include <cstdint>
#include <memory>

class MAlphaMask;
class MFont;
template <class T>
class MSet;
template <int TSize>
class MStringT;

//==============================================================================
// MBaseBitmap: size, inclusive clip rectangle, display flags, pixel scale and GPU texture,
// shared by the RGBA bitmap and the 8-bit alpha mask, plus the clipping of rectangles and
// block transfers.
//==============================================================================

/** The common base of MBitmap and MAlphaMask. Not copyable through the base. */
class MBaseBitmap
{
public:
    /** Bits of Flags. */
    enum FlagBits : unsigned char
    {
        /** The pixels changed since the GPU texture was made. */
        Changed = 1,
        /** The OpenGL drawer samples nearest-neighbour when it enlarges the bitmap. */
        PixelatedWhenEnlarged = 2,
        /** A control showing the bitmap scales it with the DPI of its window. */
        ScaleWithDPI = 4,
    };

    MBaseBitmap() noexcept = default;
    MBaseBitmap(const MBaseBitmap&) = delete;
    MBaseBitmap& operator=(const MBaseBitmap&) = delete;
    /** Releases the texture. */
    virtual ~MBaseBitmap();

    int GetWidth() const noexcept { return Size.X; }
    int GetHeight() const noexcept { return Size.Y; }

    /**
     * Intersects rect in place with ClipRect; returns true when nothing is left
     * (right < left or bottom < top). Reads nothing but the clip rectangle.
     */
    bool ClipRectangle(MRectT<int>& rect) const noexcept;

    /**
     * Clips a block transfer of the source block starting at position into rect of this
     * bitmap, changing both in place so that every target pixel keeps its source pixel and
     * the block stays within the source's size; returns true when nothing is left. Only this
     * bitmap's clip rectangle and the source's size are read.
     */
    bool ClipBlockTransfer(MRectT<int>& rect, const MBaseBitmap& source, MVector2DT<int>& position) const noexcept;

    /** Deletes the GPU texture, if any. */
    void ReleaseTexture() noexcept;

    /** Width and height in pixels; (0, 0) when empty. */
    MVector2DT<int> Size{0, 0};
    /** Inclusive clip rectangle, inside the bitmap or empty; (0, 0, -1, -1) when empty. */
    MRectT<int> ClipRect{0, 0, -1, -1};
    /** FlagBits. */
    unsigned char Flags = ScaleWithDPI;
    /** Image pixels per standard unit (2 for double-resolution images). */
    signed char PixelScale = 1;
    /** The GPU copy, owned; null when none exists. */
    std::unique_ptr<MOpenGLTexture> Texture;
};

//==============================================================================
// MBitmap: width x height RGBA pixels, top row first, or the palettised form.
//==============================================================================

/** 256 palette entries of four bytes R, G, B, A. */
struct MPalette
{
    MColor Entries[256];
};

/** Settings of MBitmap::Colorize, filled by the style loader. */
struct MColorizationSettings
{
    bool Enabled = false;
    /** Target colour; its alpha is the strength of the colourising blend. */
    MColor Color{0, 0, 0, 0};
    /** Brightness shift for AdjustContrastBrightness (1.0 adds 255). */
    double Brightness = 0.0;
    /** Contrast factor for AdjustContrastBrightness (1.0 = unchanged). */
    double Contrast = 1.0;
    /** Saturation change for AdjustHSV (0 = unchanged). */
    double Saturation = 0.0;
    /** Hue shift for AdjustHSV (1.0 = 255 of 256 hue steps). */
    double Hue = 0.0;
    bool WithSaturation = false;
    bool WithBrightness = false;
    MColorizationBrightnessAlgorithm::Enum BrightnessAlgorithm = MColorizationBrightnessAlgorithm::FullBrightness;
};

/**
 * The system's raster image: width x height pixels of four bytes R, G, B, A (MColor), rows
 * from the top, pixel (x, y) at index y * width + x. A new bitmap is opaque white. A bitmap
 * has no lock: one thread changes it at a time. Copying duplicates the pixels.
 *
 * The raster primitives are member templates over the colour operation class (one instance
 * per operation); they write only pixels inside ClipRect and are defined by the raster
 * library.
 */
class MBitmap : public MBaseBitmap
{
public:
    /** Byte offset of the index bytes in the palettised buffer (palette, then the pointer). */
    static constexpr int PaletteHeaderSize = 1032;

    MBitmap() noexcept = default;
    explicit MBitmap(MVector2DT<int> size);
    MBitmap(const MBitmap& other);
    /** Clears this bitmap, then duplicates other; this bitmap's own tags stay. */
    MBitmap& operator=(const MBitmap& other);
    ~MBitmap() override;

    //==========================================================================
    // Construction and form

    /** Sets an unset bitmap empty without freeing anything. */
    void Init() noexcept;
    /** Releases the texture and the pixels; the bitmap becomes empty. */
    void Clear() noexcept;
    /**
     * Makes this bitmap (which holds no buffer) a copy of other: size, form, pixel scale and
     * the display bits; sets ClipRect to the whole bitmap and Changed.
     */
    virtual void Duplicate(const MBitmap& other);
    /**
     * Gives the bitmap the size: the current RGBA buffer stays when the size is unchanged;
     * otherwise new opaque white pixels, or an empty bitmap when a component is below 1.
     */
    void Create(const MVector2DT<int>& size);
    /** The same as Create. */
    void CreateSystem(const MVector2DT<int>& size);
    /** Gives the bitmap the palettised form of the size; palette and indices are not set. */
    void CreatePalletized(const MVector2DT<int>& size);
    /** The same, with the palette copied in. */
    void CreatePalletized(const MVector2DT<int>& size, const MPalette& palette);
    /** Turns a palettised bitmap into the RGBA form. */
    void MakeNonpalletized();

    bool IsEmpty() const noexcept { return Items == nullptr; }

    //==========================================================================
    // Pixel access (RGBA form)

    MColor* GetPixels() noexcept { return reinterpret_cast<MColor*>(Items.get()); }
    const MColor* GetPixels() const noexcept { return reinterpret_cast<const MColor*>(Items.get()); }
    /** Pixel (x, y); no check: the caller passes a pixel inside the bitmap. */
    MColor& Pixel(int x, int y) noexcept { return GetPixels()[y * Size.X + x]; }
    const MColor& Pixel(int x, int y) const noexcept { return GetPixels()[y * Size.X + x]; }
    /** First pixel of row y. */
    MColor* Row(int y) noexcept { return GetPixels() + static_cast<std::ptrdiff_t>(y) * Size.X; }
    const MColor* Row(int y) const noexcept { return GetPixels() + static_cast<std::ptrdiff_t>(y) * Size.X; }

    /** Palettised form: the palette at the start of the buffer. */
    MPalette* GetPalette() noexcept { return reinterpret_cast<MPalette*>(Items.get()); }
    const MPalette* GetPalette() const noexcept { return reinterpret_cast<const MPalette*>(Items.get()); }
    /** Palettised form: the index bytes, read through the pointer stored after the palette. */
    unsigned char* GetIndices() const noexcept;

    //==========================================================================
    // Clip rectangle

    /** ClipRect = rect limited to the bitmap, each side on its own (the result may be empty). */
    void SetClipRect(const MRectT<int>& rect) noexcept;
    /** ClipRect = the whole bitmap. */
    void ClearClipRect() noexcept;

    //==========================================================================
    // Whole-bitmap pixel operations (palettised bitmaps: the palette entries)

    void Fill(MColor color) noexcept;
    void Invert() noexcept;
    void SetAlpha(unsigned char alpha) noexcept;
    void InvertBrightness() noexcept;
    void ChangeSaturation(int offset, float factor) noexcept;
    void AdjustContrastBrightness(double contrast, double brightness) noexcept;
    void AdjustHSV(double hue, double saturation, double value) noexcept;
    void Colorize(const MColorizationSettings& settings) noexcept;
    /** Swaps R and B of every pixel; Changed is not touched. */
    void SwapToGetRGBA() noexcept;
    /** Gives transparent pixels the colour of nearby visible ones (RGBA only). */
    void FixZeroAlpha();
    /** Rotates the image 90 degrees clockwise. */
    void RotateRight();
    /** Keeps only the pixels of rect (clamped to the bitmap); RGBA only. */
    void Crop(MRectT<int> rect);

    //==========================================================================
    // Fast rectangle operations (RGBA only, no blending)

    /**
     * Copies the block of source starting at position into rect, clipped as
     * ClipBlockTransfer, all four bytes of each pixel; sets Changed. The source may be this
     * bitmap: overlapping blocks are copied as if through a temporary.
     */
    void BitBltFast(MRectT<int> rect, MBitmap& source, MVector2DT<int> position) noexcept;
    /** Sets every pixel of rect (clipped to ClipRect) to the colour; sets Changed. */
    void FillRectangleFast(MRectT<int> rect, MColor color) noexcept;

    //==========================================================================
    // Samplers (pixel-index positions: position k is pixel k itself)

    /** Bilinear sample at (x, y). */
    MColor GetItemf(float x, float y) const noexcept;
    /** Bicubic (Catmull-Rom) sample at (x, y); edge pixels repeat outwards. */
    MColor GetItemfCubic(float x, float y) const noexcept;

    //==========================================================================
    // Raster primitives, one instance per colour operation class (defined in the raster
    // library). Op objects are passed by value; every write stays inside ClipRect.

    /** Draws the block of source starting at position into rect through the blit rule. */
    template <class Op, class TSource>
    void BitBlt(MRectT<int> rect, TSource& source, MVector2DT<int> position, Op op) noexcept;

    /** Fills rect with sourceRegion repeated, a copy of its top-left pixel at (originX, originY). */
    template <class Op, class TSource>
    void PatBltFromRect(MRectT<int> rect, TSource& source, MRectT<int> sourceRegion, Op op, int originX,
                        int originY) noexcept;

    /** Paints the operation colour through the mask block starting at position. */
    template <class Op>
    void AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, Op op) noexcept;

    /** Draws the source area scaled into rect with the sampling mode (0 nearest, 1 bilinear, 2 bicubic). */
    template <class Op, class TSource>
    void StretchBlt(MRectT<int> rect, const TSource& source, float sourceLeft, float sourceTop, float sourceRight,
                    float sourceBottom, Op op, int samplingMode) noexcept;

    /** Stretches the source area horizontally, repeating its rows. */
    template <class Op, class TSource>
    void StretchBltH(MRectT<int> rect, TSource& source, float sourceLeft, int sourceTop, float sourceRight,
                     int sourceBottom, Op op) noexcept;

    /** Stretches the source area vertically, repeating its columns. */
    template <class Op, class TSource>
    void StretchBltV(MRectT<int> rect, TSource& source, int sourceLeft, float sourceTop, int sourceRight,
                     float sourceBottom, Op op) noexcept;

    /** Draws the source area stretched into rect and turned by angle (radians) about the centres. */
    template <class Op, class TSource>
    void RotatedBlt(MRectT<int> rect, TSource& source, float sourceLeft, float sourceTop, float sourceRight,
                    float sourceBottom, float angle, Op op) noexcept;

    /** Draws the stretched source area limited to the angular sector between angle1 and angle2. */
    template <class Op, class TSource>
    void StretchBltArc(MRectT<int> rect, TSource& source, float sourceLeft, float sourceTop, float sourceRight,
                       float sourceBottom, double angle1, double angle2, Op op) noexcept;

    //==========================================================================
    // Data

    /** True when the buffer holds the palettised form. */
    bool Palettized = false;
    /** The pixel buffer, owned; null when empty. */
    std::unique_ptr<unsigned char[]> Items;
    /** Where the software drawer's LineTo draws from; unset until a line sets it. */
    MVector2DT<int> PenPosition{0, 0};
    /** Where the software drawer's LineToF draws from; unset until a line sets it. */
    MVector2DT<double> PenPositionF{0.0, 0.0};

private:
    void ReplaceBuffer(std::unique_ptr<unsigned char[]> buffer, MVector2DT<int> size, bool palettized) noexcept;
    /** Applies function to every pixel, or to the 256 palette entries of a palettised bitmap. */
    template <class TFunction>
    void ForEachColor(TFunction function) noexcept;
};
