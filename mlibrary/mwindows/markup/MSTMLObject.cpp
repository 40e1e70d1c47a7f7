/*
 * Measures and paints the non-text items of a markup document. ProcessAttributes stores what the
 * tag asks for, GetObjectSize reports the natural size, and Prepare turns that and the requested
 * height into Height. Paint then works out the extent and position within the given rectangle,
 * cuts the result to that rectangle and hands it to the PaintObject of the concrete kind.
 * Rectangles are inclusive throughout, so a width is Right - Left + 1, and sums are made in long
 * long before ClampToInt brings them back to int.
 */
#include "mwindows/markup/MSTMLObject.h"

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/markup/MSTMLSupport_p.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <climits>
#include <cmath>

using MSTMLSupport::ClampToInt;

namespace
{
/** The pixel size of a picture; one that scales with the style is converted by it. */
MVector2DT<int> PictureSize(MDrawer& drawer, const MBaseBitmap& picture)
{
    if ((picture.Flags & MBaseBitmap::ScaleWithDPI) == 0)
        return picture.Size;
    // A scale of zero or less counts as 1, which keeps the divisions below defined. With a scale
    // of 2, a width that the style converts to 96 gives 48 pixels.
    const int factor = picture.PixelScale > 0 ? picture.PixelScale : 1;
    return MVector2DT<int>(drawer.ConvertStandardX(picture.Size.X) / factor,
                           drawer.ConvertStandardY(picture.Size.Y) / factor);
}

/** The extent of a requested size in `available` pixels, or of the natural size when none is requested. */
int RequestedExtent(MDrawer& drawer, const MSTMLSize& size, int available, int natural, bool horizontal)
{
    // A Value of 0 means that nothing was requested. A style metric is exempt because its length
    // comes from Metric, and its Value may be left at 0.
    if (size.Value == 0 && size.Kind != MSTMLSize::StyleMetric)
        return natural;
    // Wide enough for a percentage times the available pixels, which could overflow an int.
    long long extent;
    if (size.Kind == MSTMLSize::StyleMetric)
        extent = std::min(drawer.GetMetrics(size.Metric), available);
    else if (size.Kind == MSTMLSize::Percent)
        extent = static_cast<long long>(size.Value) * available / 100; // not limited to the space
    else
        extent = std::min(horizontal ? drawer.ConvertStandardX(size.Value) : drawer.ConvertStandardY(size.Value),
                          available);
    // A request can enlarge an object but not shrink it. With 200 pixels available and a natural
    // width of 50, 10 percent gives 20 and is raised to 50, while 50 percent gives 100.
    return ClampToInt(std::max<long long>(extent, natural));
}

/**
 * Where an extent starts in [start, end] by an alignment: both object layouts number their
 * values alike (0 left or top, 1 centre, 2 right or bottom).
 */
long long Place(int start, int end, int available, int extent, int align)
{
    // Paint passes either alignment as a plain int and the code below compares it with the
    // horizontal names only, so the two enumerations must keep the same numbers.
    static_assert(int(MHorizontalObjectLayout::Left) == int(MVerticalObjectLayout::Top) &&
                  int(MHorizontalObjectLayout::Right) == int(MVerticalObjectLayout::Bottom));
    // An extent that fills or exceeds the space starts at the beginning, so that the surplus lies
    // at the far end, where Paint cuts it off.
    if (extent >= available || align == MHorizontalObjectLayout::Left)
        return start;
    // The + 1 is due to the inclusive end: in 0 to 99, an extent of 20 starts at 80 and covers 80
    // to 99.
    if (align == MHorizontalObjectLayout::Right)
        return static_cast<long long>(end) - extent + 1;
    // In 0 to 99, an extent of 20 gives (0 + 99 - 20 + 1) / 2 = 40 and covers 40 to 59.
    return (static_cast<long long>(start) + end - extent + 1) / 2;
}

/**
 * Draws a mask centred in rect in a colour, shrunk with its aspect ratio kept when it is
 * larger than rect; returns nothing.
 */
// FIXME: the drawer's own aligned blit replaces this once the drawer offers it.
void PaintMaskCentred(MDrawer& drawer, MRectT<int> rect, MAlphaMask& mask, MColor colour)
{
    // All four lengths are distances between the first and last pixel, one less than the pixel
    // count, so that they can be added to inclusive coordinates directly.
    long long e = mask.Size.X - 1;
    long long f = mask.Size.Y - 1;
    const long long dw = static_cast<long long>(rect.Right) - rect.Left;
    const long long dh = static_cast<long long>(rect.Bottom) - rect.Top;
    // Also leaves out masks and rectangles that are just one pixel wide or high; past this point
    // the divisors e and f are positive.
    if (e <= 0 || f <= 0 || dw <= 0 || dh <= 0)
        return;
    if (e > dw || f > dh)
    {
        // Compares dh / f with dw / e by cross-multiplication to find the tighter side. For e =
        // 40, f = 20 in a 20 by 20 space, 800 is not below 400, so the width limits and the result
        // is e = 20, f = 10.
        if (dh * e < dw * f)
        {
            // Needs the old f, so f may be replaced only afterwards; the other branch has the same
            // dependency on e.
            e = dh * e / f;
            f = dh;
        }
        else
        {
            f = dw * f / e;
            e = dw;
        }
    }
    const int x = ClampToInt(rect.Left + (dw - e + 1) / 2);
    const int y = ClampToInt(rect.Top + (dh - f + 1) / 2);
    const MRectT<int> target(x, y, ClampToInt(x + e), ClampToInt(y + f));
    // An unshrunk mask is drawn directly in the colour. A shrunk one needs a coloured bitmap to
    // stretch, and nothing is painted when the mask yields none.
    if (e == mask.Size.X - 1 && f == mask.Size.Y - 1)
        drawer.BitBltImage(target, mask, MVector2DT<int>(0, 0), colour, MColorOp::AlphaBlend);
    else if (MBitmap* coloured = mask.GetBitmap(colour))
        drawer.StretchBlt(target, *coloured, MRectT<int>(0, 0, mask.Size.X - 1, mask.Size.Y - 1), 255,
                          MColorOp::AlphaBlend);
}

/** A position between left and left + width for x in [low, high]; the left edge when the range gives none. */
int IndicatorPosition(int left, double width, double x, double low, double high)
{
    double position = left;
    // Equal bounds would divide by zero, so the position then stays at the left edge. Otherwise,
    // left 10, width 100 and x 0.25 in a range of 0 to 1 give 35.
    if (high != low)
        position = left + (x - low) * width / (high - low);
    // Catches infinities and NaN, which can come from extreme attribute values and have no defined
    // conversion to int.
    if (!std::isfinite(position))
        return left;
    // Limited while still a double, because converting a value outside the range of int is
    // undefined.
    return static_cast<int>(std::clamp(std::trunc(position), double(INT_MIN), double(INT_MAX)));
}
}

//==============================================================================
// MSTMLSize

void MSTMLSize::ParseString(const MStringT<60>& text)
{
    // Besides resetting the size, this return makes the access to text[0] below valid.
    if (text.IsEmpty())
    {
        Kind = Units;
        Value = 0;
        return;
    }
    // Only a leading digit makes a number; a sign or a space in front sends the text to the style
    // metric branch.
    if (text[0].Code >= u'0' && text[0].Code <= u'9')
    {
        // The value is capped after each digit, so a long run of digits stays at MaximalLength
        // instead of overflowing.
        long long value = 0;
        for (int i = 0; i < text.GetLength() && text[i].Code >= u'0' && text[i].Code <= u'9'; ++i)
            value = std::min<long long>(value * 10 + (text[i].Code - u'0'), MSTMLSupport::MaximalLength);
        Value = static_cast<int32_t>(value);
        // Text after the digits matters only for the percent sign: "50%" is 50 percent, "12px" is
        // 12 units, and "12.5%" is 12 percent.
        Kind = text.SearchCST(MStringT<60>("%"), 0) >= 0 ? Percent : Units;
        return;
    }
    // Value keeps whatever it held, which is why RequestedExtent does not look at it for this
    // kind.
    Kind = StyleMetric;
    Metric = MStyleMetrics::ParseString(text);
}

//==============================================================================
// MSTMLObject

MSTMLObject::~MSTMLObject() = default;

// Rectangles and indicators keep this one-pixel size, so their visible extent comes from the
// requested width and height.
MVector2DT<int> MSTMLObject::GetObjectSize(MSTMLState&)
{
    return MVector2DT<int>(1, 1);
}

// The space offered is ignored, so Height can exceed the height left; Paint later cuts the object
// to the rectangle it really gets. A percentage has no effect here and is resolved only in Paint,
// against that rectangle's height.
int MSTMLObject::Prepare(MSTMLState& state, MVector2DT<int>)
{
    int height = GetObjectSize(state).Y;
    if (RequestedHeight.Kind == MSTMLSize::Units)
        height = std::max(height, state.Drawer->ConvertStandardY(RequestedHeight.Value));
    else if (RequestedHeight.Kind == MSTMLSize::StyleMetric)
        height = std::max(height, state.Drawer->GetMetrics(RequestedHeight.Metric));
    Height = height;
    return Height;
}

// The offered width is ignored as well, so usedWidth can come out larger than it.
int MSTMLObject::ComputeMinimalHeight(MSTMLState& state, int, int& usedWidth)
{
    const MVector2DT<int> size = GetObjectSize(state);
    usedWidth = size.X;
    return size.Y;
}

// An object cannot be broken into parts, so its natural width is also its narrowest.
int MSTMLObject::ComputeTotallyMinimalWidth(MSTMLState& state)
{
    return GetObjectSize(state).X;
}

int MSTMLObject::ComputeTotallyMinimalHeight(MSTMLState& state)
{
    return GetObjectSize(state).Y;
}

// GetObjectSize is given no width, so the height cannot depend on one.
bool MSTMLObject::IsPlastic() const
{
    return false;
}

void MSTMLObject::Paint(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    MDrawer& drawer = *state.Drawer;
    const MVector2DT<int> natural = GetObjectSize(state);
    // Counted in long long because Right - Left + 1 can exceed the range of int for extreme
    // rectangles.
    const int width = ClampToInt(static_cast<long long>(rect.Right) - rect.Left + 1);
    const int height = ClampToInt(static_cast<long long>(rect.Bottom) - rect.Top + 1);
    const int w = RequestedExtent(drawer, RequestedWidth, width, natural.X, true);
    const int h = RequestedExtent(drawer, RequestedHeight, height, natural.Y, false);
    const long long x = Place(rect.Left, rect.Right, width, w, Align);
    const long long y = Place(rect.Top, rect.Bottom, height, h, VAlign);
    // Limits all four edges to rect. In 0 to 99, a width of 150 percent gives w = 150 and x = 0,
    // and the right edge 149 is cut to 99; PaintObject gets the cut rectangle, so a bitmap is
    // squeezed into it rather than cropped.
    PaintObject(state,
                MRectT<int>(ClampToInt(std::max<long long>(x, rect.Left)), ClampToInt(std::max<long long>(y, rect.Top)),
                            ClampToInt(std::min<long long>(x + w - 1, rect.Right)),
                            ClampToInt(std::min<long long>(y + h - 1, rect.Bottom))),
                inverted);
}

// Not virtual: each kind has its own version that calls this one first, so the call must be made
// on the concrete type. Attributes are applied in list order, so a repeated name overrides the
// earlier one, and names not listed here are passed over.
void MSTMLObject::ProcessAttributes(const MAttributeList& attributes)
{
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "width"))
            RequestedWidth.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "height"))
            RequestedHeight.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "align"))
            Align = MHorizontalObjectLayout::ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "valign"))
            VAlign = MVerticalObjectLayout::ParseString(attribute.Value);
    }
}

//==============================================================================
// MSTMLImage

std::unique_ptr<MSTMLItem> MSTMLImage::Duplicate() const
{
    // Copies the source, sizes and alignments only; the pictures are looked up through the state,
    // so both copies show the same one.
    return std::make_unique<MSTMLImage>(*this);
}

void MSTMLImage::ProcessAttributes(const MAttributeList& attributes)
{
    MSTMLObject::ProcessAttributes(attributes);
    // Each of the four names sets Source and SourceValue together. When a tag has several of them,
    // the last one decides.
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "id"))
        {
            Source = DocumentPicture;
            uint32_t packed = 0;
            // The first character goes into the lowest byte, and only the low eight bits of each
            // count. "AB" gives 0x41 + 0x42 * 256 = 16961; characters after the fourth are
            // ignored, and an empty id gives 0.
            for (int i = 0; i < 4 && i < attribute.Value.GetLength(); ++i)
                packed |= static_cast<uint32_t>(attribute.Value[i].Code & 0xFF) << (8 * i);
            SourceValue = static_cast<int32_t>(packed);
        }
        else if (MSTMLSupport::Is(attribute, "number"))
        {
            // Addresses the same picture table as "id", but with the value written out instead of
            // packed from characters.
            Source = DocumentPicture;
            SourceValue = MSTMLSupport::GetInt32(attribute.Value);
        }
        else if (MSTMLSupport::Is(attribute, "icon"))
        {
            Source = StdIcon;
            SourceValue = MStdIcon::ParseString(attribute.Value);
        }
        else if (MSTMLSupport::Is(attribute, "bitmap"))
        {
            Source = StdBitmap;
            SourceValue = MStdBitmap::ParseString(attribute.Value);
        }
    }
}

// The picture is looked up anew at each call and nothing is cached. The choice of source must stay
// the same as in PaintObject, or the space reserved would not fit what is drawn.
MVector2DT<int> MSTMLImage::GetObjectSize(MSTMLState& state)
{
    MDrawer& drawer = *state.Drawer;
    const MBaseBitmap* picture = nullptr;
    if (Source == StdBitmap)
        picture = drawer.GetBitmap(static_cast<MStdBitmap::Enum>(SourceValue));
    else if (Source == StdIcon)
        picture = drawer.GetIcon(static_cast<MStdIcon::Enum>(SourceValue));
    else if (Source == DocumentPicture && state.Document != nullptr)
    {
        // A registered bitmap takes precedence over a mask; an entry with neither leaves the size
        // at (0, 0).
        if (const MSTML::Image* image = state.Document->FindImage(SourceValue))
            picture = image->Bitmap != nullptr ? static_cast<const MBaseBitmap*>(image->Bitmap) : image->Mask;
    }
    return picture != nullptr ? PictureSize(drawer, *picture) : MVector2DT<int>(0, 0);
}

void MSTMLImage::PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    MDrawer& drawer = *state.Drawer;
    MBitmap* bitmap = nullptr;
    MAlphaMask* mask = nullptr;
    if (Source == StdBitmap)
        bitmap = drawer.GetBitmap(static_cast<MStdBitmap::Enum>(SourceValue));
    else if (Source == StdIcon)
        mask = drawer.GetIcon(static_cast<MStdIcon::Enum>(SourceValue));
    else if (Source == DocumentPicture && state.Document != nullptr)
    {
        // At most one of bitmap and mask is set here, with the bitmap preferred as in
        // GetObjectSize.
        if (const MSTML::Image* image = state.Document->FindImage(SourceValue))
        {
            bitmap = image->Bitmap;
            mask = bitmap == nullptr ? image->Mask : nullptr;
        }
    }
    // The bitmap fills rect without keeping its aspect ratio and takes its opacity from the
    // style's shape colour. It looks the same in an inverted item, as only masks react to
    // inverted.
    if (bitmap != nullptr)
        drawer.StretchBlt(rect, *bitmap, MRectT<int>(0, 0, bitmap->Size.X - 1, bitmap->Size.Y - 1),
                          drawer.GetColor(MStdColor::Shape).A, MColorOp::AlphaBlend);
    else if (mask != nullptr)
    {
        MColor colour = state.TextColor;
        // An icon is a shape (see MSTMLSupport::ShapeInTextColor), in the document's text colour.
        colour.A = std::min(colour.A, drawer.GetColor(MStdColor::Shape).A);
        // The background of an inverted item is filled in the text colour, so a mask in that same
        // colour would not stand out.
        if (inverted)
            colour.SetMostDifferentBrightness();
        // A requested size larger than the mask only moves it, since masks are centred and never
        // enlarged.
        PaintMaskCentred(drawer, rect, *mask, colour);
    }
}

//==============================================================================
// MSTMLLine

MSTMLLine::MSTMLLine()
{
    // Makes the line span its rectangle unless the tag says otherwise. An empty or zero width
    // replaces this with no request, leaving the natural width, in which the line is one pixel
    // long.
    RequestedWidth.Kind = MSTMLSize::Percent;
    RequestedWidth.Value = 100;
}

std::unique_ptr<MSTMLItem> MSTMLLine::Duplicate() const
{
    return std::make_unique<MSTMLLine>(*this);
}

void MSTMLLine::ProcessAttributes(const MAttributeList& attributes)
{
    MSTMLObject::ProcessAttributes(attributes);
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "size"))
            LineSize = MSTMLSupport::GetLength(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "hspace"))
            HSpace = MSTMLSupport::GetLength(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "vspace"))
            VSpace = MSTMLSupport::GetLength(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "color"))
            LineColor = MStdColor::ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "alpha"))
            LineAlpha = static_cast<uint8_t>(MSTMLSupport::GetInt32(attribute.Value));
    }
}

MVector2DT<int> MSTMLLine::GetObjectSize(MSTMLState&)
{
    // With the defaults this is 13 by 13: 6 free pixels on each side of a single pixel, in both
    // directions.
    return MVector2DT<int>(ClampToInt(2LL * HSpace + 1), ClampToInt(2LL * VSpace + LineSize));
}

void MSTMLLine::PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    MDrawer& drawer = *state.Drawer;
    MColor colour = drawer.GetColor(LineColor);
    // Scales one opacity by the other with a shift instead of a division by 255. The + 1 makes a
    // fully opaque colour keep LineAlpha exactly: 256 * 200 = 51200, and shifted by 8 that is 200.
    const unsigned alpha = (colour.A + 1u) * LineAlpha;
    // Anything below 256 would shift down to an opacity of 0, so there is nothing to draw.
    if (alpha < 256)
        return;
    colour.A = static_cast<unsigned char>(alpha >> 8);
    if (inverted)
        colour = MSTMLSupport::Complement(colour);
    // Centres LineSize rows in the inclusive rect: for rows 0 to 12 and a size of 1, (0 + 12 - 1 +
    // 1) / 2 = 6, which leaves 6 rows above and below.
    const long long top = (static_cast<long long>(rect.Top) + rect.Bottom - LineSize + 1) / 2;
    drawer.FillRectangle(MRectT<int>(ClampToInt(static_cast<long long>(rect.Left) + HSpace), ClampToInt(top),
                                     ClampToInt(static_cast<long long>(rect.Right) - HSpace),
                                     ClampToInt(top + LineSize - 1)),
                         colour, MColorOp::AlphaBlend);
}

//==============================================================================
// MSTMLRectangle

std::unique_ptr<MSTMLItem> MSTMLRectangle::Duplicate() const
{
    return std::make_unique<MSTMLRectangle>(*this);
}

void MSTMLRectangle::ProcessAttributes(const MAttributeList& attributes)
{
    MSTMLObject::ProcessAttributes(attributes);
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "color"))
            RectColor.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "bordercolor"))
            BorderColor.ParseString(attribute.Value);
    }
}

// The inverted flag is unused, so a rectangle keeps its colours inside an inverted item.
void MSTMLRectangle::PaintObject(MSTMLState& state, MRectT<int> rect, bool)
{
    MDrawer& drawer = *state.Drawer;
    if (BorderColor.A > 0)
    {
        drawer.Rectangle(rect, drawer.AdjustColor(BorderColor), MColorOp::AlphaBlend);
        // The fill is moved inside the outline so that a translucent fill does not blend over it.
        // Without an outline, the fill covers the whole rect.
        rect = MSTMLSupport::Inset(rect, 1);
    }
    if (RectColor.A > 0)
        drawer.FillRectangle(rect, drawer.AdjustColor(RectColor), MColorOp::AlphaBlend);
}

//==============================================================================
// MSTMLIndicator

std::unique_ptr<MSTMLItem> MSTMLIndicator::Duplicate() const
{
    return std::make_unique<MSTMLIndicator>(*this);
}

// The values are stored as written, without checking them against each other, since "min" and
// "max" may come in either order; PaintObject deals with the range.
void MSTMLIndicator::ProcessAttributes(const MAttributeList& attributes)
{
    MSTMLObject::ProcessAttributes(attributes);
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "color"))
            BarColor.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "bordercolor"))
            BorderColor.ParseString(attribute.Value);
        else if (MSTMLSupport::Is(attribute, "value"))
            IndicatorValue = attribute.Value.GetDouble();
        else if (MSTMLSupport::Is(attribute, "min"))
            Min = attribute.Value.GetDouble();
        else if (MSTMLSupport::Is(attribute, "max"))
            Max = attribute.Value.GetDouble();
        else if (MSTMLSupport::Is(attribute, "middle"))
            Middle = attribute.Value.GetDouble();
    }
}

void MSTMLIndicator::PaintObject(MSTMLState& state, MRectT<int> rect, bool)
{
    MDrawer& drawer = *state.Drawer;
    // The distance from the first to the last column, so that Max falls exactly on rect.Right.
    const double width = static_cast<double>(rect.Right) - rect.Left;
    // Computed before either colour test because both the bar and the mark depend on it.
    const int middle = IndicatorPosition(rect.Left, width, Middle, Min, Max);
    if (BarColor.A > 0)
    {
        // Written with min and max because std::clamp is undefined when its lower bound exceeds
        // the upper. With Min above Max, this gives Min, which is the left edge.
        const double value = std::max(std::min(IndicatorValue, Max), Min);
        const int position = IndicatorPosition(rect.Left, width, value, Min, Max);
        const int top = ClampToInt(static_cast<long long>(rect.Top) + 1);
        const int bottom = ClampToInt(static_cast<long long>(rect.Bottom) - 1);
        // The bar may run either way from the middle, so its ends are sorted. In columns 0 to 100
        // with a middle of 0.5 and a range of 0 to 1, the value 0.75 covers 50 to 75 and 0.25
        // covers 25 to 50. The rows are sorted too, because in a rect two rows high, top ends up
        // below bottom.
        FillDoubleGradient(drawer,
                           MRectT<int>(std::min(position, middle), std::min(top, bottom), std::max(position, middle),
                                       std::max(top, bottom)),
                           BarColor);
    }
    // Painted after the bar so that the outline and mark stay visible on top of it.
    if (BorderColor.A > 0)
    {
        const MColor border = drawer.AdjustColor(BorderColor);
        drawer.Rectangle(MSTMLSupport::Inset(rect, 1), border, MColorOp::AlphaBlend);
        // The mark is three columns wide, centred on the middle position, and starts two rows in
        // from the top and bottom to stay within the outline.
        drawer.FillRectangle(MRectT<int>(ClampToInt(middle - 1LL), ClampToInt(rect.Top + 2LL),
                                         ClampToInt(middle + 1LL), ClampToInt(rect.Bottom - 2LL)),
                             border, MColorOp::AlphaBlend);
    }
}
