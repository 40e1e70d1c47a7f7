#pragma once

#include "kernel/MColor.h"
#include "kernel/MKernelForward.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MDrawerPainterTypes.h"
#include "graphics/MDrawerTypes.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "graphics/MSet.h"
#include "graphics/MStyleQueries.h"

class MControl;
class MGraphColors;

//==============================================================================
// MDrawer: the drawing interface through which every control paints. The class itself is a
// forwarding drawer: it passes each operation to Target with coordinates shifted by Origin,
// so that a control paints in its own coordinates into a drawer covering the whole window.
// Real drawers (software, OpenGL) override the operations. Nothing is clipped or tested in
// the forwarding base: clipping is the real drawer's work.
//==============================================================================

/**
 * Drawing surface of 47 virtual operations besides the destructor. Used on the GUI thread
 * only. Owns nothing; a forwarding drawer needs a Target for every operation it forwards.
 */
class MDrawer
{
public:
    MDrawer() noexcept = default;
    /** A forwarding drawer over target; width and height 0 mean the target's size less the origin. */
    MDrawer(MDrawer* target, MVector2DT<int> origin, int width = 0, int height = 0) noexcept
        : Target(target), Origin(origin), Width(width), Height(height) {}
    MDrawer(const MDrawer&) = delete;
    MDrawer& operator=(const MDrawer&) = delete;
    virtual ~MDrawer();

    //==========================================================================
    // Size and style queries

    virtual int GetWidth();
    virtual int GetHeight();
    virtual MAlphaMask* GetIcon(MStdIcon::Enum icon);
    virtual MBitmap* GetBitmap(MStdBitmap::Enum bitmap);
    virtual MFont* GetFont(MStdFont::Enum font);
    virtual MColor GetColor(MStdColor::Enum color);
    virtual MColor AdjustColor(MColor color);
    virtual int GetMetrics(MStyleMetrics::Enum metrics);
    virtual int ConvertStandardX(int value);
    virtual int ConvertStandardY(int value);
    virtual MControlState::Set GetControlState() const;
    virtual void SetControlState(MControlState::Set state);

    //==========================================================================
    // Clip

    /** The clip rectangle (inclusive) in this drawer's coordinates. */
    virtual MRectT<int> GetClipRect() const;
    virtual void SetClipRect(const MRectT<int>& rect);

    //==========================================================================
    // Blits. Alpha scales the source's alpha (255 leaves it unchanged).

    /** Repeats the source region over rect in both directions, anchored at rect's corner. */
    virtual void PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                MColorOp::Enum op);
    /** Draws the block of source starting at position into rect, unscaled. */
    virtual void BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                        MColorOp::Enum op);
    /** Paints the colour through the 8-bit coverage mask block starting at position. */
    virtual void AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                           MColorOp::Enum op);
    /** Draws the source region scaled into rect. */
    virtual void StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                            MColorOp::Enum op);
    virtual void StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                             MColorOp::Enum op);
    /** Calls this drawer's own BitBlt with the same arguments. */
    virtual void BitBltImage(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                             MColorOp::Enum op);
    /** Calls this drawer's own AlphaMask with the same arguments. */
    virtual void BitBltImage(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                             MColorOp::Enum op);
    /** Scales horizontally and repeats vertically. */
    virtual void StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                             MColorOp::Enum op);
    /** Scales vertically and repeats horizontally. */
    virtual void StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                             MColorOp::Enum op);
    virtual void RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle,
                            unsigned char alpha, MColorOp::Enum op);
    virtual void StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1,
                               double angle2, unsigned char alpha, MColorOp::Enum op);

    //==========================================================================
    // Text, lines and shapes

    /** Text laid out in rect; forwarded unshifted (the caller has added the origin). */
    virtual void AlignedTextOutCore(MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags,
                                    MColor color, MColorOp::Enum op);
    /** Draws from the previous LineTo point (the first call after LineFinish only stores it). */
    virtual void LineTo(const MVector2DT<int>& point, const MLineParams& params);
    virtual void Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params);
    virtual void LineToF(const MVector2DT<double>& point, const MLineParams& params);
    virtual void LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params);
    /** Ends the LineTo sequence. */
    virtual void LineFinish();
    virtual void Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op);
    virtual void FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op);
    virtual void FillRectangleGradient(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                                       MColorOp::Enum op);
    virtual void RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op);
    virtual void FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op);
    virtual void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op);
    virtual void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op);
    virtual void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                              MColorOp::Enum op);
    /** Polygon operations draw the points displaced by offset; the points are not changed. */
    virtual void PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                          const MVector2DT<int>& offset);
    virtual void PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                           const MVector2DT<int>& offset);
    virtual void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                             const MVector2DT<int>& offset);
    virtual void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                              const MVector2DT<int>& offset);
    virtual void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                         const MVector2DT<int>& offset);
    virtual void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                                      MColorOp::Enum op, const MVector2DT<int>& offset);
    virtual void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper,
                                              MPolygonT<MVector2DT<double>>& lower, MColor color, MColorOp::Enum op,
                                              const MVector2DT<int>& offset);
    virtual void SetPixel(const MVector2DT<int>& point, MColor color);

    //==========================================================================
    // Composite painters (MDrawerPainters.cpp). They call only the virtual primitives of
    // this drawer, so they work on every drawer and a forwarding drawer's origin applies to
    // everything they paint. None of them allocates.

    /**
     * Lays sourceRegion of bitmap into rect by the fill mode in the low two bits of fill
     * (MBitmapFill). Nothing for an empty bitmap or when fill has the bit MBitmapFill::Disabled;
     * throws MException "Invalid bitmap layout flags specified for processing." when any
     * other bit is set.
     */
    void FillBlt(const MRectT<int>& rect, MBitmap& bitmap, const MRectT<int>& sourceRegion, MSet<char> fill,
                 unsigned char alpha, MColorOp::Enum op);

    /**
     * Nine-region scaling of a framed bitmap: the corners of corner size (in source pixels)
     * stay unscaled, or are scaled by scale lowered so that two corners fit into rect; the
     * edges and the centre fill the rest with their fill modes. Returns the scale used for the
     * corners (1.0 when no corner was painted). Passes FillBlt's MException on.
     */
    double StretchBltWithCorners(const MRectT<int>& rect, MBitmap& bitmap, const MRectT<int>& sourceRegion,
                                 MVector2DT<int> corner, MSet<char> centreFill, MSet<char> topBottomFill,
                                 MSet<char> leftRightFill, unsigned char alpha, MColorOp::Enum op, double scale);

    /**
     * The gradient from first to second as one-pixel columns (MOrientation::Horizontal) or
     * rows (any other value) through FillRectangle: the first strip has exactly the first
     * colour, the last the second, those between the exact rounding of the mix. Only strips
     * inside the clip are painted; nothing for an empty rectangle.
     */
    void FillRectangleGradientDefault(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                                      MColorOp::Enum op);
    /** The gradient of the type (MGradientType) through FillRectangleGradient; other types paint nothing. */
    void FillRectangleGradientFull(MRectT<int> rect, MColor first, MColor second, MGradientType::Enum type,
                                   MColorOp::Enum op);
    /**
     * First to second over the first half and back over the second, split at the middle
     * (rounded toward zero): halves stacked for MOrientation::Vertical, side by side otherwise.
     */
    void FillRectangleGradientDouble(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                                     MColorOp::Enum op);

    /** A framed, filled rectangle with the corners of its corner type; nothing when both colours are invisible. */
    void PaintRectangle(const MRectangleDrawParams& params);
    /** The left and/or right border of params' rectangle, inset vertically by inset; left first. */
    void PaintRectangleBordersLR(const MRectangleDrawParams& params, int inset, char left, char right);
    /** The top and/or bottom border of params' rectangle, inset horizontally by inset; top first. */
    void PaintRectangleBordersUD(const MRectangleDrawParams& params, int inset, char top, char bottom);

    /**
     * Places sourceRegion of image (an MBitmap with an alpha, or an MAlphaMask with a colour)
     * inside rect by the alignment flags (MImageAlignment), shrunk in proportion when it does not
     * fit; size is the requested size in pixels, a negative x meaning the region's own.
     * Unscaled images go through BitBltImage, and so does a shrunk mask, averaged over the area
     * of each pixel first (MAlphaMask::CreateAreaAveraged), so that every drawer paints it alike;
     * other scaled images go through StretchBlt (an enlarged mask as its bitmap in the colour).
     * Returns the rectangle painted, or (0, 0, -1, -1) when nothing was.
     */
    template <class TImage, class TTint>
    MRectT<int> AlignedBlt(const MRectT<int>& rect, TImage& image, const MRectT<int>& sourceRegion,
                           MSet<unsigned char> alignment, TTint tint, MColorOp::Enum op, MVector2DT<int> size);

    //==========================================================================
    // Data

    /** The drawer that receives every forwarded operation; not owned. */
    MDrawer* Target = nullptr;
    /** Added to every forwarded coordinate. */
    MVector2DT<int> Origin{0, 0};
    /** Reported size; 0 means the target's size less the origin. */
    int Width = 0;
    int Height = 0;
    /** Strength of the text shadow that the text entry paints (0: none). */
    unsigned char TextShadowAlpha = 0;

protected:
    MRectT<int> Shift(MRectT<int> rect) const noexcept
    {
        return MRectT<int>(rect.Left + Origin.X, rect.Top + Origin.Y, rect.Right + Origin.X, rect.Bottom + Origin.Y);
    }
    MRectT<double> Shift(MRectT<double> rect) const noexcept
    {
        const double x = Origin.X, y = Origin.Y;
        return MRectT<double>(rect.Left + x, rect.Top + y, rect.Right + x, rect.Bottom + y);
    }
    MVector2DT<int> Shift(MVector2DT<int> point) const noexcept { return point + Origin; }
    MVector2DT<double> Shift(MVector2DT<double> point) const noexcept
    {
        return MVector2DT<double>(point.X + Origin.X, point.Y + Origin.Y);
    }
};

extern template MRectT<int> MDrawer::AlignedBlt<MBitmap, unsigned char>(const MRectT<int>&, MBitmap&,
                                                                        const MRectT<int>&, MSet<unsigned char>,
                                                                        unsigned char, MColorOp::Enum,
                                                                        MVector2DT<int>);
extern template MRectT<int> MDrawer::AlignedBlt<MAlphaMask, MColor>(const MRectT<int>&, MAlphaMask&,
                                                                    const MRectT<int>&, MSet<unsigned char>, MColor,
                                                                    MColorOp::Enum, MVector2DT<int>);

//==============================================================================
// MDrawerUsingStyle<T>: a drawer of class T that answers the ten style queries itself.
//==============================================================================

/**
 * A drawer T (MDrawer or the software drawer) that answers the style queries for one control in
 * one state from Style. The GUI toolkit builds it for a control: Style is the style serving the
 * control's window, ControlState the control's state, ControlFont the control's own font kind
 * (what MStdFont::Default asks for) and TextShadowAlpha the style's shadow when the control
 * shows one. Without a style it answers from fixed defaults: no icon, bitmap or font, opaque
 * black colours, unchanged colours and units, metrics 0.
 */
template <class T>
class MDrawerUsingStyle : public T
{
public:
    using T::T;

    MAlphaMask* GetIcon(MStdIcon::Enum icon) override
    {
        return Style != nullptr ? Style->GetIcon(icon, Control, ControlState) : nullptr;
    }
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap) override
    {
        return Style != nullptr ? Style->GetBitmap(bitmap, Control, ControlState) : nullptr;
    }
    /** Default asks for the control's own font; without a control it asks for Normal and passes no control. */
    MFont* GetFont(MStdFont::Enum font) override
    {
        if (Style == nullptr)
            return nullptr;
        if (font == MStdFont::Default)
            font = Control != nullptr ? ControlFont : MStdFont::Normal;
        return Style->GetFont(font, Control, ControlState);
    }
    MColor GetColor(MStdColor::Enum color) override
    {
        return Style != nullptr ? Style->GetColor(color, Control, ControlState) : MColor(0, 0, 0, 255);
    }
    MColor AdjustColor(MColor color) override
    {
        return Style != nullptr ? Style->AdjustColor(color, Control, ControlState) : color;
    }
    int GetMetrics(MStyleMetrics::Enum metrics) override
    {
        return Style != nullptr ? Style->GetMetrics(metrics) : 0;
    }
    int ConvertStandardX(int value) override { return Style != nullptr ? Style->ConvertStandardX(value) : value; }
    int ConvertStandardY(int value) override { return Style != nullptr ? Style->ConvertStandardY(value) : value; }
    MControlState::Set GetControlState() const override { return ControlState; }
    void SetControlState(MControlState::Set state) override { ControlState = state; }

    /** The control being painted or measured; may be null. */
    MControl* Control = nullptr;
    /** The state in which the style answers. */
    MControlState::Set ControlState;
    /** The style that answers; not owned. */
    MStyleQueries* Style = nullptr;
    /** The control's own standard font, asked for by MStdFont::Default. */
    MStdFont::Enum ControlFont = MStdFont::Normal;
};

//==============================================================================
// MClipRect: scoped clip guard.
//==============================================================================

/**
 * Sets a drawer's clip rectangle for one scope, optionally intersected with the clip in force
 * at construction, and restores that clip on destruction. When the requested clip is empty
 * the guard reports Empty, changes nothing, and the user draws nothing.
 */
class MClipRect
{
public:
    MClipRect(MDrawer& drawer, const MRectT<int>& rect, char intersect);
    MClipRect(const MClipRect&) = delete;
    MClipRect& operator=(const MClipRect&) = delete;
    ~MClipRect();

    /** Requests another clip; the intersection is always with the clip saved at construction. */
    void Set(const MRectT<int>& rect, char intersect);

    bool IsEmpty() const noexcept { return Empty; }

    MDrawer& Drawer;
    /** The drawer's clip when the guard was constructed. */
    MRectT<int> SavedClip;
    /** The requested clip does not intersect what is allowed. */
    bool Empty = false;
    /** The guard set a clip and restores SavedClip. */
    bool Changed = false;
};
