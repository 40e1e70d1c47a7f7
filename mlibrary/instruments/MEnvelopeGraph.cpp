/*
 * Paints an envelope inside a graph editor, finds which of its parts lies under the pointer, and
 * passes its state to and from XML. Painting and hit tests share one mapping between envelope
 * units and pixels, whose ranges Actualise refreshes. Paint copies the envelope under the reader
 * lock, initialises Computer from that copy and draws without the lock. The hit tests read the
 * live points under the lock but take curve values from the same Computer, so these follow its
 * last initialisation. Contacts and SelectionRect describe running drags, which Paint and
 * GetCursor only read.
 */
#include "instruments/MEnvelopeGraph.h"

#include "graphics/MDrawer.h"
#include "instruments/MGraphEditor.h"
#include "kernel/MLocale.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystem.h"
#include "raster/MGraphColors.h"

#include <algorithm>
#include <cmath>

namespace
{
MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

const char* const HelpDescription =
    "Envelope graph provides an extremely advanced way to edit any kind of shape that you can imagine. "
    "It holds any number of points; each segment between two points has a curve type, and most types show a "
    "curvature dot that bends the segment when dragged. The smoothness pull rods around every point round the "
    "corners off, and the drawing mode lets you simply paint the shape.";

const char* const HelpItems[] = {
    "<control>Left mouse button</control> can be used to select points. Drag a point to move it, the curve to "
    "move a segment, a curvature dot to bend a segment and a rod to smooth a point. Hold <control>Shift</control> "
    "for fine movements.",
    "<control>Left mouse button double click</control> can be used to create a new point. Over a point it deletes "
    "the point, over a curvature dot or a rod it resets them.",
    "<control>Right mouse button</control> shows a context menu relevant to the object under the cursor or to the "
    "entire selection.",
    "<control>Middle mouse button</control> drag creates a new point and removes any points above or below.",
    "<control>Mouse wheel</control> over a point modifies its smoothing controller.",
    "<control>Ctrl+A</control> selects all points. <control>Delete</control> deletes all selected points.",
};

/** The type bits of the segment that starts at a point; 0 for a type outside the table. */
unsigned TypeBits(const MEnvelopeItem& point)
{
    // Guards the table lookup. A type outside the table then has no curvature dot and no other
    // type property.
    if (point.Type < 0 || point.Type >= MEnvelopeItemType::Count)
        return 0;
    return MEnvelopeItemType::Infos[point.Type].Bits;
}

bool HasCurvatureHandle(const MEnvelopeItem& point)
{
    // Either parameter is enough for a dot. Both loops that ask stop before the last point, since
    // no segment starts there.
    return (TypeBits(point) & (MEnvelopeItemType::InfoUsesCx | MEnvelopeItemType::InfoUsesC)) != 0;
}

/** The value at x, moving the computer's cursor back first when x lies before its last position. */
double ComputerValue(MEnvelopeComputer& computer, double x)
{
    if (computer.Mode != MEnvelopeMode::Bells && x < computer.Position)
        computer.SetPosition(x);
    return computer.Get(x);
}

MColor WithAlpha(MColor color, int alpha)
{
    // Without the clamp the cast would wrap, so that 256 would turn into 0, fully transparent.
    color.A = static_cast<unsigned char>(std::clamp(alpha, 0, 255));
    return color;
}

int RoundToInt(double value)
{
    // Pixels far outside any screen are clamped so that the conversion stays defined.
    return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

int TruncateToInt(double value)
{
    // Drops the fraction, where RoundToInt goes to the nearest pixel: 12.9 becomes 12 here and 13
    // there. The clamp keeps the cast defined for coordinates too large for an int.
    return static_cast<int>(std::clamp(value, -1e9, 1e9));
}
} // namespace

// Both hooks start as null. ForwardGenerateDoc tests DocumentMenu before calling it, so a graph
// without a menu installed does nothing there.
MEnvelopeGraph::MenuFunction MEnvelopeGraph::ShowMenu = nullptr;
MEnvelopeGraph::DocumentMenuFunction MEnvelopeGraph::DocumentMenu = nullptr;

//==============================================================================
// Construction

MEnvelopeGraphBase::MEnvelopeGraphBase() : Envelope(new MEnvelope), OwnedEnvelope(Envelope)
{
}

MEnvelopeGraphBase::~MEnvelopeGraphBase() = default;

// Computer can refer to the envelope in the initialiser list because the base constructor has
// already created one.
MEnvelopeGraph::MEnvelopeGraph() : Computer(*Envelope)
{
    LayerFlags = Flags();
    LayerFlags.NeedsOverlayPainter = false;
    LayerFlags.PaintOnTop = false;
    UnitsRendererX.Initialize(0, 10, 1);
    UnitsRendererY.Initialize(0, 10, 1);
    Computer.Initialize(*Envelope, 1, 0);
}

MEnvelopeGraph::~MEnvelopeGraph()
{
    // The editor may outlive the layer: it must not keep pointers into it.
    if (Editor != nullptr)
    {
        // Each pointer is cleared only while it still refers to this layer's own object. A lock or
        // renderer that came from elsewhere stays in the editor.
        if (Editor->AxisRendererLock == &UnitsLock)
            Editor->AxisRendererLock = nullptr;
        if (Editor->AxisRendererXOverride == &UnitsRendererX)
            Editor->AxisRendererXOverride = nullptr;
        if (Editor->AxisRendererYOverride == &UnitsRendererY)
            Editor->AxisRendererYOverride = nullptr;
    }
}

void MEnvelopeGraph::CreateEnvelope()
{
    // The assignment frees the envelope owned until now, so Envelope may dangle until the next
    // line, and Computer must be initialised again after that.
    OwnedEnvelope = std::make_unique<MEnvelope>();
    Envelope = OwnedEnvelope.get();
    Computer.Initialize(*Envelope, 1, 1);
}

void MEnvelopeGraph::SetEnvelope(MEnvelope& envelope, char own)
{
    // The envelope already owned must skip the reset: reset(nullptr) would free it while in use,
    // and resetting to the same pointer would delete the object and keep the pointer. Passing it
    // with own = 0 therefore does not give up ownership. For another envelope, own decides whether
    // this layer deletes it later.
    if (&envelope != OwnedEnvelope.get())
        OwnedEnvelope.reset(own ? &envelope : nullptr);
    Envelope = &envelope;
    Computer.Initialize(envelope, 1, 1);
}

//==============================================================================
// Geometry

void MEnvelopeGraph::GetRange(double& minX, double& maxX, double& minY, double& maxY)
{
    minX = Envelope->MinX;
    maxX = Envelope->MaxX;
    minY = Envelope->MinY;
    maxY = Envelope->MaxY;
}

void MEnvelopeGraph::Actualise(MGraphEditor& editor)
{
    editor.Invalidate();
    // The envelope's ranges can change between calls, so they are copied again each time, and
    // before the base call so that it already sees the new ones.
    RangeX = {Envelope->MinX, Envelope->MaxX};
    RangeY = {Envelope->MinY, Envelope->MaxY};
    MGraphWithRanges<MEnvelopeGraphBase>::Actualise(editor);
}

void MEnvelopeGraph::Zoomed(MGraphEditor& editor)
{
    Actualise(editor);
    UpdateUnits(editor);
}

void MEnvelopeGraph::UpdateUnits(MGraphEditor& editor)
{
    // A lock the editor already has is kept and used for the writes below. The layer's own lock is
    // only a fallback, which the destructor takes out again.
    if (editor.AxisRendererLock == nullptr)
        editor.AxisRendererLock = &UnitsLock;
    MLockerT<1> writing(editor.AxisRendererLock);
    const int unitsX = Envelope->OverrideUnitsX;
    // Only 3 to 100 counts as an override. Other values, such as 0 or 2, clear the editor's
    // override for this axis.
    if (unitsX >= 3 && unitsX <= 100)
    {
        UnitsRendererX.Initialize(1, unitsX, 1);
        editor.AxisRendererXOverride = &UnitsRendererX;
    }
    else
        editor.AxisRendererXOverride = nullptr;
    const int unitsY = Envelope->OverrideUnitsY;
    if (unitsY >= 3 && unitsY <= 100)
    {
        UnitsRendererY.Initialize(1, unitsY, 1);
        editor.AxisRendererYOverride = &UnitsRendererY;
    }
    else
        editor.AxisRendererYOverride = nullptr;
}

double MEnvelopeGraph::PosToX(MGraphEditor& editor, double px, char snap) const
{
    const double x = FromPixelX(px);
    if (!snap)
        return x;
    // The grid works in fractions of the whole range, so x is normalised, snapped and scaled back.
    // In a range of 2 to 10, x = 5 is the fraction 0.375; if the grid answers 0.5, the result is
    // 6.
    const double fraction = editor.SnapToGridX((x - Envelope->MinX) * InvRangeX);
    return Envelope->MinX + (Envelope->MaxX - Envelope->MinX) * fraction;
}

double MEnvelopeGraph::PosToY(MGraphEditor& editor, double py, char snap) const
{
    const double y = FromPixelY(py);
    if (!snap)
        return y;
    const double fraction = editor.SnapToGridY((y - Envelope->MinY) * InvRangeY);
    return Envelope->MinY + (Envelope->MaxY - Envelope->MinY) * fraction;
}

void MEnvelopeGraph::GetZoomRect(MGraphEditor& editor, double& x1, double& y1, double& x2, double& y2) const
{
    // An axis that does not follow the zoom reports its full range, as fractions 0 and 1. One that
    // does, with a range of -1 to 1 and a zoom of 0.25 to 0.75, gives -0.5 to 0.5.
    const bool followX = LayerFlags.FollowZoomX, followY = LayerFlags.FollowZoomY;
    const double zx0 = followX ? editor.GetZoomMinX() : 0.0, zx1 = followX ? editor.GetZoomMaxX() : 1.0;
    const double zy0 = followY ? editor.GetZoomMinY() : 0.0, zy1 = followY ? editor.GetZoomMaxY() : 1.0;
    const double width = Envelope->MaxX - Envelope->MinX, height = Envelope->MaxY - Envelope->MinY;
    x1 = Envelope->MinX + zx0 * width;
    x2 = Envelope->MinX + zx1 * width;
    y1 = Envelope->MinY + zy0 * height;
    y2 = Envelope->MinY + zy1 * height;
}

int MEnvelopeGraph::PixelX(double x) const
{
    return TruncateToInt(ToPixelX(x));
}

int MEnvelopeGraph::PixelY(double y) const
{
    return TruncateToInt(ToPixelY(y));
}

//==============================================================================
// Hit tests

namespace
{
int Units(MGraphEditor& editor, int value, char touch)
{
    // Vertical distances use the horizontal scale as well, so a tolerance of the same value is
    // equal in both directions. Touch doubles it for the less exact finger.
    const int units = editor.RequireStyle().ConvertStandardX(value);
    return touch ? units << 1 : units;
}
} // namespace

int MEnvelopeGraph::PointAtPos(MGraphEditor& editor, char touch, int x, int y)
{
    const int radius = Units(editor, 6, touch);
    MLockerT<0> reading(Envelope->Lock);
    for (int i = 0; i < Envelope->GetCount(); ++i)
    {
        const MEnvelopeItem& point = Envelope->GetPoint(i);
        // The test area is a square around the point. Where points overlap, the one with the
        // lowest index wins.
        if (std::abs(PixelX(point.x) - x) <= radius && std::abs(PixelY(point.y) - y) <= radius)
            return i;
    }
    return -1;
}

int MEnvelopeGraph::PointCurvatureAtPos(MGraphEditor& editor, char touch, int x, int y)
{
    const int radius = Units(editor, 4, touch);
    MLockerT<0> reading(Envelope->Lock);
    const int count = Envelope->GetCount();
    for (int i = 0; i + 1 < count; ++i)
    {
        if (!HasCurvatureHandle(Envelope->GetPoint(i)))
            continue;
        double hx = 0.0, hy = 0.0;
        // The overload that takes no lock is used because the reader lock is already held here.
        GetCurvaturePos(*Envelope, Computer, i, hx, hy);
        if (std::abs(PixelX(hx) - x) <= radius && std::abs(PixelY(hy) - y) <= radius)
            return i;
    }
    return -1;
}

int MEnvelopeGraph::LineAtPos(MGraphEditor& editor, char touch, int x, int y)
{
    const int radius = Units(editor, 2, touch);
    MLockerT<0> reading(Envelope->Lock);
    const int count = Envelope->GetCount();
    if (count == 0)
        return -1;
    const double value = FromPixelX(x);
    // Only the vertical distance in the pointer's own column counts, so on a steep segment the
    // pointer must be close to the curve's height at that very column.
    if (std::abs(PixelY(GetCurveValue(value)) - y) > radius)
        return -1;
    const int segment = Envelope->GetSegmentIndex(value);
    // The curve also has values before the first and after the last point, but no segment to drag
    // there. With three points only 0 and 1 are accepted, so callers may use the result + 1 as a
    // point index.
    return segment >= 0 && segment < count - 1 ? segment : -1;
}

int MEnvelopeGraph::PointWidthAtPos(MGraphEditor& editor, char touch, int x, int y, char& leftSide)
{
    const int vertical = Units(editor, 6, touch);
    const int horizontal = Units(editor, 8, touch);
    MLockerT<0> reading(Envelope->Lock);
    const int count = Envelope->GetCount();
    if (count < 2)
        return -1;
    const bool bells = Envelope->Mode == MEnvelopeMode::Bells;
    for (int i = 0; i < count; ++i)
    {
        const MEnvelopeItem& point = Envelope->GetPoint(i);
        if (std::abs(PixelY(point.y) - y) > vertical)
            continue;
        double left = 0.0, right = 0.0;
        Envelope->GetSmoothWidthExtremes(i, left, right);
        const double w1 = point.SmoothX1;
        // In Bells mode, or with LockSides set, one width serves both sides and SmoothX2 is
        // ignored. Paint makes the same choice, so the rod that is drawn is the one that can be
        // grabbed.
        const double w2 = bells || (point.Flags & LockSides) ? point.SmoothX1 : point.SmoothX2;
        const int px = PixelX(point.x);
        // A width is the share of the way to that side's extreme. A point at 4 with its left
        // extreme at 2 and SmoothX1 of 0.5 has its rod end at 4 + (2 - 4) * 0.5 = 3.
        const int from = PixelX(point.x + (left - point.x) * w1);
        const int to = PixelX(point.x + (right - point.x) * w2);
        if (std::abs(x - px) <= horizontal || (x >= std::min(from, to) && x <= std::max(from, to)))
        {
            // Written only on a hit, so callers must not rely on it after -1. The point's own
            // column counts as the right side.
            leftSide = x < px ? 1 : 0;
            return i;
        }
    }
    return -1;
}

// Takes no lock and checks no index: the caller holds the envelope's lock or passes a private
// copy, and point segment + 1 must exist. Depending on the type, the dot sits on the curve at
// mid-segment or is placed by cx and c.
void MEnvelopeGraph::GetCurvaturePos(MEnvelope& envelope, MEnvelopeComputer& computer, int segment, double& x,
                                     double& y)
{
    const MEnvelopeItem& p = envelope.GetPoint(segment);
    const MEnvelopeItem& q = envelope.GetPoint(segment + 1);
    if (TypeBits(p) & MEnvelopeItemType::InfoHandleAtMiddle)
    {
        // A segment narrower than 1e-5 is practically a vertical jump, where a curve value at the
        // middle says little, so the dot goes halfway between the two heights.
        if (std::fabs(p.x - q.x) >= 1e-5)
        {
            x = (p.x + q.x) / 2;
            y = ComputerValue(computer, x);
        }
        else
        {
            x = p.x;
            y = (p.y + q.y) / 2;
        }
        return;
    }
    // cx and c run from -1 at the first point over 0 at the middle to 1 at the second. Between x =
    // 0 and x = 10, cx = 0.5 gives (10 * 1.5 + 0 * 0.5) / 2 = 7.5.
    x = (q.x * (1 + p.cx) + p.x * (1 - p.cx)) / 2;
    y = (q.y * (1 + p.c) + p.y * (1 - p.c)) / 2;
}

void MEnvelopeGraph::GetCurvaturePos(int segment, double& x, double& y)
{
    MLockerT<0> reading(Envelope->Lock);
    GetCurvaturePos(*Envelope, Computer, segment, x, y);
}

double MEnvelopeGraph::GetCurveValue(double x)
{
    // Takes no lock itself, since LineAtPos calls it while holding one. It may move Computer's
    // cursor, so it is not a plain read.
    return ComputerValue(Computer, x);
}

//==============================================================================
// Painting

void MEnvelopeGraph::Paint(MGraphEditor& editor, MDrawer& drawer)
{
    MClipRect clip(drawer, editor.FrameRect, 1);
    if (clip.IsEmpty())
        return;
    const MRectT<int> clipRect = drawer.GetClipRect();
    // Only columns that are both in the graph and in the area being repainted are evaluated, with
    // both ends included. A graph from 10 to 210 and a clip from 50 to 99 leave 50 columns.
    const int first = std::max(editor.GraphRect.Left, clipRect.Left);
    const int last = std::min(editor.GraphRect.Right, clipRect.Right);
    if (first > last)
        return;
    {
        MLockerT<0> reading(Envelope->Lock);
        if (Envelope->GetCount() == 0)
            return;
        // The copy lets the slow drawing run without blocking writers. It is a member, and
        // Computer stays initialised from it after Paint returns.
        PaintCopy = *Envelope;
        PaintCopy.BellsAllowed = Envelope->BellsAllowed;
        Computer.Initialize(PaintCopy, 1, 0);
    }
    const MEnvelope& envelope = PaintCopy;
    const int count = envelope.GetCount();

    const MColor color = GetColorValue(editor, drawer);
    // Scaled by the alpha of the graph's colour: an opaque colour gives 200 for lines and 100 for
    // the fill.
    const MColor lineColor = WithAlpha(color, ((color.A + 1) * 200) >> 8);
    const MColor fillColor = WithAlpha(color, ((color.A + 1) * 100) >> 8);

    // One block evaluation for all columns; the step spans the columns between the first and the
    // last, so the curve meets the hit tests' column values exactly.
    const int columns = last - first + 1;
    const double x0 = FromPixelX(first);
    // Columns 100 to 300 are 201 values but 200 steps. For a single column the distance to the
    // next pixel is used, with 1 as divisor, so the step does not collapse to zero.
    const double step = (FromPixelX(std::max(first + 1, last)) - x0) / std::max(columns - 1, 1);
    ColumnValues.resize(static_cast<size_t>(columns));
    // An X range without width gives no rising step, so every column takes the value at x0.
    if (step > 0.0 && std::isfinite(step))
        Computer.GetIncreasing(ColumnValues.data(), x0, step, columns);
    else
        std::fill(ColumnValues.begin(), ColumnValues.end(), ComputerValue(Computer, x0));

    {
        MClipRect graphClip(drawer, editor.GraphRect, 1);
        if (!graphClip.IsEmpty())
        {
            // The polygon is kept between paints. Surplus vertices go first, then existing ones
            // are overwritten and missing ones added, so that it ends with exactly one vertex per
            // column.
            if (CurvePolygon.Count > columns)
                CurvePolygon.DeleteAllFrom(columns);
            for (int i = 0; i < columns; ++i)
            {
                const MVector2DT<double> vertex(first + i, ToPixelY(std::clamp(ColumnValues[i], envelope.MinY,
                                                                               std::max(envelope.MinY, envelope.MaxY))));
                if (i < CurvePolygon.Count)
                    CurvePolygon.Items[i] = vertex;
                else
                    CurvePolygon.Add(vertex);
            }
            // The filled area starts from level 0, held inside the range.
            const double level = std::clamp(0.0, envelope.MinY, std::max(envelope.MinY, envelope.MaxY));
            MGraphColorsConstant fill(fillColor, fillColor);
            // In a range of -1 to 1 the fill spreads up and down from the middle. In a range of
            // 0.2 to 1 the level is raised to 0.2, the bottom of the range.
            drawer.PaintHorizontalGraph(CurvePolygon, RoundToInt(ToPixelY(level)), fill, MColorOp::AlphaBlend,
                                        MVector2DT<int>(0, 0));
        }
    }

    const bool interactive = LayerFlags.Interactive;
    const MLineParams line{lineColor, drawer.ConvertStandardX(2), MColorOp::AlphaBlend};
    for (int i = 0; i + 1 < count; ++i)
    {
        const MEnvelopeItem& p = envelope.GetPoint(i);
        const MEnvelopeItem& q = envelope.GetPoint(i + 1);
        const int start = TruncateToInt(std::floor(ToPixelX(p.x) + 0.5));
        const int end = TruncateToInt(std::floor(ToPixelX(q.x) + 0.5));
        if (end < first || start >= editor.GraphRect.Right)
            continue;
        const int from = std::max(start, first);
        const int to = std::min(end, last);
        // When the layer is interactive, the line starts at the point's exact height so that it
        // meets the dot. A segment that began left of the visible columns starts from the sampled
        // curve instead.
        if (interactive && from == start)
            drawer.LineToF(MVector2DT<double>(from, ToPixelY(p.y)), line);
        else
            drawer.LineToF(MVector2DT<double>(from, ToPixelY(ColumnValues[from - first])), line);
        for (int column = from + 1; column <= to; ++column)
            drawer.LineToF(MVector2DT<double>(column, ToPixelY(ColumnValues[column - first])), line);
        // Ends at the exact position of the second point. When both points round to the same
        // column the loop above draws nothing, and this line alone shows the jump.
        if (interactive)
            drawer.LineToF(MVector2DT<double>(ToPixelX(q.x), ToPixelY(q.y)), line);
        drawer.LineFinish();
    }

    const Contact* selecting = nullptr;
    for (const Contact& contact : Contacts)
        if (contact.Index >= 0 && contact.Kind == SelectRect)
            selecting = &contact;
    // The rectangle is held in envelope units with its corners in any order, since a selection can
    // be dragged in any direction.
    const double selectionLeft = std::min(SelectionRect[0], SelectionRect[2]);
    const double selectionRight = std::max(SelectionRect[0], SelectionRect[2]);
    const double selectionBottom = std::min(SelectionRect[1], SelectionRect[3]);
    const double selectionTop = std::max(SelectionRect[1], SelectionRect[3]);
    if (selecting != nullptr)
    {
        const int x1 = RoundToInt(ToPixelX(SelectionRect[0])), x2 = RoundToInt(ToPixelX(SelectionRect[2]));
        const int y1 = RoundToInt(ToPixelY(SelectionRect[1])), y2 = RoundToInt(ToPixelY(SelectionRect[3]));
        const MRectT<int> box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
        MColor band = drawer.GetColor(MStdColor::Enum(3));
        band.A = static_cast<unsigned char>(((band.A + 1) * 50) >> 8);
        drawer.FillRectangle(box, band, MColorOp::AlphaBlend);
        drawer.Rectangle(box, MColor(3, 0, 0, 255), MColorOp::AlphaBlend);
    }

    // From here on drawing may use the overlay area, so that rods and dots at the border are not
    // cut at the graph's edge. A layer that is not interactive ends here.
    clip.Set(editor.OverlayRect, 1);
    if (!interactive || clip.IsEmpty())
        return;

    const bool bells = envelope.Mode == MEnvelopeMode::Bells;
    const int pointRadius = drawer.ConvertStandardX(3);
    const int rodEnd = drawer.ConvertStandardX(8);
    const int rodHalf = drawer.ConvertStandardX(3) / 2;
    const int capHalf = drawer.ConvertStandardY(10) / 2;
    for (int i = 0; i < count; ++i)
    {
        const MEnvelopeItem& point = envelope.GetPoint(i);
        const int px = RoundToInt(ToPixelX(point.x)), py = RoundToInt(ToPixelY(point.y));
        // Smoothing extremes are asked for only with at least two points, as in PointWidthAtPos.
        if (envelope.Mode != MEnvelopeMode::Drawing && count >= 2)
        {
            double left = 0.0, right = 0.0;
            envelope.GetSmoothWidthExtremes(i, left, right);
            const double w1 = point.SmoothX1;
            const double w2 = bells || (point.Flags & LockSides) ? point.SmoothX1 : point.SmoothX2;
            const int lx = RoundToInt(ToPixelX(point.x + (left - point.x) * w1));
            const int rx = RoundToInt(ToPixelX(point.x + (right - point.x) * w2));
            // The bar reaches at least 8 units to each side, so a point with no smoothing still
            // shows a rod to grab. PointWidthAtPos accepts the same 8 units around the point.
            const int barLeft = std::min(px - rodEnd, lx), barRight = std::max(px + rodEnd, rx);
            drawer.FillRectangle(MRectT<int>(barLeft, py - rodHalf, barRight, py + rodHalf), lineColor,
                                 MColorOp::AlphaBlend);
            for (int end : {barLeft, barRight})
                drawer.FillRectangle(MRectT<int>(end - rodHalf, py - capHalf, end + rodHalf, py + capHalf), lineColor,
                                     MColorOp::AlphaBlend);
        }
        if (envelope.ShowEnvPoints)
        {
            // Points inside a running selection rectangle look selected before their flag is set.
            // The margin of 1e-10 keeps a point lying on the edge inside despite rounding.
            const bool inSelection = selecting != nullptr && point.x >= selectionLeft - 1e-10 &&
                                     point.x <= selectionRight + 1e-10 && point.y >= selectionBottom - 1e-10 &&
                                     point.y <= selectionTop + 1e-10;
            MColor dot = lineColor;
            // Selection wins over locking, so a locked point that is selected is green. Red needs
            // Locked or both fixed axes; a point fixed on one axis can still move and keeps the
            // line's colour.
            if ((point.Flags & Selected) || inSelection)
                dot = MColor(0, 255, 0, 255);
            else if ((point.Flags & Locked) || (point.Flags & (FixedX | FixedY)) == (FixedX | FixedY))
                dot = MColor(255, 0, 0, 255);
            drawer.FillCircle(MVector2DT<int>(px, py), pointRadius, dot, MColorOp::AlphaBlend);
        }
    }
    if (envelope.Mode == MEnvelopeMode::Drawing)
        return;

    // Bells mode has rods and points but no curvature dots, and Drawing mode has already returned.
    if (envelope.Mode == MEnvelopeMode::Normal && count >= 2)
    {
        MClipRect frame(drawer, editor.FrameRect, 1);
        if (!frame.IsEmpty())
        {
            MColor contrast = lineColor;
            contrast.SetMostDifferentBrightness();
            const int radius = drawer.ConvertStandardX(4);
            for (int i = 0; i + 1 < count; ++i)
            {
                if (!HasCurvatureHandle(envelope.GetPoint(i)))
                    continue;
                double hx = 0.0, hy = 0.0;
                // PaintCopy and Computer belong together here, since Computer was initialised from
                // that copy. The live envelope may have changed in the meantime.
                GetCurvaturePos(PaintCopy, Computer, i, hx, hy);
                const MVector2DT<int> centre(PixelX(hx), PixelY(hy));
                drawer.FillCircle(centre, radius, contrast, MColorOp::AlphaBlend);
                drawer.Circle(centre, radius, lineColor, MColorOp::AlphaBlend);
            }
        }
    }

    // The text at the pointer follows the mouse only.
    const Contact& mouse = Contacts[0];
    MStringT<60> text;
    auto positionText = [&](const MEnvelopeItem& point) {
        return editor.GetUnitTextPos(MVector2DT<double>(ToPixelX(point.x), ToPixelY(point.y)));
    };
    if (mouse.Index >= 0)
    {
        // The index was stored when the drag began, and the envelope may have lost points since,
        // so it is checked against the copy before use.
        const bool valid = mouse.Index < count;
        switch (mouse.Kind)
        {
        case SelectRect:
            text = MStringT<60>::Format("{0}, {1}\n{2}, {3}")
                       .arg(editor.XUnitNameCallback(&editor, SelectionRect[0]))
                       .arg(editor.GetYUnitText(SelectionRect[1]))
                       .arg(editor.XUnitNameCallback(&editor, SelectionRect[2]))
                       .arg(editor.GetYUnitText(SelectionRect[3]));
            break;
        case MovePoint:
        case MoveSelection:
            if (valid)
                text = positionText(envelope.GetPoint(mouse.Index));
            break;
        case DragCurvature:
            if (valid)
                text = envelope.GetPoint(mouse.Index).GetCurvatureString();
            break;
        case DragLine:
            // A segment needs its end point too, hence the stricter test than valid.
            if (mouse.Index + 1 < count)
                text = MStringT<60>::Format("A = {0}\nB = {1}")
                           .arg(positionText(envelope.GetPoint(mouse.Index)))
                           .arg(positionText(envelope.GetPoint(mouse.Index + 1)));
            break;
        case DragSmoothLeft:
            if (valid)
                text = MLocale().PercentsToString(envelope.GetPoint(mouse.Index).SmoothX1);
            break;
        case DragSmoothRight:
            if (valid)
                text = MLocale().PercentsToString(envelope.GetPoint(mouse.Index).SmoothX2);
            break;
        default:
            break;
        }
    }
    else
    {
        const MVector2DT<int> pointer = editor.GetLocalCursorPos();
        const int hit = PointAtPos(editor, 0, pointer.X, pointer.Y);
        // The hit test ran on the live envelope, which may by now hold more points than the copy,
        // so the index is checked before the copy is read.
        if (hit >= 0 && hit < count)
            text = positionText(envelope.GetPoint(hit));
    }
    if (!text.IsEmpty())
        editor.PaintCursorText(drawer, text, MColor(0, 0, 0, 0));
}

//==============================================================================
// Cursor, help, documentation

int MEnvelopeGraph::GetCursor(MGraphEditor& editor, MVector2DT<int> position, MCursor**)
{
    const Contact& mouse = Contacts[0];
    if (mouse.Index >= 0)
    {
        // Indexed by the contact's kind, so the entries must stay in the order of the kinds up to
        // DragSmoothRight. Adding or moving a kind means changing this table as well.
        static constexpr MStdCursor::Enum byKind[] = {MStdCursor::Arrow, MStdCursor::Move,    MStdCursor::Move,
                                                       MStdCursor::Link,  MStdCursor::ArrowUD, MStdCursor::ArrowLR,
                                                       MStdCursor::ArrowLR};
        if (mouse.Fine)
            return MStdCursor::Hollow;
        return mouse.Kind >= 0 && mouse.Kind <= DragSmoothRight ? byKind[mouse.Kind] : MStdCursor::Arrow;
    }
    const int buttons = editor.GetButtons();
    if (buttons & MSystemEventFlags::Option)
        return MStdCursor::NoOpinion;
    // Held over all the tests so that an index found by one is still valid when its flags are
    // read. The hit tests take the same lock again, so it must allow nested reading on one thread.
    MLockerT<0> reading(Envelope->Lock);
    if (Envelope->Mode == MEnvelopeMode::Drawing)
        return MStdCursor::Pen;
    auto locked = [this](int index) { return (Envelope->GetPoint(index).Flags & Locked) != 0; };
    const int point = PointAtPos(editor, 0, position.X, position.Y);
    if (point >= 0)
    {
        const uint8_t flags = Envelope->GetPoint(point).Flags;
        // A point that cannot move does not end the search: the dot, rod or curve at the same
        // place may still offer a cursor. The condition matches the points Paint shows in red.
        if (!(flags & Locked) && (flags & (FixedX | FixedY)) != (FixedX | FixedY))
            return MStdCursor::Move;
    }
    const int segment = PointCurvatureAtPos(editor, 0, position.X, position.Y);
    if (segment >= 0 && !locked(segment))
        return MStdCursor::Link;
    char leftSide = 0;
    const int rod = PointWidthAtPos(editor, 0, position.X, position.Y, leftSide);
    if (rod >= 0 && !locked(rod))
        return MStdCursor::ArrowLR;
    const int line = LineAtPos(editor, 0, position.X, position.Y);
    // Dragging a line moves both its ends, so a lock on either one rules it out.
    if (line >= 0 && !locked(line) && !locked(line + 1))
        return MStdCursor::ArrowUD;
    return (buttons & MSystemEventFlags::Command) ? MStdCursor::Pen : MStdCursor::Arrow;
}

void MEnvelopeGraph::GetHelpInfo(MXmlItem& item)
{
    // A layer that only displays adds no help, as the mouse actions described do not apply to it.
    if (!LayerFlags.Interactive)
        return;
    item.SetAttribute(Key(MControl::HelpInfoControlName), MVariant(MStringT<60>("Envelope graph")));
    item.SetAttribute(Key(MControl::HelpInfoControlAttribute), MVariant(MStringT<60>(HelpDescription)));
    for (const char* text : HelpItems)
        item.AddSubItem(MControl::HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(text)));
}

void MEnvelopeGraph::ForwardGenerateDoc(MGraphEditor& editor, MDocumentationContext& context)
{
    if (MWindows::EnableDocumentation != 2 && DocumentMenu != nullptr)
        DocumentMenu(editor, *this, context);
}

//==============================================================================
// State and presets

bool MEnvelopeGraph::SaveState(MXmlItem& item)
{
    MXmlStore store(item, true);
    Envelope->Store(store, 1);
    return true;
}

void MEnvelopeGraph::LoadState(MXmlItem& item)
{
    MXmlStore store(item, false);
    // No change event is fired here, unlike after a preset load. Computer is not touched either
    // and takes up the loaded points at the next paint.
    Envelope->Store(store, 1);
}

MEnvelope* MEnvelopeGraph::GetPresetEnvelope()
{
    return Envelope;
}

MSynchronizer* MEnvelopeGraph::GetPresetEnvelopeLock()
{
    // Null stands both for no envelope and for an envelope without a lock, so it does not tell the
    // two apart. The preset operations test the envelope itself first.
    return Envelope != nullptr ? Envelope->Lock : nullptr;
}

void MEnvelopeGraph::PresetEnvelopeLoaded()
{
    if (Envelope != nullptr)
        ExecuteOnChangeEvents();
}
