/*
 * Turns the drawer's calls into OpenGL primitives. A shape is first put to Prepare with its colour
 * and operation, and nothing is drawn when that declines. Small shapes then send their vertices
 * between Begin and End, while longer ones fill the drawer's work arrays, which are overwritten by
 * the next shape, and pass through DrawArrays. Polygons and triangles take a detour: FillAsRaster
 * runs the raster engine, and MShapePainterT collects its spans as quads in Vertices. The strip
 * built by LineTo and LineToF is the one state that outlives a call; OpenLineCount tracks it until
 * LineFinish.
 */
#include "platform/MDrawerOpenGL.h"

#include "kernel/MException.h"
#include "platform/MDrawerOpenGL_p.h"
#include "platform/MOpenGLFunctions_p.h"
#include "raster/MGraphColors.h"
#include "raster/MRasterPolygon.h"
#include "vector/MArrayDouble.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The OpenGL drawer's lines, rectangles, gradients, triangles, polygons and graphs. Thin
// lines and simple shapes are immediate-mode primitives; thick lines and graphs are
// triangle strips built in the drawer's work arrays, with per-vertex colours where an edge
// fades out.
//==============================================================================

using MDrawerOpenGLDetail::DrawArrays;
using MDrawerOpenGLDetail::Grow;

// Draws count vertices from client memory. The stride counts elements, not bytes, and applies to
// vertices and colours alike: with stride 2 a polygon can be drawn from every second entry of an
// interleaved array. Null colours mean that the whole primitive takes the current OpenGL colour.
void MDrawerOpenGLDetail::DrawArrays(unsigned mode, const MVector2DT<float>* vertices, const MColor* colors, int count,
                                     int stride)
{
    MGL::VertexPointer(2, GL_FLOAT, static_cast<GLsizei>(stride * sizeof(MVector2DT<float>)), vertices);
    if (colors != nullptr)
    {
        // The colour array is enabled for this one draw only. Left on, it would make a later draw
        // without colours read from an old pointer.
        MGL::EnableClientState(GL_COLOR_ARRAY);
        MGL::ColorPointer(4, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride * sizeof(MColor)), colors);
    }
    // OpenGL reads client arrays during this call, so the caller may refill the same vectors as
    // soon as it returns.
    MGL::DrawArrays(mode, 0, count);
    if (colors != nullptr)
        MGL::DisableClientState(GL_COLOR_ARRAY);
}

namespace
{
/** Half a pixel: quad corners this far outside an integer rectangle cover exactly its pixels. */
constexpr float Half = 0.5f;

// Sorts the corners so that Left <= Right and Top <= Bottom: (10, 2, 4, 8) becomes (4, 2, 10, 8).
// Without it the half-pixel margins of a reversed rectangle would shrink it instead of widening
// it.
MRectT<int> Ordered(const MRectT<int>& rect) noexcept
{
    return MRectT<int>(std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
                       std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom));
}

// Keeps red, green and blue, so that a fade between a colour and its transparent twin changes only
// the alpha and does not darken on the way.
MColor Transparent(MColor color) noexcept
{
    color.A = 0;
    return color;
}

MVector2DT<float> Vertex(double x, double y) noexcept
{
    return MVector2DT<float>(static_cast<float>(x), static_cast<float>(y));
}

/**
 * What the OpenGL drawer hands to the software raster's polygon engine as its colour
 * operation: the engine decides which pixels a polygon or triangle covers, by the one rule both
 * drawers share, and its spans become quads in a vertex array instead of painted pixels.
 */
struct MGLSpanQuads
{
    // A pointer to the vector itself, not to its data, because the painter may have to enlarge it.
    // Its size may exceed the number of valid vertices, which only Count tells.
    std::vector<MVector2DT<float>>* Vertices;
    /** The vertices filled so far. */
    std::size_t* Count;
};

/**
 * The engine's target while it makes quads: it reads only the clip rectangle (drawing units)
 * from it, and nothing is painted into its one pixel.
 */
MBitmap& SpanTarget(const MRectT<int>& clip)
{
    // One bitmap serves all calls, so its clip rectangle holds only until the next call and has to
    // be set anew for each fill.
    static MBitmap target(MVector2DT<int>(1, 1));
    target.ClipRect = clip;
    return target;
}
}

/** Turns each span of the polygon engine into a quad that covers exactly its pixels (see MGLSpanQuads). */
template <>
class MShapePainterT<MGLSpanQuads>
{
public:
    // The bitmap is ignored. The quads value is copied, but its pointers still lead to the
    // caller's vector and counter, so the caller sees what was added.
    MShapePainterT(MBitmap&, MGLSpanQuads quads) noexcept : Quads(quads) {}

    // No colour is known here that could make the painting pointless; FillAsRaster has already
    // asked Prepare about it.
    bool DrawsNothing() const noexcept { return false; }

    // Both x0 and x1 belong to the span. Row 5 from 3 to 6 gives a quad from 2.5 to 6.5 across and
    // 4.5 to 5.5 down, which is four pixels.
    void Span(int y, int x0, int x1)
    {
        // References rather than copies: the resize below and the advancing count must reach the
        // drawer's array and FillAsRaster.
        std::vector<MVector2DT<float>>& vertices = *Quads.Vertices;
        std::size_t& count = *Quads.Count;
        // Doubling keeps the number of reallocations low over many spans. The second term covers
        // an empty vector, where doubling gives 0 and four places are needed.
        if (vertices.size() < count + 4)
            vertices.resize(std::max(2 * vertices.size(), count + 4));
        const float left = static_cast<float>(x0) - Half, right = static_cast<float>(x1) + Half;
        const float top = static_cast<float>(y) - Half, bottom = static_cast<float>(y) + Half;
        vertices[count++] = MVector2DT<float>(left, top);
        vertices[count++] = MVector2DT<float>(right, top);
        vertices[count++] = MVector2DT<float>(right, bottom);
        vertices[count++] = MVector2DT<float>(left, bottom);
    }

private:
    MGLSpanQuads Quads;
};

//==============================================================================
// Polygon fills

template <class Fill>
void MDrawerOpenGL::FillAsRaster(MColor color, MColorOp::Enum op, Fill&& fill)
{
    // Comes before the walk, so that a refused colour or operation costs no span work.
    if (!Prepare(color, op))
        return;
    // Rows and columns beyond the frame are not walked; the scissor box does the exact clipping.
    const MRectT<int> clip(std::max(ClipRect.Left, 0), std::max(ClipRect.Top, 0), std::min(ClipRect.Right, PaintWidth - 1),
                           std::min(ClipRect.Bottom, PaintHeight - 1));
    // Starting from zero reuses the array from its beginning; vertices left by earlier shapes are
    // overwritten or lie beyond the count.
    std::size_t count = 0;
    // The engine runs to its end in this call, so the pointer to the local count stays valid.
    // Vertices.data() may be taken only afterwards, since growing the vector can move its storage.
    fill(SpanTarget(clip), MGLSpanQuads{&Vertices, &count});
    // A shape wholly outside the clip, or one that covers no pixel, yields no quads and needs no
    // draw.
    if (count > 0)
        DrawArrays(GL_QUADS, Vertices.data(), nullptr, static_cast<int>(count));
}

//==============================================================================
// Lines

namespace
{
// The two overloads let the line templates below serve integer and real points with the same code.
void SendVertex(const MVector2DT<int>& point)
{
    MGL::Vertex2i(point.X, point.Y);
}

// Real coordinates are narrowed to float, the precision of the work arrays too.
void SendVertex(const MVector2DT<double>& point)
{
    MGL::Vertex2f(static_cast<float>(point.X), static_cast<float>(point.Y));
}
}

template <class TPoint>
void MDrawerOpenGL::AddLineVertex(const TPoint& point, const MLineParams& params)
{
    // Only the first vertex opens the strip. If Prepare declines, the count stays 0 and the next
    // point is tried as a first vertex again, so the line then starts there.
    if (OpenLineCount == 0)
    {
        if (!Prepare(params.Color, params.Op))
            return;
        // Has to precede Begin: OpenGL rejects a change of line width inside an open primitive.
        MGL::LineWidth(static_cast<GLfloat>(params.Width));
        MGL::Begin(GL_LINE_STRIP);
    }
    else
        // The segment towards this vertex shades from the previous vertex's colour; the width
        // and operation of the strip's first vertex hold.
        MGL::Color4ub(params.Color.R, params.Color.G, params.Color.B, params.Color.A);
    SendVertex(point);
    // Counts only vertices really sent, so a nonzero value means that a Begin is waiting for its
    // End.
    ++OpenLineCount;
}

// Draws a self-contained segment with its own Begin and End, leaving OpenLineCount alone.
template <class TPoint>
void MDrawerOpenGL::DrawSegment(const TPoint& from, const TPoint& to, const MLineParams& params)
{
    if (!Prepare(params.Color, params.Op))
        return;
    MGL::LineWidth(static_cast<GLfloat>(params.Width));
    MGL::Begin(GL_LINES);
    SendVertex(from);
    SendVertex(to);
    MGL::End();
}

// The strip is still open on return. OpenGL accepts neither another Begin nor a width change until
// End, which LineFinish issues.
void MDrawerOpenGL::LineTo(const MVector2DT<int>& point, const MLineParams& params)
{
    MCatchAllGuard("MDrawerOpenGL::LineTo", [&] { AddLineVertex(point, params); });
}

void MDrawerOpenGL::LineToF(const MVector2DT<double>& point, const MLineParams& params)
{
    MCatchAllGuard("MDrawerOpenGL::LineToF", [&] { AddLineVertex(point, params); });
}

void MDrawerOpenGL::LineFinish()
{
    MCatchAllGuard("MDrawerOpenGL::LineToF", [&] {
        // Ending a primitive that was never begun would leave an OpenGL error behind.
        if (OpenLineCount > 0)
            MGL::End();
        // Makes the next LineTo or LineToF open a new strip with its own width and operation.
        OpenLineCount = 0;
    });
}

void MDrawerOpenGL::Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params)
{
    MCatchAllGuard("MDrawerOpenGL::Line", [&] { DrawSegment(from, to, params); });
}

void MDrawerOpenGL::LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params)
{
    MCatchAllGuard("MDrawerOpenGL::LineToF", [&] { DrawSegment(from, to, params); });
}

//==============================================================================
// Rectangles and triangles

void MDrawerOpenGL::Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::Rectangle", [&] {
        if (!Prepare(color, op))
            return;
        // The loop closes its fourth side itself, so four corners are enough. They lie on pixel
        // centres, without the half-pixel margin of the filled rectangle.
        const MRectT<int> r = Ordered(rect);
        MGL::LineWidth(1.0f);
        MGL::Begin(GL_LINE_LOOP);
        MGL::Vertex2i(r.Left, r.Top);
        MGL::Vertex2i(r.Right, r.Top);
        MGL::Vertex2i(r.Right, r.Bottom);
        MGL::Vertex2i(r.Left, r.Bottom);
        MGL::End();
    });
}

void MDrawerOpenGL::FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::FillRectangle", [&] {
        if (!Prepare(color, op))
            return;
        const MRectT<int> r = Ordered(rect);
        // Both edges of the rectangle are inclusive. A rectangle with Left = Right = 2 spans 1.5
        // to 2.5 and so fills one column rather than vanishing.
        const float l = static_cast<float>(r.Left) - Half, right = static_cast<float>(r.Right) + Half;
        const float t = static_cast<float>(r.Top) - Half, b = static_cast<float>(r.Bottom) + Half;
        MGL::Begin(GL_QUADS);
        MGL::Vertex2f(l, t);
        MGL::Vertex2f(right, t);
        MGL::Vertex2f(right, b);
        MGL::Vertex2f(l, b);
        MGL::End();
    });
}

void MDrawerOpenGL::FillRectangleGradient(MRectT<int> rect, MColor first, MColor second,
                                          MOrientation::Enum orientation, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::FillRectangleGradient", [&] {
        // The emptiness test runs first and skips Prepare. Unlike the other rectangles, this one
        // is not put in order, so Left and Top are taken as the low ends.
        if (rect.IsEmpty() || !Prepare(first, op))
            return;
        // Horizontal means that the colour changes with x, so that each pixel column has one
        // colour; otherwise each row has one.
        const bool columns = orientation == MOrientation::Horizontal;
        const int start = columns ? rect.Left : rect.Top, end = columns ? rect.Right : rect.Bottom;
        const float across0 = static_cast<float>(columns ? rect.Top : rect.Left) - Half;
        const float across1 = static_cast<float>(columns ? rect.Bottom : rect.Right) + Half;
        // Colours are interpolated at pixel centres: the first colour sits on the first strip's
        // centre and the second on the last's, as in the software drawer, with a half-pixel
        // band of each outside them. A single strip has the first colour.
        const float stops[4] = {static_cast<float>(start) - Half, static_cast<float>(start), static_cast<float>(end),
                                static_cast<float>(end) + Half};
        // For Left = 10 and Right = 14 the stops are 9.5, 10, 14 and 14.5, and column 12 gets an
        // even mix. With start and end both 7 they are 6.5, 7, 7 and 7.5: the middle band has no
        // area and the two outer ones make up the single strip.
        const MColor colours[4] = {first, first, start == end ? first : second, start == end ? first : second};
        MGL::Begin(GL_TRIANGLE_STRIP);
        for (int i = 0; i < 4; ++i)
        {
            // Set before the two vertices of the stop, since OpenGL gives a vertex the colour
            // current when it is sent.
            MGL::Color4ub(colours[i].R, colours[i].G, colours[i].B, colours[i].A);
            if (columns)
            {
                MGL::Vertex2f(stops[i], across0);
                MGL::Vertex2f(stops[i], across1);
            }
            else
            {
                MGL::Vertex2f(across0, stops[i]);
                MGL::Vertex2f(across1, stops[i]);
            }
        }
        MGL::End();
    });
}

void MDrawerOpenGL::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                                 MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::FillTriangle", [&] {
        // A triangle is filled as a polygon of three corners, so it follows the same coverage rule
        // as FillPolygon.
        MArray<MVector2DT<int>, 3, 0> corners;
        corners[0] = a;
        corners[1] = b;
        corners[2] = c;
        FillAsRaster(color, op, [&](MBitmap& target, MGLSpanQuads quads) { MRaster::FillPolygon(target, corners, quads); });
    });
}

//==============================================================================
// Poly-lines and polygons

void MDrawerOpenGLGenerateLineShift(std::vector<MVector2DT<double>>& shifts, MPolygonT<MVector2DT<double>>& points,
                                    double distance)
{
    // Computes for each point a sideways vector of the given length, by which a line can be
    // widened. An end point uses the normal of its only segment, an inner point the direction
    // halfway between the normals of its two segments. Corners are not lengthened: at a right
    // angle the vector reaches only about 0.71 of the distance measured square to either segment.
    const int n = points.Count;
    // No points give an empty result and a single point a zero shift, as neither has a direction.
    shifts.assign(static_cast<std::size_t>(std::max(n, 0)), MVector2DT<double>(0.0, 0.0));
    if (n < 2)
        return;
    // Entry i holds the segment arriving at point i. Entry 0 has none and borrows that of entry 1
    // below.
    for (int i = 1; i < n; ++i)
        shifts[i] = points[i] - points[i - 1];
    // Views the points as one run of doubles, X and Y in turn, so coordinates + 2 is the start of
    // entry 1.
    double* coordinates = &shifts[0].X;
    MArray_Normalize_DoublePtr(coordinates + 2, coordinates + 2, n - 1);
    shifts[0] = shifts[1];
    MArray_Perpendicular_DoublePtr(coordinates, coordinates, n);
    // Must go upwards: shifts[i + 1] still has to be the plain normal of the next segment when it
    // is added.
    for (int i = 1; i <= n - 2; ++i)
    {
        // The bisector, unless the line nearly turns back here.
        const MVector2DT<double> t = shifts[i] + shifts[i + 1];
        // Normals of a line that doubles back nearly cancel, and normalising so small a sum would
        // give an unreliable direction. The normal of the arriving segment is kept instead.
        if (std::fabs(t.X) + std::fabs(t.Y) > 0.5)
            shifts[i] = t;
    }
    // The sums are longer or shorter than one and need normalising again. The two end entries
    // still have unit length and are left out.
    if (n > 2)
        MArray_Normalize_DoublePtr(coordinates + 2, coordinates + 2, n - 2);
    // The vectors already have unit length, so a distance of 1, as PaintHorizontalPolyLine passes,
    // needs no scaling.
    if (std::fabs(distance - 1.0) >= 1e-10)
        MArray_Multiply_DoublePtr(coordinates, coordinates, 2 * n, distance);
}

void MDrawerOpenGL::PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                             const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::PolyLine", [&] {
        // Like the software drawer, two points make a line.
        if (points.Count < 2 || !Prepare(params.Color, params.Op))
            return;
        MGL::LineWidth(static_cast<GLfloat>(params.Width));
        MGL::Begin(GL_LINE_STRIP);
        // The offset is added to each vertex as it is sent; the caller's points stay unchanged.
        for (int i = 0; i < points.Count; ++i)
            MGL::Vertex2i(points[i].X + offset.X, points[i].Y + offset.Y);
        MGL::End();
    });
}

void MDrawerOpenGL::PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                              const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::PolyLineF", [&] {
        const int n = points.Count;
        if (n < 2 || !Prepare(params.Color, params.Op))
            return;
        const double ox = offset.X, oy = offset.Y;
        const int w = params.Width;
        // Thin lines are left to OpenGL. The band below also depends on this exit: at width 1 its
        // core would be 0 and the fringe factor a division by zero.
        if (w <= 1)
        {
            MGL::LineWidth(static_cast<GLfloat>(w));
            Grow(Vertices, static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                Vertices[i] = Vertex(points[i].X + ox, points[i].Y + oy);
            DrawArrays(GL_LINE_STRIP, Vertices.data(), nullptr, n);
            return;
        }

        // A band of full colour 2 * core wide with a one-unit fade on each side.
        const double half = w / 2.0, core = half - 0.5, fringe = (half + 0.5) / core;
        Grow(Vertices, 2 * static_cast<std::size_t>(n));
        Grow(Colors, 2 * static_cast<std::size_t>(n));
        // The shifts have the length of the core, so unscaled they reach the edge of the solid
        // band and times fringe the outer edge of the fade. For width 4, core is 1.5 and fringe
        // 2.5 / 1.5: solid up to 1.5 from the centre line, transparent at 2.5.
        MDrawerOpenGLGenerateLineShift(LineShifts, points, core);
        const MColor solid = params.Color, clear = Transparent(params.Color);
        // One strip for the fade on each side, alternating between a clear outer and a solid inner
        // vertex. The arrays are filled again for the second side.
        for (const double side : {1.0, -1.0})
        {
            for (int i = 0; i < n; ++i)
            {
                const MVector2DT<double>& s = LineShifts[i];
                const double x = points[i].X + ox, y = points[i].Y + oy;
                Vertices[2 * i] = Vertex(x + side * fringe * s.X, y + side * fringe * s.Y);
                Colors[2 * i] = clear;
                Vertices[2 * i + 1] = Vertex(x + side * s.X, y + side * s.Y);
                Colors[2 * i + 1] = solid;
            }
            DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), Colors.data(), 2 * n);
        }
        // Drawing with a colour array leaves the current colour undefined, so it is set again for
        // the core, which has no colours of its own.
        MGL::Color4ub(solid.R, solid.G, solid.B, solid.A);
        for (int i = 0; i < n; ++i)
        {
            const MVector2DT<double>& s = LineShifts[i];
            const double x = points[i].X + ox, y = points[i].Y + oy;
            // These are the same positions as the inner vertices of the fades, so core and fades
            // meet without a gap or an overlap that would blend twice.
            Vertices[2 * i] = Vertex(x + s.X, y + s.Y);
            Vertices[2 * i + 1] = Vertex(x - s.X, y - s.Y);
        }
        DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), nullptr, 2 * n);
    });
}

void MDrawerOpenGL::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                                const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::FillPolygon", [&] {
        // The offset goes to the engine with the points; the quads that come back are drawn where
        // they are, with no later shift.
        FillAsRaster(color, op, [&](MBitmap& target, MGLSpanQuads quads) { MRaster::FillPolygon(target, points, offset, quads); });
    });
}

void MDrawerOpenGL::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                                 const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::FillPolygon", [&] {
        // Corners may be fractional, but the spans arrive with integer ends, so the edges follow
        // whole pixels and are not smoothed.
        FillAsRaster(color, op, [&](MBitmap& target, MGLSpanQuads quads) { MRaster::FillPolygon(target, points, offset, quads); });
    });
}

//==============================================================================
// Graphs

void MDrawerOpenGL::PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                            const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::PaintHorizontalPolyLine", [&] {
        // The taking-in of neighbours and the separate fades matter only for wider lines;
        // PolyLineF makes its own checks and its own call to Prepare.
        if (params.Width <= 1)
        {
            PolyLineF(points, params, offset);
            return;
        }
        const int n = points.Count;
        if (n < 2 || !Prepare(params.Color, params.Op))
            return;
        // SecondVertices keeps the solid spans for the last draw, while Vertices is refilled for
        // each of the two fades.
        const std::size_t pairs = 2 * static_cast<std::size_t>(n);
        Grow(Vertices, pairs);
        Grow(SecondVertices, pairs);
        Grow(Colors, pairs);
        // Span top i in SecondVertices[2i], bottom in SecondVertices[2i + 1].
        const float e = static_cast<float>(params.Width) / 2.0f - 0.5f;
        // The width is measured vertically here, not square to the line. For width 4, e is 1.5:
        // three units solid, and the fades add the rest.
        for (int i = 0; i < n; ++i)
        {
            const double x = points[i].X + offset.X, y = points[i].Y + offset.Y;
            SecondVertices[2 * i] = Vertex(x, y - e);
            SecondVertices[2 * i + 1] = Vertex(x, y + e);
        }
        // Steep parts stay solid: neighbouring spans of one-unit columns take each other in,
        // one column per pass, to the right and to the left in turn.
        if (points[1].X - points[0].X == 1.0)
        {
            // Widens one span to include another; y grows downwards, so the top takes the minimum
            // and the bottom the maximum. Only the first gap was tested above, so the spacing is
            // taken to be even along the curve.
            const auto takeIn = [&](int to, int from) {
                SecondVertices[2 * to].Y = std::min(SecondVertices[2 * to].Y, SecondVertices[2 * from].Y);
                SecondVertices[2 * to + 1].Y = std::max(SecondVertices[2 * to + 1].Y, SecondVertices[2 * from + 1].Y);
            };
            // For width 3 and heights 0 and 10 the spans start as -1..1 and 9..11. Pass 0 widens
            // the second to -1..11, pass 1 the first to -1..11, and the jump is filled.
            for (int pass = 0; pass < params.Width - 1; ++pass)
            {
                // Each direction of the loop visits a receiver before its source is changed in the
                // same pass. The opposite order would carry one extreme through the whole curve in
                // a single pass.
                if (pass % 2 == 0)
                    for (int i = n - 2; i >= 0; --i)
                        takeIn(i + 1, i);
                else
                    for (int i = 0; i <= n - 2; ++i)
                        takeIn(i, i + 1);
            }
        }
        // Taken from the curve itself, not from the widened spans, with length 1 for a fade of one
        // unit. For a curve running to the right the shifts must point down the screen, as the
        // signs below assume.
        MDrawerOpenGLGenerateLineShift(LineShifts, points, 1.0);
        const MColor solid = params.Color, clear = Transparent(params.Color);
        for (const int edge : {0, 1})
        {
            // The fade above the tops, then below the bottoms.
            const double side = edge == 0 ? -1.0 : 1.0;
            for (int i = 0; i < n; ++i)
            {
                const MVector2DT<float>& p = SecondVertices[2 * i + edge];
                Vertices[2 * i] = p;
                Colors[2 * i] = solid;
                Vertices[2 * i + 1] = Vertex(p.X + side * LineShifts[i].X, p.Y + side * LineShifts[i].Y);
                Colors[2 * i + 1] = clear;
            }
            DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), Colors.data(), 2 * n);
        }
        // The fades used a colour array, which leaves the current colour undefined.
        MGL::Color4ub(solid.R, solid.G, solid.B, solid.A);
        // The spans already lie as top and bottom in turn, which is the order a strip needs.
        DrawArrays(GL_TRIANGLE_STRIP, SecondVertices.data(), nullptr, 2 * n);
    });
}

void MDrawerOpenGL::PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                                         MColorOp::Enum op, const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::PaintHorizontalGraph", [&] {
        const int n = points.Count;
        // Prepare gets the base colour at position 0 only to set up the drawing; the vertices
        // bring their own colours.
        if (n < 2 || !Prepare(colors.GetColorBase(0.0f), op))
            return;
        const std::size_t pairs = 2 * static_cast<std::size_t>(n);
        Grow(Vertices, pairs);
        Grow(Colors, pairs);
        const double base = static_cast<double>(baseline) + offset.Y;
        // Positions follow the index, not x, and stop short of 1: four points get 0, 0.25, 0.5 and
        // 0.75.
        const float step = 1.0f / static_cast<float>(n);
        for (int i = 0; i < n; ++i)
        {
            const double x = points[i].X + offset.X;
            const float position = static_cast<float>(i) * step;
            // The vertex on the curve takes its colour from GetColor and its partner on the
            // baseline from GetColorBase; OpenGL blends between them down the column.
            Vertices[2 * i] = Vertex(x, points[i].Y + offset.Y);
            Colors[2 * i] = colors.GetColor(position);
            Vertices[2 * i + 1] = Vertex(x, base);
            Colors[2 * i + 1] = colors.GetColorBase(position);
        }
        DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), Colors.data(), 2 * n);
    });
}

void MDrawerOpenGL::PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper,
                                                 MPolygonT<MVector2DT<double>>& lower, MColor color,
                                                 MColorOp::Enum op, const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerOpenGL::PaintHorizontalIntervalGraph", [&] {
        // A shorter lower curve ends the band: nothing is read beyond either curve.
        const int n = std::min(upper.Count, lower.Count);
        if (n < 2 || !Prepare(color, op))
            return;
        // The band has a single colour, so no colour array is filled.
        Grow(Vertices, 2 * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // The curves are paired by index, not by x. With 10 upper and 7 lower points, 7 pairs
            // or 14 vertices are drawn.
            Vertices[2 * i] = Vertex(upper[i].X + offset.X, upper[i].Y + offset.Y);
            Vertices[2 * i + 1] = Vertex(lower[i].X + offset.X, lower[i].Y + offset.Y);
        }
        DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), nullptr, 2 * n);
    });
}
