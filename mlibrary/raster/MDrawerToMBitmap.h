#pragma once

#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"

//==============================================================================
// MDrawerToMBitmap: the software drawer. Every drawing operation is carried out on the
// pixels of TargetBitmap through the colour operations: it picks, by the MColorOp::Enum
// argument, the instance of the MBitmap raster routine for that operation and calls it.
// None and every value outside 1 to 26 draw nothing. Each drawing operation runs inside a
// guard: an MException is discarded, any other exception is reported to MFATALEXCEPTION as
// "SYSTEM EXCEPTION! MDrawerToMBitmap::<name>"; pixels drawn so far stay.
//==============================================================================

/**
 * Software drawer over a bitmap it does not own. A drawer without a target answers only the
 * style queries (in its MDrawerUsingStyle form); every other operation needs TargetBitmap.
 * Used by one thread at a time.
 */
class MDrawerToMBitmap : public MDrawer
{
public:
    MDrawerToMBitmap() noexcept = default;
    explicit MDrawerToMBitmap(MBitmap* targetBitmap) noexcept : TargetBitmap(targetBitmap) {}
    /** Leaves the target bitmap alone. */
    ~MDrawerToMBitmap() override;

    /** TargetBitmap's width. */
    int GetWidth() override;
    /** TargetBitmap's height. */
    int GetHeight() override;
    /** TargetBitmap's clip rectangle (inclusive). */
    MRectT<int> GetClipRect() const override;
    /** MBitmap::SetClipRect on TargetBitmap (limited to the bitmap). */
    void SetClipRect(const MRectT<int>& rect) override;

    void PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                        MColorOp::Enum op) override;
    /** Copy copies the clipped block whole (alpha ignored); the others use the blit rule. */
    void BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                MColorOp::Enum op) override;
    void AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                   MColorOp::Enum op) override;
    void StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                    MColorOp::Enum op) override;
    void StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override;
    void StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override;
    void StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override;
    void RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle, unsigned char alpha,
                    MColorOp::Enum op) override;
    void StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1, double angle2,
                       unsigned char alpha, MColorOp::Enum op) override;
    void AlignedTextOutCore(MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags, MColor color,
                            MColorOp::Enum op) override;
    void LineTo(const MVector2DT<int>& point, const MLineParams& params) override;
    void Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params) override;
    void LineToF(const MVector2DT<double>& point, const MLineParams& params) override;
    void LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params) override;
    /** LinePointCount = 0: the next LineTo or LineToF starts a new poly-line. */
    void LineFinish() override;
    void Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op) override;
    void FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op) override;
    void FillRectangleGradient(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                               MColorOp::Enum op) override;
    void RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op) override;
    void FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op) override;
    void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
    void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
    void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                      MColorOp::Enum op) override;
    void PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                  const MVector2DT<int>& offset) override;
    void PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                   const MVector2DT<int>& offset) override;
    void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                     const MVector2DT<int>& offset) override;
    void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                      const MVector2DT<int>& offset) override;
    /** Calls this drawer's own PolyLineF with the same arguments. */
    void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                 const MVector2DT<int>& offset) override;
    void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                              MColorOp::Enum op, const MVector2DT<int>& offset) override;
    void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                      MColor color, MColorOp::Enum op, const MVector2DT<int>& offset) override;
    /** Stores the colour, all four bytes and without any operation, when the point is inside the clip. */
    void SetPixel(const MVector2DT<int>& point, MColor color) override;

    /** The bitmap drawn into; not owned. */
    MBitmap* TargetBitmap = nullptr;
    /** Points given to LineTo and LineToF since the last LineFinish. */
    int LinePointCount = 0;
};

/**
 * What StretchBlt keeps with a source bitmap flagged MBaseBitmap::KeepScaledCopy, under Tag in
 * the bitmap's tags: Region of the bitmap sampled at the size of Pixels exactly as StretchBlt
 * samples it, from the pixels of generation SourceGeneration. A later StretchBlt of the same
 * region at the same size draws Pixels through the blit rule instead of sampling again, which
 * gives the same pixels; a changed size, region or generation samples Pixels anew.
 */
struct MKeptScaledCopy : MTaggedObject
{
    static constexpr std::uint32_t Tag = MTagSet<8>::MakeTag("KSCP");

    /** The copy kept with source, or null. */
    static MKeptScaledCopy* Of(const MBitmap& source) noexcept
    {
        return static_cast<MKeptScaledCopy*>(source.Tags.GetObject(Tag));
    }

    MBitmap Pixels;
    MRectT<int> Region{0, 0, -1, -1};
    std::uint64_t SourceGeneration = 0;
    /** How many times Pixels were sampled from the source. */
    int Scalings = 0;
};
