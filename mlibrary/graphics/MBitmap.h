#pragma once

#include "kernel/MColor.h"
#include "kernel/MKernelForward.h"
#include "kernel/MResourceLibrary.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MOpenGLTexture.h"
#include "graphics/MRect.h"
#include "graphics/MTagSet.h"

#include <atomic>
#include <cstdint>
#include <memory>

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
        /**
         * The software drawer keeps the last scaled copy it made of the bitmap with it (one
         * copy, see MKeptScaledCopy) and draws that copy again while the pixels, the source
         * region and the drawn size stay; for pictures painted scaled on every repaint, by
         * one thread at a time.
         */
        KeepScaledCopy = 8,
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
    /**
     * Objects attached to the bitmap under 4-character tags, destroyed with it. No bitmap
     * operation reads, changes or copies them: copies and assignments keep the target's own.
     */
    MTagSet<8> Tags;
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

    /**
     * A number that changes whenever the pixels or the form may have changed: every member
     * that changes them and every writable pixel accessor (GetPixels, Pixel, Row, GetPalette)
     * advances it, so equal generations mean unchanged pixels of the RGBA form (palette indices
     * count once the bitmap turns RGBA, which advances it). Writes through Items itself, or
     * through a pointer kept from an earlier access, are the writer's to announce with MarkChanged.
     */
    std::uint64_t GetGeneration() const noexcept { return Generation.Get(); }
    /** Advances the generation after pixels were written past the accessors. */
    void MarkChanged() noexcept { Generation.Advance(); }

    //==========================================================================
    // Pixel access (RGBA form)

    // The writable accessors advance the generation: whoever may write pixels takes one.
    MColor* GetPixels() noexcept
    {
        Generation.Advance();
        return reinterpret_cast<MColor*>(Items.get());
    }
    const MColor* GetPixels() const noexcept { return reinterpret_cast<const MColor*>(Items.get()); }
    /** Pixel (x, y); no check: the caller passes a pixel inside the bitmap. */
    MColor& Pixel(int x, int y) noexcept { return GetPixels()[y * Size.X + x]; }
    const MColor& Pixel(int x, int y) const noexcept { return GetPixels()[y * Size.X + x]; }
    /** First pixel of row y. */
    MColor* Row(int y) noexcept { return GetPixels() + static_cast<std::ptrdiff_t>(y) * Size.X; }
    const MColor* Row(int y) const noexcept { return GetPixels() + static_cast<std::ptrdiff_t>(y) * Size.X; }

    /** Palettised form: the palette at the start of the buffer. */
    MPalette* GetPalette() noexcept
    {
        Generation.Advance();
        return reinterpret_cast<MPalette*>(Items.get());
    }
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

    /**
     * Draws the text in font laid out in rect with the rendering flags (MRenderingFlags):
     * each glyph mask is painted with AlphaMask at the position the layout gives it, clipped
     * only by ClipRect. Nothing when the font has no processor.
     */
    template <class Op>
    void AlignedTextOut(MRectT<int> rect, const MStringT<60>& text, MFont& font, MSet<char> flags, Op op);

    //==========================================================================
    // Image files (MBitmapFiles.cpp). Every failure is an MException with an empty title;
    // after a failure the bitmap holds what the reader had produced so far. The path forms
    // open the file, call the stream form and close the file on every path.

    /**
     * Loads an image file, choosing the reader by extension ("png", "mimg", "jpg", "jpeg", any
     * case); when that reader fails, or for any other extension, the file is read as TGA.
     * Throws "Could not load image "{0}"." when no reader succeeds. Sets Changed.
     */
    void Load(const MStringT<60>& path);
    /**
     * Reads a PNG image: palette and grey images give the palettised form (grey level = index),
     * all others RGBA; 16-bit samples are scaled to 8 bits.
     */
    void LoadPNG(MStream& stream);
    void LoadPNG(const MStringT<60>& path);
    /** Writes the bitmap as PNG (palette form with tRNS when any alpha is not 255, else RGBA). */
    void SavePNG(MStream& stream) const;
    /** Writes the file in one step (MFile::WriteInOneStep): a save that fails leaves the file as it was. */
    void SavePNG(const MStringT<60>& path) const;
    /** Decodes a JPEG image into the RGBA form (alpha 255). */
    void LoadJPG(MStream& stream);
    void LoadJPG(const MStringT<60>& path);
    /**
     * Reads a TGA image (8, 16, 24, 32 bits or colour-mapped, plain or run-length encoded);
     * a colour-mapped image stays palettised unless expandPalette is non-zero.
     */
    void LoadTGA(MStream& stream, char expandPalette);
    void LoadTGA(const MStringT<60>& path, char expandPalette);
    void LoadTGA(MResourceLibrary::Item& item, char expandPalette);
    /** Path form of the MIMG reader. */
    void LoadMIMG(const MStringT<60>& path);

    //==========================================================================
    // MIMG images and resizing (MBitmapMIMG.cpp; resizing and lines in the raster library)

    /**
     * Reads one MIMG image from the stream's current position: zlib-compressed B, G, R, A
     * pixels, a JPEG image, or a JPEG image with a zlib-compressed alpha plane. Throws
     * MException (empty title): "MIMG file is corrupt." for a bad header or a size beyond the
     * reader's limits, "Unknown MIMG file type. Please update the software.", the stream's
     * "Could not read the required data from stream." for cut-short data, or the JPEG error.
     */
    void LoadMIMG(MStream& stream);

    /**
     * Makes this bitmap half the size of source (an odd last row or column is dropped) by a
     * 2 x 2 box filter weighted by alpha; a palettised source gives a palettised result that
     * takes every second index. Source may be this bitmap. Sets Changed.
     */
    void CreateHalfSized(const MBitmap& source);
    /**
     * Makes this bitmap a copy of source at size: an exact copy at the same size, the half-size
     * box filter at half the size, else a stretched copy sampled by quality (0 nearest, 1
     * bilinear, 2 bicubic; widening never samples nearest), which needs an RGBA source (a
     * palettised one leaves the new pixels white). Source may be this bitmap. Sets Changed.
     */
    void CreateSized(const MBitmap& source, const MVector2DT<int>& size, int quality);
    /** Resizes this bitmap in place as CreateSized; flags, pixel scale and tags stay. */
    void ChangeSize(const MVector2DT<int>& size, int quality);

    /** Vertical line at x from y1 to y2 (either order, both included), full coverage. */
    template <class Op>
    void VLine(int x, int y1, int y2, Op op) noexcept;
    /**
     * Anti-aliased line between integer end points: each step gives the main pixel 255 minus
     * the distance weight and its neighbour across the line the weight; the end point gets 255.
     */
    template <class Op>
    void Line(MVector2DT<int> from, MVector2DT<int> to, Op op) noexcept;
    /** Anti-aliased line between fractional end points, one bilinear splat per unit of length. */
    template <class Op>
    void LineF(MVector2DT<double> from, MVector2DT<double> to, Op op) noexcept;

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
    /**
     * A change counter that threads writing disjoint parts of one bitmap may advance at the same
     * time: a plain load and store, no locked instruction on every pixel access. Two advances at
     * once may count as one, which still tells a change.
     */
    class MChangeCounter
    {
    public:
        MChangeCounter() = default;
        MChangeCounter(const MChangeCounter& source) noexcept : Value(source.Get()) {}
        MChangeCounter& operator=(const MChangeCounter& source) noexcept
        {
            Value.store(source.Get(), std::memory_order_relaxed);
            return *this;
        }
        std::uint64_t Get() const noexcept { return Value.load(std::memory_order_relaxed); }
        void Advance() noexcept { Value.store(Get() + 1, std::memory_order_relaxed); }

    private:
        std::atomic<std::uint64_t> Value{0};
    };
    MChangeCounter Generation;

    void ReplaceBuffer(std::unique_ptr<unsigned char[]> buffer, MVector2DT<int> size, bool palettized) noexcept;
    /** Applies function to every pixel, or to the 256 palette entries of a palettised bitmap. */
    template <class TFunction>
    void ForEachColor(TFunction function) noexcept;
};
