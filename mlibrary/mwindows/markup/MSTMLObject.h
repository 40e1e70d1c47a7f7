#pragma once

// Markup objects: the items that are not text (pictures, horizontal lines, rectangles and bar
// indicators), each with a natural size, an optional requested size and an alignment inside
// the rectangle it is given.

#include "mwindows/markup/MSTMLItem.h"

#include "kernel/MString.h"

//==============================================================================
// MSTMLSize

/** A length written in markup: standard units, a percentage of the space, or a style metric. A plain value. */
struct MSTMLSize
{
    enum Kinds : int32_t
    {
        /** Value standard units (converted by the style). */
        Units = 0,
        /** Value percent of the available space. */
        Percent = 1,
        /** The style metric Metric. */
        StyleMetric = 2,
    };

    /**
     * Reads a size: empty gives Units 0; leading digits give Value, and Percent when the text
     * holds "%" anywhere, else Units; any other text names a style metric (Kind StyleMetric,
     * unknown names giving metric 0). Fields a case does not name are kept.
     */
    void ParseString(const MStringT<60>& text);

    /** Units, Percent or StyleMetric. */
    int32_t Kind = Units;
    /** The number of units or the percentage. */
    int32_t Value = 0;
    /** The style metric of Kind StyleMetric. */
    MStyleMetrics::Enum Metric = MStyleMetrics::XSpaceInMContent;
};

//==============================================================================
// MSTMLObject

/**
 * An object with a natural size (GetObjectSize), requested sizes and an alignment. It never
 * paints outside the rectangle it is given and paints no background. Objects own nothing: the
 * pictures they show belong to the style or to the document's owner.
 */
class MSTMLObject : public MSTMLItem
{
public:
    MSTMLObject() = default;
    ~MSTMLObject() override;

    /** Height = the natural height, raised to a requested height in units or a metric (not a percentage). */
    int Prepare(MSTMLState& state, MVector2DT<int> size) override;
    /** The natural size; requested sizes are not taken into account. */
    int ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth) override;
    int ComputeTotallyMinimalWidth(MSTMLState& state) override;
    int ComputeTotallyMinimalHeight(MSTMLState& state) override;
    /** Sizes and places the object in rect by the requested sizes and alignments, then PaintObject. */
    void Paint(MSTMLState& state, MRectT<int> rect, bool inverted) override;
    bool IsPlastic() const override;

    /** Reads "width", "height", "align" and "valign" (unknown alignments give Center). */
    void ProcessAttributes(const MAttributeList& attributes);

    /** The natural size in pixels (width, height). Base: (1, 1). */
    virtual MVector2DT<int> GetObjectSize(MSTMLState& state);
    /** Paints the object into rect, which lies inside the rectangle the object was given. */
    virtual void PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted) = 0;

    /** Attribute "width". */
    MSTMLSize RequestedWidth;
    /** Attribute "height". */
    MSTMLSize RequestedHeight;
    /** Attribute "align". */
    MHorizontalObjectLayout::Enum Align = MHorizontalObjectLayout::Left;
    /** Attribute "valign". */
    MVerticalObjectLayout::Enum VAlign = MVerticalObjectLayout::Center;

protected:
    MSTMLObject(const MSTMLObject&) = default;
};

//==============================================================================
// The object kinds

/** A picture ("img"): one of the document's registered pictures, a standard icon or a standard bitmap. */
class MSTMLImage : public MSTMLObject
{
public:
    enum Sources : int32_t
    {
        /** A picture registered with the document (MSTML::AddImage) under SourceValue. */
        DocumentPicture = 0,
        /** The standard icon SourceValue. */
        StdIcon = 1,
        /** The standard bitmap SourceValue. */
        StdBitmap = 2,
    };

    MSTMLImage() = default;
    MSTMLImage(const MSTMLImage&) = default;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** The object attributes, then "id" (four characters packed), "number", "icon" and "bitmap". */
    void ProcessAttributes(const MAttributeList& attributes);
    /** The picture's pixel size (a picture that scales with the style converted), or (0, 0) without picture. */
    MVector2DT<int> GetObjectSize(MSTMLState& state) override;
    /** A bitmap stretched to rect; a mask in the text colour, centred and shrunk to fit. */
    void PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted) override;

    /** DocumentPicture, StdIcon or StdBitmap; a tag naming none leaves DocumentPicture. */
    int32_t Source = DocumentPicture;
    /** The picture id, MStdIcon or MStdBitmap value. */
    int32_t SourceValue = 0;
};

/** A horizontal line ("hline"), as wide as its container by default. */
class MSTMLLine : public MSTMLObject
{
public:
    MSTMLLine();
    MSTMLLine(const MSTMLLine&) = default;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** The object attributes, then "size", "hspace", "vspace", "color" (a standard colour) and "alpha". */
    void ProcessAttributes(const MAttributeList& attributes);
    /** (2 * HSpace + 1, 2 * VSpace + LineSize). */
    MVector2DT<int> GetObjectSize(MSTMLState& state) override;
    /** LineSize pixels centred vertically, indented by HSpace on both sides. */
    void PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted) override;

    /** Thickness in pixels. */
    int32_t LineSize = 1;
    /** A standard colour (default shape). */
    MStdColor::Enum LineColor = MStdColor::Shape;
    /** Opacity applied to the colour. */
    uint8_t LineAlpha = 200;
    /** Pixels left free on both sides. */
    int32_t HSpace = 6;
    /** Pixels above and below the line. */
    int32_t VSpace = 6;
};

/** A filled rectangle ("rectangle") with an optional outline. */
class MSTMLRectangle : public MSTMLObject
{
public:
    MSTMLRectangle() = default;
    MSTMLRectangle(const MSTMLRectangle&) = default;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** The object attributes, then "color" and "bordercolor". */
    void ProcessAttributes(const MAttributeList& attributes);
    /** The outline (when BorderColor is visible), then the fill inside it, both as the style adjusts them. */
    void PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted) override;

    /** The fill; opaque red by default. */
    MColor RectColor{255, 0, 0, 255};
    /** The outline; none by default. */
    MColor BorderColor{255, 255, 255, 0};
};

/** A bar indicator ("indicator"): a bar from Middle to the value between Min and Max, and a mark at Middle. */
class MSTMLIndicator : public MSTMLObject
{
public:
    MSTMLIndicator() = default;
    MSTMLIndicator(const MSTMLIndicator&) = default;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** The object attributes, then "color", "bordercolor", "value", "min", "max" and "middle". */
    void ProcessAttributes(const MAttributeList& attributes);
    /**
     * The bar as a double gradient, then the outline and the middle mark. A range whose Max
     * equals Min, or that gives no finite position, puts every position at the left edge.
     */
    void PaintObject(MSTMLState& state, MRectT<int> rect, bool inverted) override;

    /** The bar's colour; opaque red by default. */
    MColor BarColor{255, 0, 0, 255};
    /** The outline and middle mark's colour; opaque black by default. */
    MColor BorderColor{0, 0, 0, 255};
    double IndicatorValue = 0.0;
    double Min = 0.0;
    double Max = 1.0;
    double Middle = 0.0;
};
