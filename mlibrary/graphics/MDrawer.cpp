/*
 * Passes drawing calls and style queries on to another drawer, Target, which must be set before
 * they are used. Where a method calls Shift, the caller's coordinates are converted to Target's;
 * GetClipRect converts the other way by subtracting Origin. MClipRect builds on that pair: it
 * saves the clip on construction, sets a new one, and puts the saved one back on destruction.
 */
#include "graphics/MDrawer.h"

#include <algorithm>

//==============================================================================
// MDrawer: forwarding base

MDrawer::~MDrawer() = default;

// Width 0 means no width of its own: the area then reaches to Target's right edge. With a Target
// 200 wide and Origin.X 30 the result is 170.
int MDrawer::GetWidth()
{
    return Width != 0 ? Width : Target->GetWidth() - Origin.X;
}

// Same rule downwards, with Height and Origin.Y.
int MDrawer::GetHeight()
{
    return Height != 0 ? Height : Target->GetHeight() - Origin.Y;
}

// Icons, fonts, colours, metrics and control state have no position, so these queries pass through
// without Origin.
MAlphaMask* MDrawer::GetIcon(MStdIcon::Enum icon) { return Target->GetIcon(icon); }
MBitmap* MDrawer::GetBitmap(MStdBitmap::Enum bitmap) { return Target->GetBitmap(bitmap); }
MFont* MDrawer::GetFont(MStdFont::Enum font) { return Target->GetFont(font); }
MColor MDrawer::GetColor(MStdColor::Enum color) { return Target->GetColor(color); }
MColor MDrawer::AdjustColor(MColor color) { return Target->AdjustColor(color); }
int MDrawer::GetMetrics(MStyleMetrics::Enum metrics) { return Target->GetMetrics(metrics); }
int MDrawer::ConvertStandardX(int value) { return Target->ConvertStandardX(value); }
int MDrawer::ConvertStandardY(int value) { return Target->ConvertStandardY(value); }
MControlState::Set MDrawer::GetControlState() const { return Target->GetControlState(); }
void MDrawer::SetControlState(MControlState::Set state) { Target->SetControlState(state); }

MRectT<int> MDrawer::GetClipRect() const
{
    // Target reports the clip in its own coordinates; with Origin.X 30 a left edge of 50 becomes
    // 20 for this drawer's callers.
    const MRectT<int> clip = Target->GetClipRect();
    return MRectT<int>(clip.Left - Origin.X, clip.Top - Origin.Y, clip.Right - Origin.X, clip.Bottom - Origin.Y);
}

// Must undo exactly what GetClipRect does, or a clip saved and restored by MClipRect would drift.
void MDrawer::SetClipRect(const MRectT<int>& rect)
{
    Target->SetClipRect(Shift(rect));
}

// Just the destination is converted; sourceRegion addresses pixels inside source, which Origin
// does not affect.
void MDrawer::PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                             MColorOp::Enum op)
{
    Target->PatBltFromRect(Shift(rect), source, sourceRegion, alpha, op);
}

void MDrawer::BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                     MColorOp::Enum op)
{
    Target->BitBlt(Shift(rect), source, position, alpha, op);
}

// The position lies within the mask and stays as given.
void MDrawer::AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                        MColorOp::Enum op)
{
    Target->AlphaMask(Shift(rect), mask, position, color, op);
}

void MDrawer::StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                         MColorOp::Enum op)
{
    Target->StretchBlt(Shift(rect), source, sourceRegion, alpha, op);
}

void MDrawer::StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                          MColorOp::Enum op)
{
    Target->StretchBltF(Shift(rect), source, sourceRegion, alpha, op);
}

// Goes through this object's own BitBlt, which does the shifting; calling Shift here as well would
// apply Origin twice.
void MDrawer::BitBltImage(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                          MColorOp::Enum op)
{
    BitBlt(rect, source, position, alpha, op);
}

// Same path for masks, through AlphaMask.
void MDrawer::BitBltImage(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                          MColorOp::Enum op)
{
    AlphaMask(rect, mask, position, color, op);
}

void MDrawer::StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                          MColorOp::Enum op)
{
    Target->StretchBltH(Shift(rect), source, sourceRegion, alpha, op);
}

void MDrawer::StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                          MColorOp::Enum op)
{
    Target->StretchBltV(Shift(rect), source, sourceRegion, alpha, op);
}

void MDrawer::RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle,
                         unsigned char alpha, MColorOp::Enum op)
{
    Target->RotatedBlt(Shift(rect), source, sourceRegion, angle, alpha, op);
}

// Angles do not depend on the origin, so the rectangle alone is converted.
void MDrawer::StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1,
                            double angle2, unsigned char alpha, MColorOp::Enum op)
{
    Target->StretchBltArc(Shift(rect), source, sourceRegion, angle1, angle2, alpha, op);
}

void MDrawer::AlignedTextOutCore(MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags,
                                 MColor color, MColorOp::Enum op)
{
    Target->AlignedTextOutCore(font, rect, text, flags, color, op);
}

void MDrawer::LineTo(const MVector2DT<int>& point, const MLineParams& params)
{
    Target->LineTo(Shift(point), params);
}

// Both ends are converted; shifting one would change the line's slope and length.
void MDrawer::Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params)
{
    Target->Line(Shift(from), Shift(to), params);
}

void MDrawer::LineToF(const MVector2DT<double>& point, const MLineParams& params)
{
    Target->LineToF(Shift(point), params);
}

void MDrawer::LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params)
{
    Target->LineF(Shift(from), Shift(to), params);
}

// Carries no coordinates, but still has to reach Target, which received the LineTo calls.
void MDrawer::LineFinish()
{
    Target->LineFinish();
}

void MDrawer::Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op)
{
    Target->Rectangle(Shift(rect), color, op);
}

void MDrawer::FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op)
{
    Target->FillRectangle(Shift(rect), color, op);
}

void MDrawer::FillRectangleGradient(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                                    MColorOp::Enum op)
{
    Target->FillRectangleGradient(Shift(rect), first, second, orientation, op);
}

// The radius is a length and is the same in both coordinate systems.
void MDrawer::RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op)
{
    Target->RoundRectangle(Shift(rect), radius, color, op);
}

void MDrawer::FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op)
{
    Target->FillRoundRectangle(Shift(rect), radius, color, op);
}

void MDrawer::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
    Target->Circle(Shift(centre), radius, color, op);
}

void MDrawer::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
    Target->FillCircle(Shift(centre), radius, color, op);
}

void MDrawer::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                           MColorOp::Enum op)
{
    Target->FillTriangle(Shift(a), Shift(b), Shift(c), color, op);
}

// The points stay untouched and the origin travels in offset, which spares a pass over the list
// and leaves the caller's polygon unmodified by this layer. The other polygon and graph methods
// below do likewise.
void MDrawer::PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                       const MVector2DT<int>& offset)
{
    Target->PolyLine(points, params, Shift(offset));
}

void MDrawer::PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                        const MVector2DT<int>& offset)
{
    Target->PolyLineF(points, params, Shift(offset));
}

void MDrawer::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                          const MVector2DT<int>& offset)
{
    Target->FillPolygon(points, color, op, Shift(offset));
}

void MDrawer::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                           const MVector2DT<int>& offset)
{
    Target->FillPolygonF(points, color, op, Shift(offset));
}

void MDrawer::PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                      const MVector2DT<int>& offset)
{
    Target->PaintHorizontalPolyLine(points, params, Shift(offset));
}

// The baseline is handed on as given, like the points; offset alone carries the origin.
void MDrawer::PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                                   MColorOp::Enum op, const MVector2DT<int>& offset)
{
    Target->PaintHorizontalGraph(points, baseline, colors, op, Shift(offset));
}

// One offset serves both curves, so they keep their distance from each other.
void MDrawer::PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper,
                                           MPolygonT<MVector2DT<double>>& lower, MColor color, MColorOp::Enum op,
                                           const MVector2DT<int>& offset)
{
    Target->PaintHorizontalIntervalGraph(upper, lower, color, op, Shift(offset));
}

void MDrawer::SetPixel(const MVector2DT<int>& point, MColor color)
{
    Target->SetPixel(Shift(point), color);
}

//==============================================================================
// MClipRect

MClipRect::MClipRect(MDrawer& drawer, const MRectT<int>& rect, char intersect)
    : Drawer(drawer), SavedClip(drawer.GetClipRect())
{
    // SavedClip was read before this call and so holds the clip from before any change made here.
    Set(rect, intersect);
}

// Restores only if a clip was really set. Nested objects on one drawer must end in reverse order
// of creation, else the drawer is left with the clip of an object already gone.
MClipRect::~MClipRect()
{
    if (Changed)
    {
        Drawer.SetClipRect(SavedClip);
        Changed = false;
    }
}

// May be called again on the same object: it intersects with SavedClip, not with the clip set
// last, so a later rectangle may be larger than an earlier one. Without intersect the request may
// also reach outside SavedClip.
void MClipRect::Set(const MRectT<int>& rect, char intersect)
{
    MRectT<int> requested = rect;
    if (intersect)
    {
        // A saved span of 0 to 100 and a request of 80 to 150 leave 80 to 100.
        requested.Left = std::max(rect.Left, SavedClip.Left);
        requested.Top = std::max(rect.Top, SavedClip.Top);
        requested.Right = std::min(rect.Right, SavedClip.Right);
        requested.Bottom = std::min(rect.Bottom, SavedClip.Bottom);
    }
    // Nothing is left to draw in, yet the drawer keeps the clip it has, so Empty is the only sign
    // of it. Changed keeps its value: a clip set by an earlier call is still undone by the
    // destructor.
    if (requested.IsEmpty())
    {
        Empty = true;
        return;
    }
    Empty = false;
    Changed = true;
    Drawer.SetClipRect(requested);
}
