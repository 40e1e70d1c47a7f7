#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "kernel/MList.h"
#include "raster/MGraphColors.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

//==============================================================================
// One scene of every family of drawing primitives, painted through any drawer: each family
// in its own cell, over an opaque background, clipped to the cell. The OpenGL drawer's
// cross-check paints it with both drawers and compares cell by cell; its benchmark paints it
// per frame.
//
// Exact cells hold what both drawers must paint alike to a unit or two per channel (fills,
// gradients, unscaled blits, masks unscaled or shrunk, text, polygons and triangles, and the
// filled circles and rounded rectangles drawn from coverage masks), in opaque colours or one
// translucent layer; translucent cells lay translucent paint over translucent paint, mix a
// gradient's alpha or edge glyphs in a translucent colour, where the two drawers' roundings add up;
// anti-aliased cells hold the shapes whose edges each drawer rasterises its own way; resampled
// cells the scaled pictures, which each drawer samples its own way; unlike cells what the two
// drawers paint differently by design (OpenGL shades a graph from its curve colour to its base
// colour, the software drawer fills it in the base colour), painted but not compared. Lines
// are one pixel wide: the software drawer draws every line so, whatever its width. Only the
// colour operations blending expresses appear (AlphaBlend, Copy, Modulate, Add).
//==============================================================================

namespace DrawerScene
{
constexpr int Width = 400;
constexpr int Height = 400;

enum class CellKind
{
    Exact,
    Translucent,
    AntiAliased,
    Resampled,
    Unlike,
};

/** The pictures, masks and font the scene draws; built once, kept while painting. */
struct Resources
{
    MBitmap Picture;
    MBitmap OpaquePicture;
    MAlphaMask Ramp;
    /** A frame one pixel thin, as a list item's check box draws it. */
    MAlphaMask Frame;
    /** A font with a processor, or null for a scene without text. */
    MFont* Font = nullptr;

    explicit Resources(MFont* font = nullptr) : Font(font)
    {
        Picture.Create(MVector2DT<int>(40, 30));
        OpaquePicture.Create(MVector2DT<int>(16, 16));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                Picture.Pixel(x, y) = MColor(static_cast<unsigned char>(x * 6), static_cast<unsigned char>(y * 8),
                                             static_cast<unsigned char>(255 - x * 3),
                                             static_cast<unsigned char>(40 + (x + y) * 3));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                OpaquePicture.Pixel(x, y) = ((x / 4 + y / 4) % 2) == 0 ? MColor(240, 200, 40, 255)
                                                                       : MColor(30, 90, 200, 255);
        Ramp.Create(MVector2DT<int>(48, 24));
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 48; ++x)
                Ramp.Item(x, y) = static_cast<unsigned char>(std::min(255, x * 6 + y * 3));
        Frame.Create(MVector2DT<int>(13, 13));
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x)
            {
                const bool inside = x >= 1 && x <= 11 && y >= 1 && y <= 11;
                Frame.Item(x, y) = inside && (x == 1 || x == 11 || y == 1 || y == 11) ? 255 : 0;
            }
    }
};

struct Cell
{
    std::string Name;
    CellKind Kind;
    /** The cell in scene coordinates, inclusive. */
    MRectT<int> Rect;
    /** Paints the cell in its own coordinates. */
    std::function<void(MDrawer&)> Paint;
};

template <class T>
MPolygonT<MVector2DT<T>> Points(std::initializer_list<MVector2DT<T>> points)
{
    MPolygonT<MVector2DT<T>> polygon;
    for (const auto& point : points)
        polygon.Add(point);
    return polygon;
}

inline MLineParams Line(MColor color, int width)
{
    MLineParams params;
    params.Color = color;
    params.Width = width;
    params.Op = MColorOp::AlphaBlend;
    return params;
}

/** The cells: four rows of five 80 x 64 cells, then two large ones for the radii above 64. */
inline std::vector<Cell> Cells(Resources& r)
{
    std::vector<Cell> cells;
    const auto add = [&](const char* name, CellKind kind, std::function<void(MDrawer&)> paint) {
        const int index = static_cast<int>(cells.size());
        const int left = (index % 5) * 80, top = (index / 5) * 64;
        cells.push_back(Cell{name, kind, MRectT<int>(left, top, left + 79, top + 63), std::move(paint)});
    };
    const MColorOp::Enum blend = MColorOp::AlphaBlend;

    add("fills", CellKind::Exact, [](MDrawer& d) {
        d.FillRectangle(MRectT<int>(4, 4, 40, 30), MColor(200, 30, 60, 255), MColorOp::Copy);
        d.FillRectangle(MRectT<int>(20, 34, 70, 58), MColor(30, 120, 220, 140), MColorOp::AlphaBlend);
        d.FillRectangle(MRectT<int>(76, 2, 45, 30), MColor(250, 250, 250, 60), MColorOp::AlphaBlend);
    });
    add("translucent layers", CellKind::Translucent, [&r](MDrawer& d) {
        d.FillRectangle(MRectT<int>(4, 4, 40, 40), MColor(200, 30, 60, 255), MColorOp::Copy);
        d.FillRectangle(MRectT<int>(20, 20, 70, 58), MColor(30, 120, 220, 140), MColorOp::AlphaBlend);
        d.FillRectangle(MRectT<int>(60, 2, 45, 30), MColor(250, 250, 250, 60), MColorOp::AlphaBlend);
        d.BitBlt(MRectT<int>(30, 10, 69, 39), r.Picture, MVector2DT<int>(0, 0), 200, MColorOp::AlphaBlend);
        d.FillRoundRectangle(MRectT<int>(2, 30, 50, 62), 8, MColor(240, 200, 40, 120), MColorOp::AlphaBlend);
        d.FillRectangleGradient(MRectT<int>(52, 42, 77, 61), MColor(20, 200, 20, 220), MColor(240, 240, 20, 90),
                                MOrientation::Vertical, MColorOp::AlphaBlend);
        // Kerned glyphs overlap: their edges are painted twice.
        if (r.Font != nullptr)
            d.AlignedTextOutCore(*r.Font,
                                 MRectT<int>(d.Origin.X + 4, d.Origin.Y + 44, d.Origin.X + 60, d.Origin.Y + 63), "AVWa",
                                 MSet<char>(0), MColor(200, 30, 30, 160), MColorOp::AlphaBlend);
    });
    add("gradients", CellKind::Exact, [=](MDrawer& d) {
        d.FillRectangleGradient(MRectT<int>(2, 2, 77, 20), MColor(255, 0, 0, 255), MColor(0, 0, 255, 255),
                                MOrientation::Horizontal, blend);
        d.FillRectangleGradient(MRectT<int>(2, 24, 37, 61), MColor(0, 0, 0, 255), MColor(255, 255, 255, 255),
                                MOrientation::Vertical, blend);
        d.FillRectangleGradient(MRectT<int>(42, 24, 77, 61), MColor(20, 200, 20, 255), MColor(240, 240, 20, 255),
                                MOrientation::Vertical, blend);
    });
    add("gradient types", CellKind::Translucent, [=](MDrawer& d) {
        for (int type = 0; type < 8; ++type)
            d.FillRectangleGradientFull(MRectT<int>(2 + (type % 4) * 19, 2 + (type / 4) * 31, 18 + (type % 4) * 19,
                                                    30 + (type / 4) * 31),
                                        MColor(230, 90, 20, 255), MColor(40, 40, 160, 200),
                                        static_cast<MGradientType::Enum>(type), blend);
    });
    add("bitmaps", CellKind::Exact, [&r](MDrawer& d) {
        d.BitBlt(MRectT<int>(2, 2, 41, 31), r.Picture, MVector2DT<int>(0, 0), 255, MColorOp::AlphaBlend);
        d.BitBlt(MRectT<int>(42, 32, 79, 63), r.Picture, MVector2DT<int>(10, 5), 160, MColorOp::AlphaBlend);
        d.BitBlt(MRectT<int>(50, 2, 65, 17), r.OpaquePicture, MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    });
    add("tiles", CellKind::Exact, [&r](MDrawer& d) {
        d.PatBltFromRect(MRectT<int>(3, 3, 76, 60), r.OpaquePicture, MRectT<int>(2, 2, 13, 9), 255,
                         MColorOp::AlphaBlend);
    });
    add("masks", CellKind::Exact, [&r](MDrawer& d) {
        d.AlphaMask(MRectT<int>(2, 2, 49, 25), r.Ramp, MVector2DT<int>(0, 0), MColor(250, 40, 40, 255),
                    MColorOp::AlphaBlend);
        d.AlphaMask(MRectT<int>(20, 30, 79, 63), r.Ramp, MVector2DT<int>(4, 2), MColor(20, 40, 250, 150),
                    MColorOp::AlphaBlend);
    });
    add("text", CellKind::Exact, [&r](MDrawer& d) {
        if (r.Font == nullptr)
            return;
        // The text entry is not shifted by a forwarding drawer: its caller adds the origin.
        const auto at = [&](int left, int top, int right, int bottom) {
            return MRectT<int>(left + d.Origin.X, top + d.Origin.Y, right + d.Origin.X, bottom + d.Origin.Y);
        };
        d.AlignedTextOutCore(*r.Font, at(2, 2, 77, 38), "Plug-ins: 12 of 14", MSet<char>(0),
                             MColor(20, 20, 20, 255), MColorOp::AlphaBlend);
        d.AlignedTextOutCore(*r.Font, at(2, 42, 77, 61), "Ready.", MSet<char>(0), MColor(200, 30, 30, 255),
                             MColorOp::AlphaBlend);
    });
    add("discs", CellKind::Exact, [=](MDrawer& d) {
        d.FillCircle(MVector2DT<int>(14, 14), 10, MColor(220, 40, 40, 255), blend);
        d.FillCircle(MVector2DT<int>(50, 30), 22, MColor(40, 90, 220, 170), blend);
        d.FillCircle(MVector2DT<int>(12, 50), 4, MColor(20, 160, 40, 255), blend);
        d.FillCircle(MVector2DT<int>(74, 6), 1, MColor(0, 0, 0, 255), blend);
    });
    add("round rectangles", CellKind::Exact, [=](MDrawer& d) {
        d.FillRoundRectangle(MRectT<int>(2, 2, 45, 40), 9, MColor(220, 140, 30, 255), blend);
        d.FillRoundRectangle(MRectT<int>(30, 42, 77, 61), 6, MColor(40, 40, 200, 140), blend);
        d.FillRoundRectangle(MRectT<int>(50, 2, 76, 14), 3, MColor(20, 20, 20, 255), blend);
    });
    add("framed rectangles", CellKind::Exact, [](MDrawer& d) {
        MRectangleDrawParams params;
        params.Rect = MRectT<int>(3, 3, 76, 60);
        params.BorderWidth = 3;
        params.BorderColor = MColor(20, 30, 90, 255);
        params.FillColor = MColor(250, 210, 80, 255);
        params.SecondFillColor = MColor(230, 100, 40, 255);
        params.GradientType = MGradientType::VerticalDouble;
        d.PaintRectangle(params);
    });
    add("modulate and add", CellKind::Exact, [](MDrawer& d) {
        d.FillRectangle(MRectT<int>(4, 4, 75, 28), MColor(255, 128, 64, 255), MColorOp::Modulate);
        d.FillRectangle(MRectT<int>(4, 34, 75, 59), MColor(60, 20, 100, 128), MColorOp::Add);
    });

    add("lines", CellKind::AntiAliased, [=](MDrawer& d) {
        d.Line(MVector2DT<int>(4, 4), MVector2DT<int>(75, 30), Line(MColor(200, 20, 20, 255), 1));
        d.LineF(MVector2DT<double>(4.5, 58.25), MVector2DT<double>(70.75, 36.5), Line(MColor(20, 20, 200, 255), 1));
        auto zigzag = Points<int>({{4, 50}, {20, 36}, {36, 56}, {52, 40}, {75, 58}});
        d.PolyLine(zigzag, Line(MColor(20, 120, 20, 255), 1), MVector2DT<int>(0, 0));
    });
    add("outlines", CellKind::AntiAliased, [=](MDrawer& d) {
        d.Rectangle(MRectT<int>(3, 3, 40, 30), MColor(20, 20, 20, 255), blend);
        d.RoundRectangle(MRectT<int>(44, 4, 76, 40), 8, MColor(200, 30, 30, 255), blend);
        d.Circle(MVector2DT<int>(22, 46), 14, MColor(30, 30, 200, 255), blend);
    });
    add("poly-lines", CellKind::AntiAliased, [=](MDrawer& d) {
        auto curve = Points<double>({{6, 50}, {22, 10}, {40, 40}, {58, 12}, {74, 54}});
        d.PolyLineF(curve, Line(MColor(200, 40, 160, 255), 1), MVector2DT<int>(0, 0));
        auto second = Points<double>({{4, 58}, {76, 50}});
        d.PolyLineF(second, Line(MColor(20, 20, 20, 200), 1), MVector2DT<int>(0, 0));
    });
    add("polygons", CellKind::Exact, [=](MDrawer& d) {
        auto u = Points<int>({{4, 4}, {44, 4}, {44, 44}, {32, 44}, {32, 16}, {16, 16}, {16, 44}, {4, 44}});
        d.FillPolygon(u, MColor(200, 60, 20, 255), blend, MVector2DT<int>(0, 0));
        d.FillTriangle(MVector2DT<int>(50, 10), MVector2DT<int>(76, 30), MVector2DT<int>(48, 60),
                       MColor(20, 120, 200, 180), blend);
    });
    add("graphs", CellKind::AntiAliased, [=](MDrawer& d) {
        MPolygonT<MVector2DT<double>> curve, upper, lower;
        for (int x = 2; x <= 77; ++x)
        {
            curve.Add(MVector2DT<double>(x, 20 + 12 * std::sin(x * 0.12)));
            upper.Add(MVector2DT<double>(x, 44 + 4 * std::sin(x * 0.2)));
            lower.Add(MVector2DT<double>(x, 56 + 3 * std::cos(x * 0.15)));
        }
        // One colour for curve and base: the drawers shade a graph alike only then.
        MGraphColorsConstant colours(MColor(30, 160, 60, 60), MColor(30, 160, 60, 60));
        d.PaintHorizontalGraph(curve, 38, colours, blend, MVector2DT<int>(0, 0));
        d.PaintHorizontalIntervalGraph(upper, lower, MColor(200, 90, 20, 180), blend, MVector2DT<int>(0, 0));
        d.PaintHorizontalPolyLine(curve, Line(MColor(10, 10, 10, 255), 1), MVector2DT<int>(0, 0));
    });
    add("scaled bitmaps", CellKind::Resampled, [&r](MDrawer& d) {
        d.StretchBlt(MRectT<int>(2, 2, 61, 46), r.Picture, MRectT<int>(0, 0, 39, 29), 255, MColorOp::AlphaBlend);
        d.StretchBlt(MRectT<int>(50, 40, 77, 61), r.OpaquePicture, MRectT<int>(0, 0, 15, 15), 255,
                     MColorOp::AlphaBlend);
    });
    add("shrunk masks", CellKind::Exact, [&r](MDrawer& d) {
        const MSet<unsigned char> centred;
        d.AlignedBlt(MRectT<int>(2, 2, 9, 9), r.Frame, MRectT<int>(0, 0, 12, 12), centred, MColor(250, 250, 250, 255),
                     MColorOp::AlphaBlend, MVector2DT<int>(-1, -1));
        d.AlignedBlt(MRectT<int>(14, 2, 19, 7), r.Frame, MRectT<int>(0, 0, 12, 12), centred, MColor(20, 40, 250, 200),
                     MColorOp::AlphaBlend, MVector2DT<int>(-1, -1));
        d.AlignedBlt(MRectT<int>(2, 20, 77, 61), r.Ramp, MRectT<int>(0, 0, 47, 23), centred, MColor(250, 40, 40, 255),
                     MColorOp::AlphaBlend, MVector2DT<int>(31, 17));
    });
    add("shaded graph", CellKind::Unlike, [=](MDrawer& d) {
        MPolygonT<MVector2DT<double>> curve;
        for (int x = 2; x <= 77; ++x)
            curve.Add(MVector2DT<double>(x, 20 + 12 * std::sin(x * 0.12)));
        MGraphColorsConstant colours(MColor(30, 160, 60, 220), MColor(30, 160, 60, 60));
        d.PaintHorizontalGraph(curve, 58, colours, blend, MVector2DT<int>(0, 0));
    });

    // Radii above 64 take the drawers' large-shape paths.
    cells.push_back(Cell{"large disc", CellKind::AntiAliased, MRectT<int>(0, 256, 143, 399), [=](MDrawer& d) {
                             d.FillCircle(MVector2DT<int>(71, 71), 68, MColor(40, 120, 220, 255), blend);
                         }});
    cells.push_back(Cell{"large round rectangle", CellKind::AntiAliased, MRectT<int>(160, 256, 399, 399), [=](MDrawer& d) {
                             d.FillRoundRectangle(MRectT<int>(4, 2, 235, 141), 66, MColor(220, 120, 40, 255), blend);
                         }});
    return cells;
}

/** The background of cell index: opaque, alternately light and dark. */
inline MColor Background(int index)
{
    return index % 2 == 0 ? MColor(214, 210, 200, 255) : MColor(70, 80, 96, 255);
}

/** Paints the whole scene into target (in scene coordinates, from (0, 0)). */
inline void Paint(MDrawer& target, const std::vector<Cell>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        const Cell& cell = cells[i];
        target.SetClipRect(cell.Rect);
        target.FillRectangle(cell.Rect, Background(static_cast<int>(i)), MColorOp::Copy);
        MDrawer drawer(&target, MVector2DT<int>(cell.Rect.Left, cell.Rect.Top),
                       cell.Rect.Right - cell.Rect.Left + 1, cell.Rect.Bottom - cell.Rect.Top + 1);
        cell.Paint(drawer);
    }
    target.SetClipRect(MRectT<int>(0, 0, Width - 1, Height - 1));
}
}
