#pragma once

#include "kernel/MColor.h"
#include "kernel/MRefCounted.h"
#include "kernel/MString.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MRect.h"
#include "graphics/MSet.h"
#include "graphics/MStyleEnums.h"

#include <cstdint>
#include <memory>

class MAlphaMask;
class MBaseBitmap;
class MBitmap;
class MContent;
class MDrawer;
class MFont;
class MSTML;
class MVariant;
class MXmlItem;

//==============================================================================
// MContentRenderer
//==============================================================================

/**
 * A content that measures and paints itself (a content with HasCustom and no PaintCallback).
 * All sizes in pixels, borders excluded: the content adds its borders around the answers.
 */
class MContentRenderer
{
public:
    virtual ~MContentRenderer() = default;
    /** A copy for a record that owns its renderer and is copied for a change. */
    virtual std::unique_ptr<MContentRenderer> Duplicate() const = 0;
    virtual void Paint(const MContent& content, MDrawer& drawer, const MRectT<int>& rect, unsigned char alpha) = 0;
    virtual MVector2DT<int> GetSize(const MContent& content, MDrawer& drawer) = 0;
    virtual int GetWidth(const MContent& content, MDrawer& drawer, int height) = 0;
    /** The height for width; usedWidth (when not null) receives the width actually used. */
    virtual int GetHeight(const MContent& content, MDrawer& drawer, int width, int* usedWidth) = 0;
    virtual int GetMinimalWidth(const MContent& content, MDrawer& drawer) = 0;
    virtual int GetMinimalHeight(const MContent& content, MDrawer& drawer) = 0;
};

//==============================================================================
// MContentData
//==============================================================================

/**
 * The shared record of a content: a text (or a text callback), an image (bitmap, alpha mask,
 * standard icon or standard bitmap), both side by side, a markup document or a custom renderer,
 * with the settings that measure and place them. Fonts, colours, icons and metrics are looked up
 * in the drawer at every measurement and paint, so a content follows style changes.
 *
 * Bitmaps and masks given by pointer stay the caller's and must outlive the record; the record
 * owns its document, its owned renderer and (shared among copies) its owned bitmap. Not locked:
 * the control that shows a content guards its handle.
 */
class MContentData
{
public:
    /** Bits of Flags. */
    enum FlagBits : std::uint16_t
    {
        HasText = 0x01,
        HasImage = 0x02,
        /** Painting and measuring go to PaintCallback or CustomRenderer. */
        HasCustom = 0x04,
        HasSTML = 0x08,
        OwnsCustom = 0x10,
        /** BorderSize.X replaces the style's "XBorderInMContent". */
        HasBorderX = 0x20,
        /** BorderSize.Y replaces the style's "YBorderInMContent". */
        HasBorderY = 0x40,
    };

    /** What Image holds. */
    enum ImageKinds : std::int32_t
    {
        ImageBitmap = 0,
        ImageAlphaMask = 1,
        ImageStdIcon = 2,
        ImageStdBitmap = 3,
        ImageCallback = 4,
    };

    using TextCallbackFunction = MStringT<60> (*)(const MContent& content);
    /** Returns the image to show, or null. */
    using ImageCallbackFunction = MBaseBitmap* (*)(const MContent& content);
    using PaintCallbackFunction = void (*)(const MContent& content, MDrawer& drawer, const MRectT<int>& rect,
                                           unsigned char alpha);

    /** Alignment "left,top", opaque white Color, then SetDefaults. */
    MContentData();
    /**
     * Copies every field: the text is shared, an owned renderer duplicated, the document
     * deep-copied; an owned bitmap is shared by both records and lives while either shows it.
     */
    MContentData(const MContentData& source);
    MContentData& operator=(const MContentData&) = delete;
    virtual ~MContentData();

    /** Clears everything but Color, BorderSize and Alignment (and the border flags' values). */
    void SetDefaults();
    /** Shows the text; a text callback is removed. */
    void Set(const MStringT<60>& text);
    /** Shows the bitmap (not owned). */
    void Set(MBitmap& bitmap);
    /** Shows the alpha mask (not owned) in ImageColor. */
    void Set(MAlphaMask& mask);
    void Set(MStdIcon::Enum icon);
    void Set(MStdBitmap::Enum bitmap);
    /** Shows a markup document parsed from the text; keeps the single-line bit of TextAlignment for it. */
    void SetSTML(const MStringT<60>& markup);
    /** Shows the document; the record owns it from now on. */
    void SetSTML(MSTML* document);
    /** Fixed borders that replace the style's content borders. */
    void SetBorderSize(const MVector2DT<int>& border);

    //==========================================================================
    // Measuring (pixels, borders included)

    int GetBorderSizeX(MDrawer& drawer) const;
    int GetBorderSizeY(MDrawer& drawer) const;
    /** The natural size: text on one line. */
    void GetSize(const MContent& content, MDrawer& drawer, int& width, int& height) const;
    /** The height when laid out in width; usedWidth (when not null) gets the width actually used. */
    int GetHeight(const MContent& content, MDrawer& drawer, int width, int* usedWidth) const;
    /** The smallest width that fits in height. */
    int GetWidth(const MContent& content, MDrawer& drawer, int height) const;
    int GetMinimalWidth(const MContent& content, MDrawer& drawer) const;
    int GetMinimalHeight(const MContent& content, MDrawer& drawer) const;
    /**
     * True when more height can make the content narrower: text (stored or from the text
     * callback) not marked single-line, or a markup document with a wrapping paragraph.
     */
    bool CanWrap() const;

    //==========================================================================
    // Painting

    /**
     * Paints into the inclusive rect (clipped to it); alignment, when not null, replaces
     * Alignment; alpha scales every opacity.
     */
    void Paint(const MContent& content, MDrawer& drawer, const MRectT<int>& rect, const MAlignment::Enum* alignment,
               unsigned char alpha) const;
    /** Paints one image fitted and placed into rect. */
    void PaintImage(MDrawer& drawer, const MRectT<int>& rect, MBaseBitmap& image, MSet<unsigned char> imageAlignment,
                    unsigned char alpha, MColorOp::Enum op) const;

    /** Reads "stml", "text", "icon", "bitmap", "font", "alignment", "borderx", "bordery", "spacebetweentextandbitmap". */
    void LoadDefinition(MXmlItem& item);

    //==========================================================================
    // Data

    std::uint16_t Flags = 0;
    MStringT<60> Text;
    /** Text layout flags (MRenderingFlags): 1 centred, 2 right, 3 justified, 4 bottom, 8 centred vertically, 0x10 single line. */
    MSet<char> TextAlignment{8};
    /** Opacity of text and document. */
    unsigned char Alpha = 255;
    /** MStdColor of the text; -1: Color. */
    std::int32_t TextColor = MStdColor::Text;
    /** The text colour when TextColor is -1 and the mask colour when ImageColor is -1. */
    MColor Color{255, 255, 255, 255};
    TextCallbackFunction TextCallback = nullptr;
    /** MStdFont; -1: the drawer's default font. */
    std::int32_t Font = MStdFont::Default;
    /** Placement flags handed to MDrawer::AlignedBlt. */
    MSet<unsigned char> ImageAlignment{0};
    unsigned char ImageAlpha = 255;
    /** MStdColor in which masks and standard icons are drawn; -1: Color. */
    std::int32_t ImageColor = MStdColor::Shape;
    std::int32_t ImageKind = ImageBitmap;
    union ImageData
    {
        MBaseBitmap* Pointer;
        std::int32_t Index;
        ImageCallbackFunction Callback;
    } Image{nullptr};
    /** The side of the image on which the text stands. */
    std::int32_t TextSide = MSide::Right;
    /** Least gap between text and image, pixels. */
    std::int32_t SpaceBetweenTextAndBitmap = 0;
    PaintCallbackFunction PaintCallback = nullptr;
    /** Owned when OwnsCustom is set, else the caller's. */
    MContentRenderer* CustomRenderer = nullptr;
    /** The document, owned. */
    MSTML* STML = nullptr;
    MVector2DT<std::int16_t> BorderSize{0, 0};
    /** Placement of the whole content in the paint rectangle (MAlignment). */
    std::uint8_t Alignment = MAlignment::LeftTop;
    /** A bitmap made for this content (Image points to it); shared by copies of the record. */
    std::shared_ptr<MBitmap> OwnedBitmap;

private:
    friend class MContent;
    /** The image to show, or null (an icon the style does not have). */
    MBaseBitmap* GetImage(const MContent& content, MDrawer& drawer) const;
    /** The image size in pixels (DPI-scaled when the image asks), (0, 0) without one. */
    MVector2DT<int> GetImageSize(const MContent& content, MDrawer& drawer) const;
    /** The gap between text and image for the current TextSide. */
    int GetGap(MDrawer& drawer) const;
    MStringT<60> GetShownText(const MContent& content) const;
    void ReleaseOwned() noexcept;
};

//==============================================================================
// MContent
//==============================================================================

/**
 * What a control shows: a cheap handle to a shared MContentData. Copies share the record;
 * every change first makes the record private (copy-on-write), so changing one handle never
 * changes another. A null handle (never filled) gets a default record at its first change.
 * Counts are atomic: handles sharing one record may live on different threads.
 */
class MContent : public MRefCountedObject<MContentData>
{
public:
    /** A handle without record. */
    MContent() noexcept = default;
    MContent(const MContent& source) noexcept = default;
    MContent& operator=(const MContent& source) noexcept = default;
    MContent(const MStringT<60>& text, MSet<char> textAlignment = MSet<char>(8));
    MContent(const char* text, MSet<char> textAlignment = MSet<char>(8));
    MContent(MStdIcon::Enum icon, MSet<unsigned char> imageAlignment = MSet<unsigned char>(0));
    MContent(MStdBitmap::Enum bitmap, MSet<unsigned char> imageAlignment = MSet<unsigned char>(0));
    /** The bitmap is not owned and must outlive every record showing it. */
    MContent(MBitmap& bitmap, MSet<unsigned char> imageAlignment = MSet<unsigned char>(0));
    /** The mask (not owned) drawn in the standard colour. */
    MContent(MAlphaMask& mask, MStdColor::Enum color, MSet<unsigned char> imageAlignment);
    /** Takes ownership of the document. */
    explicit MContent(MSTML* document);
    MContent(const MStringT<60>& text, MStdIcon::Enum icon, MSide::Enum side);
    MContent(const char* text, MStdIcon::Enum icon, MSide::Enum side);
    /** The text on side of the mask (not owned, drawn in the standard colour). */
    MContent(const char* text, MAlphaMask& mask, MStdColor::Enum color, MSide::Enum side);
    /** The text on side of the bitmap (not owned; it must outlive every record showing it). */
    MContent(const char* text, MBitmap& bitmap, MSide::Enum side);
    /** The variant's text form (MVariant::GetString) with the text flags. */
    MContent(const MVariant& value, MSet<char> textAlignment);
    ~MContent() override = default;

    /** The record for reading; a null handle reads as a default record. */
    const MContentData& Data() const noexcept;
    /** The record for changing (made private first). */
    MContentData& Change() { return PrepareToChange(); }
    /**
     * The record itself for changing, not made private: every handle sharing it sees the change.
     * A null handle gets a record of its own first. Only for records no other thread reads.
     */
    MContentData& ChangeShared();

    /** The text callback's text when one is set, else the stored text. */
    MStringT<60> GetText() const;
    /** Whether the content shows anything: an image, markup, a custom form or a non-empty text. */
    bool ShowsSomething() const;
    /** Every " # " (group marker of value texts) becomes one blank, left to right. */
    static void ProcessText(MStringT<60>& text);
    /** Stores the text and shows it; a text callback stays in charge. */
    void SetTextValue(const MStringT<60>& text);
    /** The image to show, or null (for example a standard icon the style lacks). */
    MBaseBitmap* GetBitmap(MDrawer& drawer) const;
    void LoadDefinition(MXmlItem& item);

    //==========================================================================
    // Measuring and painting through the record (a null handle measures as a default record)

    void GetSize(MDrawer& drawer, int& width, int& height) const { Data().GetSize(*this, drawer, width, height); }
    int GetHeight(MDrawer& drawer, int width, int* usedWidth = nullptr) const
    {
        return Data().GetHeight(*this, drawer, width, usedWidth);
    }
    int GetWidth(MDrawer& drawer, int height) const { return Data().GetWidth(*this, drawer, height); }
    int GetMinimalWidth(MDrawer& drawer) const { return Data().GetMinimalWidth(*this, drawer); }
    int GetMinimalHeight(MDrawer& drawer) const { return Data().GetMinimalHeight(*this, drawer); }
    void Paint(MDrawer& drawer, const MRectT<int>& rect, const MAlignment::Enum* alignment = nullptr,
               unsigned char alpha = 255) const
    {
        Data().Paint(*this, drawer, rect, alignment, alpha);
    }
};

/**
 * Text laid out in rect (drawer coordinates) with the layout flags, with the text shadow the
 * drawer asks for (TextShadowAlpha) under fonts of 11 pixels line height and more. Nothing for
 * a transparent colour or a font without processor. A failure is swallowed (an MException) or
 * reported as "SYSTEM EXCEPTION! MDrawer::AlignedTextOut": painting goes on.
 */
void MAlignedTextOut(MDrawer& drawer, MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags,
                     MColor color, MColorOp::Enum op);
