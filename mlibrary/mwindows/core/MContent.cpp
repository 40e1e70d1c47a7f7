/*
 * Measures and paints what a control shows. A handle passes itself and the drawer on to its shared
 * record, which picks by flags in a fixed order: custom form, markup document, then text and
 * image. Fonts, icons and metrics are fetched from the drawer during the call, so nothing measured
 * is kept between calls. Painting measures first when the content has to be placed, then takes off
 * the borders and draws under a clip. A change made through Change() works on a private record,
 * while reading a null handle uses one constant default record.
 */
#include "mwindows/core/MContent.h"

#include "kernel/MException.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
/** A read-only default record for handles that were never filled. */
const MContentData& DefaultRecord()
{
    // Built on first use and shared by all null handles, so it must stay const: a change to it
    // would show in each of them.
    static const MContentData record;
    return record;
}

bool IsHorizontal(std::int32_t side) noexcept
{
    // Relies on MSide numbering its horizontal sides below Top; renumbering the enum would swap
    // the layout axes.
    return side < MSide::Top;
}

/** The drawing state of a document measured for a content. */
MSTMLState MakeDocumentState(MSTML& document, MDrawer& drawer, std::int32_t font)
{
    MSTMLState state;
    state.Document = &document;
    state.Drawer = &drawer;
    // A negative font, such as the default -1, selects Normal, so the state does not carry a
    // negative font number into the document's layout.
    state.Font = font < 0 ? MStdFont::Normal : MStdFont::Enum(font);
    state.TextColor = drawer.GetColor(MStdColor::Text);
    return state;
}

MFont* FontOf(MDrawer& drawer, std::int32_t font)
{
    return drawer.GetFont(MStdFont::Enum(font));
}

/** The size an image is shown at: its own, or converted from standard units when it scales with the DPI. */
MVector2DT<int> ShownSize(const MBaseBitmap& image, MDrawer& drawer)
{
    if ((image.Flags & MBaseBitmap::ScaleWithDPI) == 0)
        return image.Size;
    // A missing or negative scale counts as 1, which avoids a division by zero. If the drawer
    // converts a width to 64 and PixelScale is 2, the shown width is 32.
    const int scale = image.PixelScale > 0 ? image.PixelScale : 1;
    return MVector2DT<int>(drawer.ConvertStandardX(image.Size.X) / scale, drawer.ConvertStandardY(image.Size.Y) / scale);
}

/** Alpha a scaled by b the way every content opacity is combined: ((a + 1) * b) >> 8. */
unsigned char Scale(int a, int b) noexcept
{
    // Adding 1 lets full opacity pass the other factor through unchanged: a = 255, b = 128 gives
    // 256 * 128 >> 8 = 128. A zero on either side gives 0.
    return static_cast<unsigned char>(((a + 1) * b) >> 8);
}
} // namespace

//==============================================================================
// MAlignedTextOut

void MAlignedTextOut(MDrawer& drawer, MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags,
                     MColor color, MColorOp::Enum op)
{
    // The processor test must come first, because the shadow decision below reads the line height
    // through it.
    if (color.A == 0 || font.Processor == nullptr)
        return;
    MCatchAllGuard("MDrawer::AlignedTextOut", [&] {
        // The core call takes coordinates with the drawer's origin added. The rectangle is a
        // by-value parameter, so shifting it here does not reach the caller.
        rect = MRectT<int>(rect.Left + drawer.Origin.X, rect.Top + drawer.Origin.Y, rect.Right + drawer.Origin.X,
                           rect.Bottom + drawer.Origin.Y);
        // The shadow fades with the text: an opaque colour gives TextShadowAlpha itself, a
        // half-transparent one about half of it.
        const int shadow = ((color.A + 1) * drawer.TextShadowAlpha) >> 8;
        if (font.Processor->LineHeight >= 11 && shadow > 0)
        {
            // The shadow takes the inverted colour, so white text gets a black one. It is drawn
            // before the text and one pixel down and right, so that the text lies on top of it.
            const MColor shadowColor(static_cast<unsigned char>(255 - color.R), static_cast<unsigned char>(255 - color.G),
                                     static_cast<unsigned char>(255 - color.B), static_cast<unsigned char>(shadow));
            drawer.AlignedTextOutCore(font, MRectT<int>(rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1),
                                      text, flags, shadowColor, op);
        }
        drawer.AlignedTextOutCore(font, rect, text, flags, color, op);
    });
}

//==============================================================================
// MContentData: life cycle

MContentData::MContentData()
{
    // The member initialisers have already set zero flags and null pointers, so the release inside
    // SetDefaults finds nothing to delete.
    SetDefaults();
}

// The document pointer is left out of the list and starts null until its deep copy is made. The
// renderer pointer is copied as it stands, which is right for one that belongs to the caller. A
// new field must be added to this list by hand, or copy-on-write would lose its value.
MContentData::MContentData(const MContentData& source)
    : Flags(source.Flags), Text(source.Text), TextAlignment(source.TextAlignment), Alpha(source.Alpha),
      TextColor(source.TextColor), Color(source.Color), TextCallback(source.TextCallback), Font(source.Font),
      ImageAlignment(source.ImageAlignment), ImageAlpha(source.ImageAlpha), ImageColor(source.ImageColor),
      ImageKind(source.ImageKind), Image(source.Image), TextSide(source.TextSide),
      SpaceBetweenTextAndBitmap(source.SpaceBetweenTextAndBitmap), PaintCallback(source.PaintCallback),
      CustomRenderer(source.CustomRenderer), BorderSize(source.BorderSize), Alignment(source.Alignment),
      OwnedBitmap(source.OwnedBitmap)
{
    // An owned renderer needs its own duplicate, otherwise both records would delete the same
    // object.
    if ((Flags & OwnsCustom) != 0 && source.CustomRenderer != nullptr)
        CustomRenderer = source.CustomRenderer->Duplicate().release();
    if (source.STML != nullptr)
        STML = new MSTML(*source.STML);
}

MContentData::~MContentData()
{
    ReleaseOwned();
}

void MContentData::ReleaseOwned() noexcept
{
    // The flag must still be intact here, because it alone tells an owned renderer from the
    // caller's. SetDefaults therefore calls this before it clears Flags.
    if ((Flags & OwnsCustom) != 0)
        delete CustomRenderer;
    // Clearing the pointers makes a second call harmless and leaves no dangling renderer or
    // document behind.
    CustomRenderer = nullptr;
    delete STML;
    STML = nullptr;
    OwnedBitmap.reset();
}

void MContentData::SetDefaults()
{
    // Must run before the flags are cleared, or an owned renderer would be taken for the caller's
    // and leak.
    ReleaseOwned();
    // The border values stay; whether they apply is part of the flags and goes with them.
    Flags = 0;
    Text = MStringT<60>();
    TextAlignment = MSet<char>(8);
    Alpha = 255;
    TextColor = MStdColor::Text;
    TextCallback = nullptr;
    Font = MStdFont::Default;
    ImageAlignment = MSet<unsigned char>(0);
    ImageAlpha = 255;
    ImageColor = MStdColor::Shape;
    ImageKind = ImageBitmap;
    Image.Pointer = nullptr;
    TextSide = MSide::Right;
    SpaceBetweenTextAndBitmap = 0;
    PaintCallback = nullptr;
}

void MContentData::Set(const MStringT<60>& text)
{
    Text = text;
    Flags |= HasText;
    // A callback left in place would win over the new text in GetShownText. An image set earlier
    // stays, so text and image can be combined by calling one setter after the other.
    TextCallback = nullptr;
}

void MContentData::Set(MBitmap& bitmap)
{
    Image.Pointer = &bitmap;
    ImageKind = ImageBitmap;
    Flags |= HasImage;
}

void MContentData::Set(MAlphaMask& mask)
{
    // Image is a union, so its member and ImageKind must change together; GetImage picks the
    // member to read by the kind.
    Image.Pointer = &mask;
    ImageKind = ImageAlphaMask;
    Flags |= HasImage;
}

void MContentData::Set(MStdIcon::Enum icon)
{
    // Just the number is stored. GetImage asks the drawer for the icon at each use, so a style
    // change shows without touching the record.
    Image.Index = icon;
    ImageKind = ImageStdIcon;
    Flags |= HasImage;
}

void MContentData::Set(MStdBitmap::Enum bitmap)
{
    Image.Index = bitmap;
    ImageKind = ImageStdBitmap;
    Flags |= HasImage;
}

void MContentData::SetSTML(const MStringT<60>& markup)
{
    // Must be read before SetDefaults, which resets TextAlignment to 8 and so drops the
    // single-line bit.
    const bool singleLine = TextAlignment.Has(MRenderingFlags::SingleLine);
    SetDefaults();
    Flags |= HasSTML;
    // The smart pointer keeps the document until it is loaded, so an exception from parsing frees
    // it and leaves the record with a null document.
    auto document = std::make_unique<MSTML>();
    document->SingleLine = singleLine;
    document->Load(markup);
    STML = document.release();
}

void MContentData::SetSTML(MSTML* document)
{
    // Takes ownership at once, so the document is freed if resetting the record throws. The caller
    // must not pass the document this record already holds, because SetDefaults deletes that one.
    std::unique_ptr<MSTML> owned(document);
    SetDefaults();
    Flags |= HasSTML;
    STML = owned.release();
}

void MContentData::SetBorderSize(const MVector2DT<int>& border)
{
    // Borders are stored in 16 bits, so values outside -32768 to 32767 do not survive the
    // conversion.
    BorderSize = MVector2DT<std::int16_t>(static_cast<std::int16_t>(border.X), static_cast<std::int16_t>(border.Y));
    Flags |= HasBorderX | HasBorderY;
}

//==============================================================================
// MContentData: derived quantities

int MContentData::GetBorderSizeX(MDrawer& drawer) const
{
    return (Flags & HasBorderX) != 0 ? BorderSize.X : drawer.GetMetrics(MStyleMetrics::XBorderInMContent);
}

int MContentData::GetBorderSizeY(MDrawer& drawer) const
{
    return (Flags & HasBorderY) != 0 ? BorderSize.Y : drawer.GetMetrics(MStyleMetrics::YBorderInMContent);
}

int MContentData::GetGap(MDrawer& drawer) const
{
    const int metric = drawer.GetMetrics(IsHorizontal(TextSide) ? MStyleMetrics::XSpaceInMContent
                                                                : MStyleMetrics::YSpaceInMContent);
    // The record's own distance can widen the style's gap but not narrow it: 2 against a metric of
    // 4 gives 4, and 10 gives 10.
    return std::max(SpaceBetweenTextAndBitmap, metric);
}

MStringT<60> MContentData::GetShownText(const MContent& content) const
{
    // A callback replaces the stored text entirely. The group markers are removed from the local
    // string, so measuring and painting agree on the text while GetText still returns it with its
    // markers.
    MStringT<60> text = TextCallback != nullptr ? TextCallback(content) : Text;
    MContent::ProcessText(text);
    return text;
}

MBaseBitmap* MContentData::GetImage(const MContent& content, MDrawer& drawer) const
{
    // Pointer kinds return what the caller supplied, index kinds ask the drawer, and the callback
    // decides at each call. Any of these may give null, so callers must test the result.
    switch (ImageKind)
    {
    case ImageBitmap:
    case ImageAlphaMask: return Image.Pointer;
    case ImageStdIcon: return drawer.GetIcon(MStdIcon::Enum(Image.Index));
    case ImageStdBitmap: return drawer.GetBitmap(MStdBitmap::Enum(Image.Index));
    case ImageCallback: return Image.Callback != nullptr ? Image.Callback(content) : nullptr;
    default: return nullptr;
    }
}

MVector2DT<int> MContentData::GetImageSize(const MContent& content, MDrawer& drawer) const
{
    if ((Flags & HasImage) == 0)
        return MVector2DT<int>(0, 0);
    // An image that cannot be found counts as (0, 0), so the measuring methods need no null test
    // of their own.
    const MBaseBitmap* image = GetImage(content, drawer);
    if (image == nullptr)
        return MVector2DT<int>(0, 0);
    return ShownSize(*image, drawer);
}

//==============================================================================
// MContentData: measuring

void MContentData::GetSize(const MContent& content, MDrawer& drawer, int& width, int& height) const
{
    const int borderX = GetBorderSizeX(drawer);
    const int borderY = GetBorderSizeY(drawer);
    width = 0;
    height = 0;
    if ((Flags & HasCustom) != 0)
    {
        // A paint callback has no way to report a size, so the content part stays 0 by 0 and just
        // the vertical border is added below.
        if (PaintCallback == nullptr && CustomRenderer != nullptr)
        {
            const MVector2DT<int> size = CustomRenderer->GetSize(content, drawer);
            width = size.X;
            height = size.Y;
        }
    }
    else if ((Flags & HasSTML) != 0 && STML != nullptr)
    {
        MSTMLState state = MakeDocumentState(*STML, drawer, Font);
        // The items' least heights are summed first, because GetWidth needs a height to find the
        // width that goes with it.
        for (MSTMLItem* item : STML->Items)
            height += item->ComputeTotallyMinimalHeight(state);
        width = STML->GetWidth(drawer, height, MStdFont::Enum(Font));
    }
    else if ((Flags & HasText) != 0)
    {
        MFont* font = FontOf(drawer, Font);
        const MStringT<60> text = GetShownText(content);
        MVector2DT<int> textSize(0, 0);
        // Empty text has no width but keeps the height of one line, so a control sized to its
        // content does not collapse when its text is cleared.
        if (font != nullptr)
            textSize = text.IsEmpty() ? MVector2DT<int>(0, font->Processor != nullptr ? font->Processor->LineHeight : 0)
                                      : font->GetTextSize(text);
        width = textSize.X;
        height = textSize.Y;
        if ((Flags & HasImage) != 0)
        {
            const MVector2DT<int> image = GetImageSize(content, drawer);
            const int gap = GetGap(drawer);
            if (IsHorizontal(TextSide))
            {
                // With a 16 by 16 image, text of 50 by 12 and a gap of 4, text at the side gives
                // 70 by 16, and text above or below gives 50 by 32, before borders.
                width = image.X + textSize.X + gap;
                height = std::max(image.Y, textSize.Y);
            }
            else
            {
                width = std::max(image.X, textSize.X);
                height = image.Y + textSize.Y + gap;
            }
        }
    }
    else if ((Flags & HasImage) != 0)
    {
        const MVector2DT<int> image = GetImageSize(content, drawer);
        width = image.X;
        height = image.Y;
    }
    // An empty content stays at width 0 instead of growing to two borders, while the height gets
    // its borders in either case.
    if (width > 0)
        width += 2 * borderX;
    height += 2 * borderY;
}

int MContentData::GetHeight(const MContent& content, MDrawer& drawer, int width, int* usedWidth) const
{
    const int borderX = GetBorderSizeX(drawer);
    const int borderY = GetBorderSizeY(drawer);
    // Layout works on the width between the borders. The borders are added back to the height and
    // to the used width at the end.
    const int inner = width - 2 * borderX;
    if ((Flags & HasCustom) != 0)
    {
        // Returns before usedWidth is written, so a caller that passes it must give the variable a
        // value beforehand.
        if (PaintCallback != nullptr || CustomRenderer == nullptr)
            return 0;
        const int height = CustomRenderer->GetHeight(content, drawer, inner, usedWidth);
        // Adds to what the renderer stored, so a renderer must write the used width whenever the
        // pointer is not null.
        if (usedWidth != nullptr)
            *usedWidth += 2 * borderX;
        return height + 2 * borderY;
    }
    if ((Flags & HasSTML) != 0 && STML != nullptr)
    {
        MSTMLState state = MakeDocumentState(*STML, drawer, Font);
        int height = 0;
        int widest = 0;
        // Items are stacked, so their heights add up, while the used width is that of the widest
        // one.
        for (MSTMLItem* item : STML->Items)
        {
            int used = 0;
            height += item->ComputeMinimalHeight(state, inner, used);
            widest = std::max(widest, used);
        }
        if (usedWidth != nullptr)
            *usedWidth = widest + 2 * borderX;
        return height + 2 * borderY;
    }
    int used = 0;
    MVector2DT<int> image(0, 0);
    if ((Flags & HasImage) != 0)
    {
        image = GetImageSize(content, drawer);
        used = image.X;
    }
    int contentHeight = image.Y;
    const MStringT<60> text = (Flags & HasText) != 0 ? GetShownText(content) : MStringT<60>();
    MFont* font = FontOf(drawer, Font);
    // Without text or a font, the image's own size stands as the answer.
    if (!text.IsEmpty() && font != nullptr)
    {
        MRenderingStringSource source(text, font);
        int textWidth = 0;
        if ((Flags & HasImage) == 0)
        {
            contentHeight = MRenderingDrawer::ComputeMinimalHeight(source, inner, &textWidth, TextAlignment);
            used = textWidth;
        }
        else if (IsHorizontal(TextSide))
        {
            const int gap = GetGap(drawer);
            // The text wraps in what the image and gap leave over: a width of 100 with borders of
            // 2, a 16-pixel image and a gap of 4 leaves 76. The used width then adds the image and
            // the gap back.
            const int textHeight =
                MRenderingDrawer::ComputeMinimalHeight(source, inner - gap - image.X, &textWidth, TextAlignment);
            used += gap + textWidth;
            contentHeight = std::max(textHeight, image.Y);
        }
        else
        {
            const int textHeight = MRenderingDrawer::ComputeMinimalHeight(source, inner, &textWidth, TextAlignment);
            used = std::max(used, textWidth);
            contentHeight = textHeight + GetGap(drawer) + image.Y;
        }
    }
    if (usedWidth != nullptr)
        *usedWidth = used + 2 * borderX;
    return contentHeight + 2 * borderY;
}

int MContentData::GetWidth(const MContent& content, MDrawer& drawer, int height) const
{
    const int borderX = GetBorderSizeX(drawer);
    // The reverse of GetHeight: borders come off the height first, and the result is the least
    // width whose layout fits what remains.
    const int inner = height - 2 * GetBorderSizeY(drawer);
    if ((Flags & HasCustom) != 0)
    {
        if (PaintCallback != nullptr || CustomRenderer == nullptr)
            return 0;
        return CustomRenderer->GetWidth(content, drawer, inner) + 2 * borderX;
    }
    if ((Flags & HasSTML) != 0 && STML != nullptr)
        return STML->GetWidth(drawer, inner, MStdFont::Enum(Font)) + 2 * borderX;
    const MVector2DT<int> image = GetImageSize(content, drawer);
    int width = image.X;
    const MStringT<60> text = (Flags & HasText) != 0 ? GetShownText(content) : MStringT<60>();
    MFont* font = FontOf(drawer, Font);
    // Text beside an image may use the full inner height. Text above or below it gets the height
    // less the image and gap, and the wider of the two decides.
    if (!text.IsEmpty() && font != nullptr)
    {
        MRenderingStringSource source(text, font);
        if ((Flags & HasImage) == 0)
            width = MRenderingDrawer::ComputeMinimalWidth(source, inner, TextAlignment);
        else if (IsHorizontal(TextSide))
            width = MRenderingDrawer::ComputeMinimalWidth(source, inner, TextAlignment) + GetGap(drawer) + image.X;
        else
            width = std::max(image.X, MRenderingDrawer::ComputeMinimalWidth(source, inner - image.Y - GetGap(drawer),
                                                                           TextAlignment));
    }
    return width + 2 * borderX;
}

bool MContentData::CanWrap() const
{
    // Follows the same order as measuring: a custom form or document decides alone, whatever text
    // flags are set. An image without text cannot wrap.
    if ((Flags & HasCustom) != 0)
        return false;
    if ((Flags & HasSTML) != 0)
        return STML != nullptr && STML->IsPlastic();
    return (Flags & HasText) != 0 && !TextAlignment.Has(MRenderingFlags::SingleLine);
}

int MContentData::GetMinimalWidth(const MContent& content, MDrawer& drawer) const
{
    const int borderX = GetBorderSizeX(drawer);
    if ((Flags & HasCustom) != 0)
    {
        if (PaintCallback != nullptr || CustomRenderer == nullptr)
            return 0;
        return CustomRenderer->GetMinimalWidth(content, drawer) + 2 * borderX;
    }
    if ((Flags & HasSTML) != 0 && STML != nullptr)
    {
        MSTMLState state = MakeDocumentState(*STML, drawer, Font);
        int widest = 0;
        // Stacked items share one width, so the item that needs the most sets the minimum for the
        // document.
        for (MSTMLItem* item : STML->Items)
            widest = std::max(widest, item->ComputeTotallyMinimalWidth(state));
        return widest + 2 * borderX;
    }
    const MVector2DT<int> image = GetImageSize(content, drawer);
    int width = image.X;
    const MStringT<60> text = (Flags & HasText) != 0 ? GetShownText(content) : MStringT<60>();
    MFont* font = FontOf(drawer, Font);
    if (!text.IsEmpty() && font != nullptr)
    {
        MRenderingStringSource source(text, font);
        const int textWidth = MRenderingDrawer::ComputeTotallyMinimalWidth(source, TextAlignment);
        // Without an image its width is 0 and the gap is left out, so TextSide makes no difference
        // to plain text.
        if (IsHorizontal(TextSide))
        {
            width = textWidth + image.X;
            if ((Flags & HasImage) != 0)
                width += std::max(drawer.GetMetrics(MStyleMetrics::XSpaceInMContent), SpaceBetweenTextAndBitmap);
        }
        else
            width = std::max(image.X, textWidth);
    }
    return width + 2 * borderX;
}

int MContentData::GetMinimalHeight(const MContent& content, MDrawer& drawer) const
{
    const int borderY = GetBorderSizeY(drawer);
    if ((Flags & HasCustom) != 0)
    {
        if (PaintCallback != nullptr || CustomRenderer == nullptr)
            return 0;
        return CustomRenderer->GetMinimalHeight(content, drawer) + 2 * borderY;
    }
    if ((Flags & HasSTML) != 0 && STML != nullptr)
    {
        MSTMLState state = MakeDocumentState(*STML, drawer, Font);
        int height = 0;
        for (MSTMLItem* item : STML->Items)
            height += item->ComputeTotallyMinimalHeight(state);
        return height + 2 * borderY;
    }
    const MVector2DT<int> image = GetImageSize(content, drawer);
    int height = image.Y;
    const MStringT<60> text = (Flags & HasText) != 0 ? GetShownText(content) : MStringT<60>();
    MFont* font = FontOf(drawer, Font);
    if (!text.IsEmpty() && font != nullptr)
    {
        // One line per paragraph: the layout over an unbounded width without flags.
        MRenderingStringSource source(text, font);
        // An empty flag set replaces TextAlignment here, so the record's layout flags have no
        // influence on the minimal height.
        const int textHeight = MRenderingDrawer::ComputeMinimalHeight(source, 2147483645, nullptr, MSet<char>(0));
        if (IsHorizontal(TextSide))
            height = std::max(image.Y, textHeight);
        else
        {
            height = textHeight + image.Y;
            if ((Flags & HasImage) != 0)
                height += std::max(drawer.GetMetrics(MStyleMetrics::YSpaceInMContent), SpaceBetweenTextAndBitmap);
        }
    }
    return height + 2 * borderY;
}

//==============================================================================
// MContentData: painting

void MContentData::Paint(const MContent& content, MDrawer& drawer, const MRectT<int>& rect,
                         const MAlignment::Enum* alignment, unsigned char alpha) const
{
    const int borderX = GetBorderSizeX(drawer);
    const int borderY = GetBorderSizeY(drawer);
    MRectT<int> area = rect;

    // A value of -1 selects the record's own Color; other values are looked up in the drawer, so
    // they follow the style.
    MColor textColor = TextColor == -1 ? Color : drawer.GetColor(MStdColor::Enum(TextColor));
    // Three opacities are combined in two steps. With an opaque colour, Alpha 128 and alpha 128,
    // the first step gives 128 and the second 129 * 128 >> 8 = 64.
    textColor.A = static_cast<unsigned char>((((((textColor.A + 1) * Alpha) >> 8) + 1) * alpha) >> 8);

    const int placement = alignment != nullptr ? int(*alignment) : int(Alignment);
    // Left-top content already starts where the rectangle starts, so this common case is spared
    // the measuring.
    if (placement != MAlignment::LeftTop)
    {
        // The height is measured for the full width, then the least width that still fits that
        // height. Wrapped text is thus placed as a tight block. A result of 0, as for a paint
        // callback, leaves the whole rectangle in use.
        const int height = GetHeight(content, drawer, area.Right - area.Left + 1, nullptr);
        const int width = GetWidth(content, drawer, height);
        if (width > 0 && height > 0)
        {
            const int fullWidth = area.Right - area.Left + 1;
            const int fullHeight = area.Bottom - area.Top + 1;
            const int w = std::min(width, fullWidth);
            const int h = std::min(height, fullHeight);
            // Bit 2 means right, bit 1 left, neither centred; 8, 4 and neither do the same for
            // bottom, top and middle. In columns 0 to 99, a width of 40 covers 60 to 99 at the
            // right and 30 to 69 when centred. Left keeps the full width.
            if ((placement & 2) != 0)
                area.Left = area.Right + 1 - w;
            else if ((placement & 1) == 0)
            {
                area.Left += (fullWidth - w) / 2;
                area.Right = area.Left + w - 1;
            }
            if ((placement & 8) != 0)
                area.Top = area.Bottom + 1 - h;
            else if ((placement & 4) == 0)
            {
                // An image shrinks to the rectangle; a plain text taller than it overflows it evenly
                // and is clipped, so that a squeezed button's caption keeps its middle instead of
                // losing its lower half.
                const int shown = (Flags & (HasImage | HasCustom | HasSTML)) == 0 ? height : h;
                // Text 30 high in rows 0 to 19 gets Top -5 and Bottom 24, overflowing by five rows
                // at each end.
                area.Top += (fullHeight - shown) / 2;
                area.Bottom = area.Top + shown - 1;
            }
        }
    }
    // Borders come off after placing because the measured sizes include them. Edges are inclusive:
    // 0 to 99 with a border of 3 becomes 3 to 96.
    area = MRectT<int>(area.Left + borderX, area.Top + borderY, area.Right - borderX, area.Bottom - borderY);

    // Clips to the caller's rectangle, not to the placed area, since that area may be taller. The
    // object must live until painting ends.
    MClipRect clip(drawer, rect, 1);
    if (clip.IsEmpty())
        return;

    // Custom form, then document, then text and image: the same order as in measuring, so that the
    // painted form is the one that was measured.
    if ((Flags & HasCustom) != 0)
    {
        if (PaintCallback != nullptr)
            PaintCallback(content, drawer, area, textColor.A);
        else if (CustomRenderer != nullptr)
            CustomRenderer->Paint(content, drawer, area, textColor.A);
        return;
    }
    if ((Flags & HasSTML) != 0)
    {
        if (STML != nullptr)
            STML->Paint(drawer, area, false, MStdFont::Enum(Font), TextColor == -1 ? textColor : MColor(0, 0, 0, 0));
        return;
    }
    // Images have an opacity of their own: ImageAlpha and the caller's alpha count, while Alpha
    // and the text colour do not.
    const unsigned char imageAlpha = Scale(alpha, ImageAlpha);
    MFont* font = FontOf(drawer, Font);
    if ((Flags & HasText) != 0)
    {
        const MStringT<60> text = GetShownText(content);
        MBaseBitmap* image = (Flags & HasImage) != 0 ? GetImage(content, drawer) : nullptr;
        // An icon the style lacks gives null here, and the text then takes the whole area with no
        // room kept for the image.
        if (image == nullptr)
        {
            if (font != nullptr)
                MAlignedTextOut(drawer, *font, area, text, TextAlignment, textColor, MColorOp::AlphaBlend);
            return;
        }
        const MVector2DT<int> size = GetImageSize(content, drawer);
        const int gap = GetGap(drawer);
        // Both parts start as the full area and are cut along one axis. On the other axis they
        // keep its full extent, where the alignment flags place them.
        MRectT<int> textArea = area;
        MRectT<int> imageArea = area;
        switch (TextSide)
        {
        // In columns 0 to 99 with a 16-pixel image and a gap of 4, text on the left ends at 79 and
        // the image covers 84 to 99.
        case MSide::Left:
            textArea.Right = area.Right - size.X - gap;
            imageArea.Left = area.Right - size.X + 1;
            break;
        case MSide::Top:
            textArea.Bottom = area.Bottom - size.Y - gap;
            imageArea.Top = area.Bottom - size.Y + 1;
            break;
        case MSide::Bottom:
            textArea.Top = area.Top + size.Y + gap;
            imageArea.Bottom = area.Top + size.Y - 1;
            break;
        // Covers Right and any unknown side. With the same numbers the image covers 0 to 15 and
        // the text starts at 20.
        default:
            textArea.Left = area.Left + size.X + gap;
            imageArea.Right = area.Left + size.X - 1;
            break;
        }
        if (font != nullptr)
            MAlignedTextOut(drawer, *font, textArea, text, TextAlignment, textColor, MColorOp::AlphaBlend);
        PaintImage(drawer, imageArea, *image, ImageAlignment, imageAlpha, MColorOp::AlphaBlend);
        return;
    }
    if ((Flags & HasImage) != 0)
        if (MBaseBitmap* image = GetImage(content, drawer))
            PaintImage(drawer, area, *image, ImageAlignment, imageAlpha, MColorOp::AlphaBlend);
}

void MContentData::PaintImage(MDrawer& drawer, const MRectT<int>& rect, MBaseBitmap& image,
                              MSet<unsigned char> imageAlignment, unsigned char alpha, MColorOp::Enum op) const
{
    // The source rectangle is in the image's own pixels and inclusive, while the size is the one
    // shown, so scaling for the DPI happens in the blit.
    const MVector2DT<int> size = ShownSize(image, drawer);
    const MRectT<int> source(0, 0, image.Size.X - 1, image.Size.Y - 1);
    // The image's own class decides how it is drawn, so an image callback may give either kind.
    if (auto* mask = dynamic_cast<MAlphaMask*>(&image))
    {
        // A mask has no colours of its own, so it is filled with ImageColor, or with Color for -1,
        // faded by the combined opacity.
        MColor color = ImageColor == -1 ? Color : drawer.GetColor(MStdColor::Enum(ImageColor));
        color.A = Scale(color.A, alpha);
        drawer.AlignedBlt(rect, *mask, source, imageAlignment, color, op, size);
    }
    else if (auto* bitmap = dynamic_cast<MBitmap*>(&image))
    {
        // A bitmap takes just the opacity of the style's shape colour, so a style that fades its
        // shapes fades bitmaps as well.
        const unsigned char bitmapAlpha = Scale(drawer.GetColor(MStdColor::Shape).A, alpha);
        drawer.AlignedBlt(rect, *bitmap, source, imageAlignment, bitmapAlpha, op, size);
    }
}

//==============================================================================
// MContentData: definitions

void MContentData::LoadDefinition(MXmlItem& item)
{
    // Markup must be read first and excludes text and images, because SetSTML resets the record;
    // the settings below would be lost if they were read before it.
    if (item.HasAttribute("stml"))
        SetSTML(item.GetAttribute().GetString());
    else
    {
        if (item.HasAttribute("text"))
            Set(item.GetAttribute().GetString());
        // An icon wins when both attributes are given. GetAttribute takes no name and reads the
        // one HasAttribute has just found, so each pair must stay together.
        if (item.HasAttribute("icon"))
            Set(MStdIcon::ParseString(item.GetAttribute().GetString()));
        else if (item.HasAttribute("bitmap"))
            Set(MStdBitmap::ParseString(item.GetAttribute().GetString()));
    }
    if (item.HasAttribute("font"))
        Font = MStdFont::ParseString(item.GetAttribute().GetString());
    if (item.HasAttribute("alignment"))
        Alignment = static_cast<std::uint8_t>(MAlignment::ParseString(item.GetAttribute().GetString()));
    // Each axis has its own flag, so a definition can fix one border and leave the other to the
    // style.
    if (item.HasAttribute("borderx"))
    {
        BorderSize.X = item.GetAttribute().GetInt16();
        Flags |= HasBorderX;
    }
    if (item.HasAttribute("bordery"))
    {
        BorderSize.Y = item.GetAttribute().GetInt16();
        Flags |= HasBorderY;
    }
    if (item.HasAttribute("spacebetweentextandbitmap"))
        SpaceBetweenTextAndBitmap = item.GetAttribute().GetInt32();
}

//==============================================================================
// MContent

MContent::MContent(const MStringT<60>& text, MSet<char> textAlignment)
{
    // A new handle has no record yet, so one is created and filled directly, with no need for
    // copy-on-write.
    MContentData& data = CreateShared();
    data.Set(text);
    data.TextAlignment = textAlignment;
}

// The text must be a null-terminated string and not a null pointer, because strlen reads it.
MContent::MContent(const char* text, MSet<char> textAlignment)
    : MContent(MStringT<60>(text, static_cast<int>(std::strlen(text))), textAlignment)
{
}

MContent::MContent(MStdIcon::Enum icon, MSet<unsigned char> imageAlignment)
{
    MContentData& data = CreateShared();
    data.Set(icon);
    data.ImageAlignment = imageAlignment;
}

MContent::MContent(MStdBitmap::Enum bitmap, MSet<unsigned char> imageAlignment)
{
    MContentData& data = CreateShared();
    data.Set(bitmap);
    data.ImageAlignment = imageAlignment;
}

MContent::MContent(MBitmap& bitmap, MSet<unsigned char> imageAlignment)
{
    MContentData& data = CreateShared();
    data.Set(bitmap);
    data.ImageAlignment = imageAlignment;
}

MContent::MContent(MAlphaMask& mask, MStdColor::Enum color, MSet<unsigned char> imageAlignment)
{
    MContentData& data = CreateShared();
    data.Set(mask);
    data.ImageColor = color;
    data.ImageAlignment = imageAlignment;
}

MContent::MContent(MSTML* document)
{
    // Holds the document while the record is created, so a failure there frees it. Ownership moves
    // on when SetSTML is called.
    std::unique_ptr<MSTML> owned(document);
    CreateShared().SetSTML(owned.release());
}

MContent::MContent(const MStringT<60>& text, MStdIcon::Enum icon, MSide::Enum side)
{
    // Setting text and icon sets both flags, which makes the record lay them out together; side
    // says where the text stands.
    MContentData& data = CreateShared();
    data.Set(text);
    data.Set(icon);
    data.TextSide = side;
}

MContent::MContent(const char* text, MStdIcon::Enum icon, MSide::Enum side)
    : MContent(MStringT<60>(text, static_cast<int>(std::strlen(text))), icon, side)
{
}

MContent::MContent(const char* text, MAlphaMask& mask, MStdColor::Enum color, MSide::Enum side)
{
    MContentData& data = CreateShared();
    data.Set(MStringT<60>(text, static_cast<int>(std::strlen(text))));
    data.Set(mask);
    data.ImageColor = color;
    data.TextSide = side;
}

MContent::MContent(const char* text, MBitmap& bitmap, MSide::Enum side)
{
    MContentData& data = CreateShared();
    data.Set(MStringT<60>(text, static_cast<int>(std::strlen(text))));
    data.Set(bitmap);
    data.TextSide = side;
}

MContent::MContent(const MVariant& value, MSet<char> textAlignment)
{
    MContentData& data = CreateShared();
    data.Set(value.GetString());
    data.TextAlignment = textAlignment;
}

const MContentData& MContent::Data() const noexcept
{
    // The reference is valid while this handle keeps its record, so it should not be held across a
    // change or an assignment.
    const MContentData* data = Get();
    return data != nullptr ? *data : DefaultRecord();
}

MContentData& MContent::ChangeShared()
{
    if (Get() == nullptr)
        return CreateShared();
    // The record was made writable; only this handle's view of it is const.
    return const_cast<MContentData&>(*Get());
}

MStringT<60> MContent::GetText() const
{
    const MContentData& data = Data();
    // Returns the text with its " # " markers, unlike GetShownText, so it suits reading the value
    // back rather than measuring it.
    return data.TextCallback != nullptr ? data.TextCallback(*this) : data.Text;
}

bool MContent::ShowsSomething() const
{
    const MContentData& data = Data();
    // Goes by the flags, without a drawer, so an icon the style lacks still counts as shown. A
    // text callback is called for its current text.
    if ((data.Flags & (MContentData::HasImage | MContentData::HasSTML | MContentData::HasCustom)) != 0)
        return true;
    return (data.Flags & MContentData::HasText) != 0 && !GetText().IsEmpty();
}

void MContent::ProcessText(MStringT<60>& text)
{
    // For example, "12 # 500" becomes "12 500". GetShownText applies this for measuring and
    // painting.
    text.ReplaceAllT(MStringT<60>(" # "), MStringT<60>(" "), 1);
}

void MContent::SetTextValue(const MStringT<60>& text)
{
    // Unlike Set, this leaves the callback alone, so with one present the stored text changes but
    // the displayed text does not. Image and layout settings are kept.
    MContentData& data = Change();
    data.Text = text;
    data.Flags |= MContentData::HasText;
}

MBaseBitmap* MContent::GetBitmap(MDrawer& drawer) const
{
    // Does not test HasImage, but a default record holds a null bitmap pointer, so a content
    // without an image gives null.
    return Data().GetImage(*this, drawer);
}

void MContent::LoadDefinition(MXmlItem& item)
{
    // Going through Change() keeps the loaded settings out of other handles that share the record.
    Change().LoadDefinition(item);
}
