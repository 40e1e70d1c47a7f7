#include "platform/MDrawerOpenGL.h"

#include "kernel/MException.h"
#include "platform/MDrawerOpenGL_p.h"
#include "platform/MOpenGLFunctions_p.h"
#include "raster/MRasterCircle.h"
#include "raster/MRasterRoundRect.h"
#include "vector/MArrayDouble.h"
#include "vector/MArraySinCos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

//==============================================================================
// The OpenGL drawer's round shapes. Outlines are smoothed line loops through quarter-circle
// tables. Filled shapes up to radius 64 are blitted from coverage masks built once per
// radius by the software raster's own disc and rounded-corner walks, so they match the
// software drawer's shapes exactly; larger ones are built from triangles, a disc with a
// one-unit fading rim.
//==============================================================================

using MDrawerOpenGLDetail::DrawArrays;
using MDrawerOpenGLDetail::Grow;

namespace
{
/** Largest radius drawn from a cached mask. */
constexpr int MaskRadiusLimit = 64;

/** Receives a shape walk's visits into a mask with the Set operation of value 255. */
struct MaskPainter
{
    MAlphaMask& Mask;

    void Visit(int x, int y, unsigned coverage) noexcept
    {
        Mask.Item(x, y) = MAlphaOp::Set{255}(0, coverage);
    }
    void Span(int y, int x0, int x1) noexcept
    {
        std::memset(&Mask.Item(x0, y), MAlphaOp::Set{255}(0, 255), static_cast<std::size_t>(x1 - x0 + 1));
    }
};

/**
 * The 4 count + 4 points of a circle of the given distance about (cx, cy), clockwise on the
 * screen from the top, into the vertex array from index first on at every step-th entry:
 * the axis points, and between them the count points of each quarter from the quarter-circle
 * tables (sines, cosines of that distance).
 */
void CirclePoints(std::vector<MVector2DT<float>>& vertices, std::size_t first, std::size_t step, double cx, double cy,
                  double distance, int count, const double* s, const double* c)
{
    std::size_t k = first;
    const auto add = [&](double x, double y) {
        vertices[k] = MVector2DT<float>(static_cast<float>(x), static_cast<float>(y));
        k += step;
    };
    add(cx, cy - distance);
    for (int i = 0; i < count; ++i)
        add(cx + s[i], cy - c[i]);
    add(cx + distance, cy);
    for (int i = 0; i < count; ++i)
        add(cx + c[i], cy + s[i]);
    add(cx, cy + distance);
    for (int i = 0; i < count; ++i)
        add(cx - s[i], cy + c[i]);
    add(cx - distance, cy);
    for (int i = 0; i < count; ++i)
        add(cx - c[i], cy - s[i]);
}

/** A (2 radius + 1)-square mask, cleared, ready for a walk centred on its middle pixel. */
MaskPainter ClearedMask(MAlphaMask& mask, int radius)
{
    mask.Create(MVector2DT<int>(2 * radius + 1, 2 * radius + 1));
    mask.Fill(0);
    return MaskPainter{mask};
}

}

void MDrawerOpenGL::ComputeTempSinCos(double radius, int count, char inverted)
{
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    SineTable.resize(n);
    CosineTable.resize(n);
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i)
        SineTable[i] = i + 1;
    MArray_Multiply_DoublePtr(SineTable.data(), SineTable.data(), count, (std::numbers::pi / 2) / (count + 1));
    double* first = SineTable.data();
    double* second = CosineTable.data();
    if (inverted)
        MArray_SinCos_DoublePtr(second, first, first, count);
    else
        MArray_SinCos_DoublePtr(first, second, first, count);
    MArray_Multiply_DoublePtr(first, first, count, radius);
    MArray_Multiply_DoublePtr(second, second, count, radius);
    if (inverted)
        for (std::size_t i = 0; i < n; ++i)
        {
            first[i] = radius - first[i];
            second[i] = radius - second[i];
        }
}

void MDrawerOpenGL::RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::RoundRectangle", [&] {
        if (radius <= 0)
        {
            Rectangle(rect, color, op);
            return;
        }
        if (!Prepare(color, op))
            return;
        MGL::LineWidth(1.0f);
        const int r = radius;
        ComputeTempSinCos(r, r, 1);
        const std::size_t count = 4 * static_cast<std::size_t>(r) + 8;
        Grow(Vertices, count);
        const double* a = SineTable.data();
        const double* b = CosineTable.data();
        const double L = rect.Left, T = rect.Top, R = rect.Right, B = rect.Bottom;
        std::size_t k = 0;
        const auto add = [&](double x, double y) { Vertices[k++] = MVector2DT<float>(float(x), float(y)); };
        add(L + r, T);
        add(R - r, T);
        for (int i = 0; i < r; ++i)
            add(R - b[i], T + a[i]);
        add(R, T + r);
        add(R, B - r);
        for (int i = 0; i < r; ++i)
            add(R - a[i], B - b[i]);
        add(R - r, B);
        add(L + r, B);
        for (int i = 0; i < r; ++i)
            add(L + b[i], B - a[i]);
        add(L, B - r);
        add(L, T + r);
        for (int i = 0; i < r; ++i)
            add(L + a[i], T + b[i]);
        DrawArrays(GL_LINE_LOOP, Vertices.data(), nullptr, static_cast<int>(count));
    });
}

void MDrawerOpenGL::FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::FillRoundRectangle", [&] {
        const int x0 = std::min(rect.Left, rect.Right), x1 = std::max(rect.Left, rect.Right);
        const int y0 = std::min(rect.Top, rect.Bottom), y1 = std::max(rect.Top, rect.Bottom);
        const long long side = std::min(static_cast<long long>(x1) - x0 + 1, static_cast<long long>(y1) - y0 + 1);
        const int r = static_cast<int>(std::min<long long>((side - 1) / 2, radius));
        if (r < 1)
        {
            FillRectangle(MRectT<int>(x0, y0, x1, y1), color, op);
            return;
        }
        if (r <= MaskRadiusLimit)
        {
            // The corners of the software drawer's rounded rectangle: the walk of a square of
            // side 2r + 1 has its four corner centres on the middle pixel, so each quarter
            // beside the middle row and column is one corner of radius r.
            MAlphaMask& mask = CornerMasks[r - 1];
            if (mask.GetWidth() == 0)
            {
                MaskPainter painter = ClearedMask(mask, r);
                MRasterRound::FillWalk(mask.ClipRect, MRectT<int>(0, 0, 2 * r, 2 * r), r, painter);
            }
            AlphaMask(MRectT<int>(x0, y0, x0 + r - 1, y0 + r - 1), mask, MVector2DT<int>(0, 0), color, op);
            AlphaMask(MRectT<int>(x0, y1 - r + 1, x0 + r - 1, y1), mask, MVector2DT<int>(0, r + 1), color, op);
            AlphaMask(MRectT<int>(x1 - r + 1, y0, x1, y0 + r - 1), mask, MVector2DT<int>(r + 1, 0), color, op);
            AlphaMask(MRectT<int>(x1 - r + 1, y1 - r + 1, x1, y1), mask, MVector2DT<int>(r + 1, r + 1), color, op);
            FillRectangle(MRectT<int>(x0 + r, y0, x1 - r, y0 + r - 1), color, op);
            FillRectangle(MRectT<int>(x0 + r, y1 - r + 1, x1 - r, y1), color, op);
            FillRectangle(MRectT<int>(x0, y0 + r, x1, y1 - r), color, op);
            return;
        }
        if (!Prepare(color, op))
            return;
        ComputeTempSinCos(r, r, 1);
        const double* a = SineTable.data();
        const double* b = CosineTable.data();
        // Outer pixel edges; vertical pairs from left to right.
        const double L = x0 - 0.5, Rt = x1 + 0.5, T = y0 - 0.5, B = y1 + 0.5;
        const std::size_t count = 4 * static_cast<std::size_t>(r) + 4;
        Grow(Vertices, count);
        std::size_t k = 0;
        const auto add = [&](double x, double y) { Vertices[k++] = MVector2DT<float>(float(x), float(y)); };
        add(L, T + r);
        add(L, B - r);
        for (int i = 0; i < r; ++i)
        {
            add(L + a[i], T + b[i]);
            add(L + a[i], B - b[i]);
        }
        for (int i = 0; i < r; ++i)
        {
            add(Rt - b[i], T + a[i]);
            add(Rt - b[i], B - a[i]);
        }
        add(Rt, T + r);
        add(Rt, B - r);
        DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), nullptr, static_cast<int>(count));
    });
}

void MDrawerOpenGL::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::Circle", [&] {
        if (radius <= 0)
        {
            SetPixel(centre, color);
            return;
        }
        if (!Prepare(color, op))
            return;
        MGL::LineWidth(1.0f);
        const int r = radius;
        ComputeTempSinCos(r, r, 0);
        const std::size_t count = 4 * static_cast<std::size_t>(r) + 4;
        Grow(Vertices, count);
        CirclePoints(Vertices, 0, 1, centre.X, centre.Y, r, r, SineTable.data(), CosineTable.data());
        DrawArrays(GL_LINE_LOOP, Vertices.data(), nullptr, static_cast<int>(count));
    });
}

void MDrawerOpenGL::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::FillCircle", [&] {
        if (radius <= 0)
        {
            SetPixel(centre, color);
            return;
        }
        const int r = radius;
        if (r <= MaskRadiusLimit)
        {
            MAlphaMask& mask = CircleMasks[r - 1];
            if (mask.GetWidth() == 0)
            {
                MaskPainter painter = ClearedMask(mask, r);
                MRasterCircle::FillWalk(mask.ClipRect, MVector2DT<int>(r, r), r, painter);
            }
            AlphaMask(MRectT<int>(centre.X - r, centre.Y - r, centre.X + r, centre.Y + r), mask, MVector2DT<int>(0, 0),
                      color, op);
            return;
        }
        if (!Prepare(color, op))
            return;
        const double inner = r - 0.5, outer = r + 0.5;
        const double cx = centre.X, cy = centre.Y;
        ComputeTempSinCos(inner, r, 0);
        // Pairs (inner point, outer point) round the circle, the first pair repeated at the end.
        const std::size_t ring = 4 * static_cast<std::size_t>(r) + 4;
        const std::size_t count = 2 * ring + 2;
        Grow(Vertices, count);
        Grow(Colors, count);
        CirclePoints(Vertices, 0, 2, cx, cy, inner, r, SineTable.data(), CosineTable.data());
        MArray_Multiply_DoublePtr(SineTable.data(), SineTable.data(), r, outer / inner);
        MArray_Multiply_DoublePtr(CosineTable.data(), CosineTable.data(), r, outer / inner);
        CirclePoints(Vertices, 1, 2, cx, cy, outer, r, SineTable.data(), CosineTable.data());
        Vertices[count - 2] = Vertices[0];
        Vertices[count - 1] = Vertices[1];

        // The inner disc in the colour, then the rim fading to transparent at the outer ring.
        DrawArrays(GL_POLYGON, Vertices.data(), nullptr, static_cast<int>(ring), 2);
        const MColor clear(color.R, color.G, color.B, 0);
        for (std::size_t i = 0; i < count; i += 2)
        {
            Colors[i] = color;
            Colors[i + 1] = clear;
        }
        DrawArrays(GL_TRIANGLE_STRIP, Vertices.data(), Colors.data(), static_cast<int>(count));
    });
}
