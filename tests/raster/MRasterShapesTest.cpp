/*
 * Exercises the lines, rectangles, polygons and graphs of the software drawer in two ways. For a
 * contact sheet, a lambda draws one family of shapes, a helper runs it for operations 1 to 26 on
 * fresh cells, and the assembled sheet goes to the golden comparison. The random test judges no
 * colours: it draws with huge, infinite and not-a-number coordinates and requires only that pixels
 * outside the clip keep their old values.
 */
#include "raster/MDrawerToMBitmap.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "kernel/MList.h"
#include "raster/MColorOp.h"
#include "raster/MGraphColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

//==============================================================================
// The shape operations of the software drawer together: random shapes stay inside the clip
// rectangle, and one contact sheet per family of primitives (every operation in its own
// cell) is compared with its golden image.
//==============================================================================

namespace
{
constexpr int CellSize = 32;

/** Draws draw(drawer, op) for operations 1 to 26 in a 6 x 5 grid of cells over the fixture background. */
MBitmap ContactSheet(const std::function<void(MDrawerToMBitmap&, MColorOp::Enum)>& draw)
{
    // The grid has 30 cells for 26 operations, so the last four cells of the bottom row are not
    // written here.
    MBitmap sheet(MVector2DT<int>(6 * CellSize, 5 * CellSize));
    const MBitmap background = RasterFixtures::Background(CellSize, CellSize);
    for (int op = 1; op <= 26; ++op)
    {
        // Each operation gets its own copy of the background, so shapes that run past the cell
        // cannot reach a neighbour and one result does not feed the next.
        MBitmap cell = background;
        MDrawerToMBitmap drawer(&cell);
        // A clip one pixel inside the cell shows that nothing is drawn outside it.
        drawer.SetClipRect(MRectT<int>(1, 1, CellSize - 2, CellSize - 2));
        draw(drawer, static_cast<MColorOp::Enum>(op));
        const int left = ((op - 1) % 6) * CellSize, top = ((op - 1) / 6) * CellSize;
        for (int y = 0; y < CellSize; ++y)
            for (int x = 0; x < CellSize; ++x)
                sheet.Pixel(left + x, top + y) = cell.Pixel(x, y);
    }
    return sheet;
}

MLineParams Params(MColor colour, MColorOp::Enum op)
{
    MLineParams params;
    params.Color = colour;
    params.Op = op;
    return params;
}

// T has to be named at the call, since it cannot be deduced from nested braces.
template <class T>
MPolygonT<MVector2DT<T>> Points(std::initializer_list<MVector2DT<T>> points)
{
    MPolygonT<MVector2DT<T>> polygon;
    for (const auto& p : points)
        polygon.Add(p);
    return polygon;
}
}

TEST(MRasterShapesTest, LinesContactSheet)
{
    const MBitmap sheet = ContactSheet([](MDrawerToMBitmap& d, MColorOp::Enum op) {
        // This line starts left of the cell and ends right of it, so the golden image also fixes
        // which pixels a clipped line passes through.
        d.Line({-4, 2}, {40, 12}, Params(MColor(250, 30, 30, 255), op));
        d.Line({3, 30}, {9, 0}, Params(MColor(30, 250, 30, 160), op));
        d.Line({20, 4}, {20, 4}, Params(MColor(250, 250, 250, 255), op));
        d.LineF({2.5, 20.25}, {29.75, 26.5}, Params(MColor(30, 60, 250, 255), op));
        d.LineF({15.3, -3}, {27.9, 40}, Params(MColor(250, 200, 20, 200), op));
        d.LineF({29.004, 2}, {29, 17}, Params(MColor(200, 20, 200, 255), op));
        // LineTo is given a single point, so the drawer must remember the path between calls. The
        // three calls and LineFinish have to stay in this order on the same drawer.
        d.LineTo({4, 24}, Params(MColor(0, 0, 0, 255), op));
        d.LineTo({12, 16}, Params(MColor(0, 0, 0, 255), op));
        d.LineTo({16, 28}, Params(MColor(0, 0, 0, 255), op));
        d.LineFinish();
    });
    const std::string difference = GoldenImage::Compare(sheet, "shapes_lines");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST(MRasterShapesTest, RectanglesContactSheet)
{
    const MBitmap sheet = ContactSheet([](MDrawerToMBitmap& d, MColorOp::Enum op) {
        d.FillRectangleGradient(MRectT<int>(-3, 2, 40, 9), MColor(255, 0, 0, 255), MColor(0, 0, 255, 96),
                                MOrientation::Horizontal, op);
        d.FillRectangleGradient(MRectT<int>(2, 11, 12, 29), MColor(0, 255, 0, 200), MColor(255, 255, 0, 255),
                                MOrientation::Vertical, op);
        // Left is greater than right and top greater than bottom; the golden image records what
        // the fill makes of swapped corners.
        d.FillRectangle(MRectT<int>(26, 28, 15, 14), MColor(30, 200, 230, 180), op);
        // The sides lie on rows and columns 0 and 31, one pixel outside the clip of 1 to 30, so an
        // outline drawn here must leave no trace.
        d.Rectangle(MRectT<int>(0, 0, 31, 31), MColor(0, 0, 0, 255), op);
        d.Rectangle(MRectT<int>(18, 16, 28, 24), MColor(255, 255, 255, 255), op);
        // One row high, so the top and bottom edges share row 26. The colour is translucent, so
        // painting that row twice would show where the operation blends.
        d.Rectangle(MRectT<int>(14, 26, 29, 26), MColor(200, 80, 0, 150), op);
    });
    const std::string difference = GoldenImage::Compare(sheet, "shapes_rectangles");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST(MRasterShapesTest, PolygonsContactSheet)
{
    const MBitmap sheet = ContactSheet([](MDrawerToMBitmap& d, MColorOp::Enum op) {
        // The corners are joined in an order that makes the edges cross, so the image fixes how
        // the overlapped middle is filled. The bow tie below crosses itself too, with fractional
        // corners.
        auto star = Points<int>({{15, 1}, {23, 28}, {1, 11}, {29, 11}, {7, 28}});
        d.FillPolygon(star, MColor(240, 200, 30, 220), op, {0, 0});
        auto bowTie = Points<double>({{2.5, 16.2}, {12.9, 30.7}, {12.9, 16.2}, {2.5, 30.7}});
        d.FillPolygonF(bowTie, MColor(30, 90, 250, 255), op, {0, 0});
        d.FillTriangle({20, 18}, {31, 31}, {16, 30}, MColor(250, 40, 120, 160), op);
        auto curve = Points<double>({{1, 6}, {8, 2.5}, {16, 8}, {24, 3}, {31, 7}});
        MGraphColorsConstant colours(MColor(0, 0, 0, 255), MColor(20, 220, 120, 140));
        d.PaintHorizontalGraph(curve, 12, colours, op, {0, 0});
        auto upper = Points<double>({{18, 14}, {24, 12}, {30, 15}});
        auto lower = Points<double>({{18, 17}, {24, 20}, {30, 16}});
        d.PaintHorizontalIntervalGraph(upper, lower, MColor(120, 20, 220, 200), op, {0, 0});
        auto path = Points<int>({{2, 2}, {10, 14}, {20, 2}, {30, 14}});
        d.PolyLine(path, Params(MColor(255, 255, 255, 255), op), {0, 0});
        auto pathF = Points<double>({{1.5, 25.5}, {9.25, 18}, {14.75, 27.5}});
        d.PolyLineF(pathF, Params(MColor(0, 0, 0, 200), op), {0, 0});
    });
    const std::string difference = GoldenImage::Compare(sheet, "shapes_polygons");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST(MRasterShapesTest, RandomShapesStayInsideTheClip)
{
    std::mt19937 random(2026);
    // Half of the values fall in -10 to 49, around the 40 x 30 bitmap, so that shapes often meet
    // the clip. A quarter reach up to a million either way, and a quarter are spread over the
    // whole int range, where even the difference of two coordinates may not fit 32 bits.
    auto coordinate = [&]() -> int {
        switch (random() % 4)
        {
        case 0: return static_cast<int>(random() % 2000001) - 1000000;
        case 1: return static_cast<int>(random()); // any 32-bit value
        default: return static_cast<int>(random() % 60) - 10;
        }
    };
    // Half of the values lie between -10 and 49.99; the rest are split evenly among magnitudes up
    // to about 2.1e12, not-a-number, and infinity of either sign.
    auto coordinateF = [&]() -> double {
        switch (random() % 6)
        {
        case 0: return (static_cast<double>(random()) - 2147483648.0) * 1e3;
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return std::numeric_limits<double>::infinity() * ((random() & 1) ? 1 : -1);
        default: return static_cast<double>(random() % 6000) / 100.0 - 10.0;
        }
    };
    for (int round = 0; round < 300; ++round)
    {
        MBitmap bitmap = RasterFixtures::Random(40, 30, round);
        const MBitmap before = bitmap;
        MDrawerToMBitmap drawer(&bitmap);
        const int l = static_cast<int>(random() % 40), t = static_cast<int>(random() % 30);
        // The right edge lies from 3 pixels left of the left edge to 16 right of it, and the
        // bottom likewise, so the requested clip may be empty or reach past the bitmap.
        drawer.SetClipRect(MRectT<int>(l, t, l + static_cast<int>(random() % 20) - 3, t + static_cast<int>(random() % 20) - 3));
        // Read back from the bitmap, because the check below has to go by the clip in force, which
        // need not equal the one asked for.
        const MRectT<int> clip = bitmap.ClipRect;
        // Gives 0 to 27, so the values just outside operations 1 to 26 are drawn with as well.
        const auto op = static_cast<MColorOp::Enum>(random() % 28);
        const MColor colour = MColor::FromWord(random());
        const MVector2DT<int> a(coordinate(), coordinate()), b(coordinate(), coordinate()), c(coordinate(), coordinate());
        const MVector2DT<int> small(static_cast<int>(random() % 60) - 10, static_cast<int>(random() % 60) - 10);
        switch (round % 8)
        {
        case 0: drawer.Line(a, b, Params(colour, op)); drawer.Line(a, small, Params(colour, op)); break;
        case 1: drawer.LineF({coordinateF(), coordinateF()}, {coordinateF(), coordinateF()}, Params(colour, op)); break;
        case 2: drawer.Rectangle(MRectT<int>(a.X, a.Y, small.X, small.Y), colour, op); break;
        case 3: drawer.FillRectangle(MRectT<int>(a.X, a.Y, b.X, b.Y), colour, op); break;
        case 4:
            drawer.FillRectangleGradient(MRectT<int>(a.X, a.Y, small.X, small.Y), colour, MColor::FromWord(random()),
                                         static_cast<MOrientation::Enum>(1 + random() % 2), op);
            break;
        case 5: drawer.FillTriangle(a, b, small, colour, op); drawer.FillTriangle(small, c, a, colour, op); break;
        case 6:
        {
            MPolygonT<MVector2DT<int>> polygon;
            // Gives 0 to 39 points, so empty, one-point and two-point polygons occur too.
            const int count = static_cast<int>(random() % 40);
            for (int i = 0; i < count; ++i)
                polygon.Add(i % 3 == 0 ? MVector2DT<int>(coordinate(), coordinate()) : MVector2DT<int>(static_cast<int>(random() % 60) - 10, static_cast<int>(random() % 60) - 10));
            drawer.FillPolygon(polygon, colour, op, small);
            drawer.PolyLine(polygon, Params(colour, op), small);
            break;
        }
        default:
        {
            MPolygonT<MVector2DT<double>> polygon;
            const int count = static_cast<int>(random() % 40);
            for (int i = 0; i < count; ++i)
                polygon.Add(MVector2DT<double>(coordinateF(), coordinateF()));
            drawer.FillPolygonF(polygon, colour, op, small);
            drawer.PolyLineF(polygon, Params(colour, op), small);
            MGraphColorsConstant colours(colour, colour);
            // The points are in no order of x and may hold not-a-number, unlike the tidy curve of
            // the contact sheet.
            drawer.PaintHorizontalGraph(polygon, coordinate(), colours, op, small);
            break;
        }
        }
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
            {
                // Pixels inside the clip are not judged. If the stored clip has its right edge
                // left of its left edge, the condition holds everywhere and the whole bitmap must
                // be unchanged.
                if (x < clip.Left || x > clip.Right || y < clip.Top || y > clip.Bottom)
                {
                    ASSERT_EQ(bitmap.Pixel(x, y), before.Pixel(x, y)) << round << " at " << x << "," << y;
                }
            }
    }
}
