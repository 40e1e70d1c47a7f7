/*
 * Draws fills, gradients, lines, polygons and curve graphs on a Canvas and checks the pixels read
 * back. Where coverage is fixed, as in fills, the test asks for exact colours; where edges are
 * smoothed, as in thick lines, it sets limits. The polygon cases take their expected picture from
 * the software drawer by sending the same ShapeCase through both, so the fill rules of the two
 * drawers must change together. Reading a canvas does not clear it, so later counts include what
 * was drawn earlier.
 */
#include "platform/MDrawerOpenGL.h"

#include "../common/DrawerScene.h"
#include "GLTestCanvas.h"
#include "raster/MDrawerToMBitmap.h"
#include "raster/MGraphColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

//==============================================================================
// The OpenGL drawer's lines, rectangles, gradients, polygons and graphs, read back.
//==============================================================================

namespace
{
using GLTest::At;
using GLTest::Black;
using GLTest::Canvas;
using GLTest::Red;

using DrawerScene::Points;

MLineParams Params(MColor color, int width = 1)
{
    return DrawerScene::Line(color, width);
}
}

TEST(MDrawerOpenGLShapesTest, FillsCoverExactlyTheirPixels)
{
    Canvas canvas(24, 24);
    MDrawerOpenGL& d = canvas.Drawer;
    // Equal corners still name one pixel, because both corners belong to the rectangle.
    d.FillRectangle(MRectT<int>(5, 5, 5, 5), Red, MColorOp::Copy);
    MBitmap pixels = canvas.Read();
    EXPECT_EQ(GLTest::CountDiffering(pixels, Black), 1);
    EXPECT_EQ(At(pixels, 5, 5), Red);

    // Corners in either order fill the same pixels.
    d.FillRectangle(MRectT<int>(20, 20, 12, 12), Red, MColorOp::Copy);
    pixels = canvas.Read();
    // The single pixel from the first fill is still there, and 12 to 20 with both ends is 9 x 9 =
    // 81 more.
    EXPECT_EQ(GLTest::CountDiffering(pixels, Black), 1 + 81);
    EXPECT_EQ(At(pixels, 12, 12), Red);
    EXPECT_EQ(At(pixels, 20, 20), Red);

    // A triangle covers the pixels on its edges too, the software drawer's rule.
    Canvas triangle(24, 24);
    triangle.Drawer.FillTriangle(MVector2DT<int>(2, 2), MVector2DT<int>(16, 2), MVector2DT<int>(2, 16), Red,
                                 MColorOp::Copy);
    pixels = triangle.Read();
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(2, 2, 16, 16));
    // The long edge runs from (16, 2) to (2, 16), where x + y = 18, so (9, 9) lies exactly on it.
    EXPECT_EQ(At(pixels, 9, 9), Red) << "on the hypotenuse";
}

TEST(MDrawerOpenGLShapesTest, GradientsRunFromTheFirstColourToTheSecond)
{
    Canvas canvas(40, 20);
    MDrawerOpenGL& d = canvas.Drawer;
    const MColor first(200, 40, 0, 255), second(0, 120, 255, 255);
    // Gradients do not swap reversed corners the way plain fills do. This check comes first, while
    // the canvas is still wholly black.
    d.FillRectangleGradient(MRectT<int>(10, 10, 2, 2), first, second, MOrientation::Horizontal, MColorOp::Copy);
    EXPECT_EQ(GLTest::CountDiffering(canvas.Read(), Black), 0) << "an inverted rectangle draws nothing";

    d.FillRectangleGradient(MRectT<int>(4, 2, 34, 6), first, second, MOrientation::Horizontal, MColorOp::Copy);
    d.FillRectangleGradient(MRectT<int>(4, 10, 4, 16), first, second, MOrientation::Vertical, MColorOp::Copy);
    // With a single column the distance from first to last is 0, so there is no position along the
    // gradient to compute. The first colour is used, and here that is the variable second, because
    // the arguments are swapped.
    d.FillRectangleGradient(MRectT<int>(8, 10, 8, 16), second, first, MOrientation::Horizontal, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(4, 2, 34, 16));
    EXPECT_EQ(At(pixels, 4, 4), first);
    EXPECT_EQ(At(pixels, 34, 4), second);
    // Column 19 of 0..30 lies at 15 / 30: the middle.
    EXPECT_NEAR(At(pixels, 19, 4).R, 100, 1);
    // Halfway between the two colours green is (40 + 120) / 2 = 80, just as red is (200 + 0) / 2 =
    // 100.
    EXPECT_NEAR(At(pixels, 19, 4).G, 80, 1);
    EXPECT_EQ(At(pixels, 4, 10), first);
    EXPECT_EQ(At(pixels, 4, 16), second);
    EXPECT_EQ(At(pixels, 8, 13), second) << "a single column has the first colour";
}

TEST(MDrawerOpenGLShapesTest, LineStripsShadeAndRestart)
{
    Canvas canvas(32, 8);
    MDrawerOpenGL& d = canvas.Drawer;
    d.LineTo(MVector2DT<int>(0, 3), Params(MColor(255, 0, 0, 255)));
    d.LineTo(MVector2DT<int>(10, 3), Params(MColor(0, 0, 255, 255)));
    d.LineFinish();
    // The first point after a finish opens a new strip and draws no segment from the previous
    // point.
    d.LineTo(MVector2DT<int>(20, 3), Params(Red));
    d.LineTo(MVector2DT<int>(28, 3), Params(Red));
    d.LineFinish();
    // Finishing again with no points added since the last finish is allowed.
    d.LineFinish();
    const MBitmap pixels = canvas.Read();
    // Shaded from red to blue along the first segment.
    EXPECT_GT(At(pixels, 2, 3).R, At(pixels, 8, 3).R);
    EXPECT_LT(At(pixels, 2, 3).B, At(pixels, 8, 3).B);
    // No segment joins (10, 3) to (20, 3).
    for (int x = 12; x <= 18; ++x)
        EXPECT_EQ(At(pixels, x, 3), Black) << x;
    EXPECT_GT(At(pixels, 24, 3).R, 100);
}

TEST(MDrawerOpenGLShapesTest, ThickPolyLinesHaveACoreAndAFringe)
{
    Canvas canvas(48, 24);
    auto line = Points<double>({{5, 10}, {40, 10}});
    // The offset of (0, 2) moves the line from y = 10 to y = 12, the axis for the rows checked
    // below.
    canvas.Drawer.PolyLineF(line, Params(Red, 4), MVector2DT<int>(0, 2));
    const MBitmap pixels = canvas.Read();
    // Width 4: the solid core reaches 1.5 either side of y = 12, the fade out to 2.5.
    for (int y : {11, 12, 13})
        EXPECT_EQ(At(pixels, 20, y), Red) << y;
    // These rows lie 2 from the axis, midway through the fade from 1.5 to 2.5, so about half the
    // colour is expected.
    for (int y : {10, 14})
    {
        EXPECT_GT(At(pixels, 20, y).R, 60) << y;
        EXPECT_LT(At(pixels, 20, y).R, 200) << y;
    }
    // Rows 9 and 15 lie 3 from the axis, beyond the end of the fade at 2.5.
    EXPECT_EQ(At(pixels, 20, 9), Black);
    EXPECT_EQ(At(pixels, 20, 15), Black);
}

TEST(MDrawerOpenGLShapesTest, LineShiftsFollowTheBisector)
{
    std::vector<MVector2DT<double>> shifts;
    auto corner = Points<double>({{0, 0}, {10, 0}, {10, 10}});
    // The perpendicular of a direction (dx, dy) is (-dy, dx): the first segment (1, 0) gives (0,
    // 1), the second (0, 1) gives (-1, 0). Their sum (-1, 1), scaled to length 2, is the corner's
    // shift of (-1.41, 1.41).
    MDrawerOpenGLGenerateLineShift(shifts, corner, 2.0);
    ASSERT_EQ(shifts.size(), 3u);
    // The first and last points along their segment's perpendicular, the corner along the
    // bisector, each of the same length: the outer corner is cut, not mitred.
    EXPECT_NEAR(shifts[0].X, 0.0, 1e-12);
    EXPECT_NEAR(shifts[0].Y, 2.0, 1e-12);
    EXPECT_NEAR(shifts[1].X, -std::sqrt(2.0), 1e-12);
    // A mitred corner would sit at (-2, 2), which is 2.83 away.
    EXPECT_NEAR(shifts[1].Y, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(shifts[2].X, -2.0, 1e-12);
    EXPECT_NEAR(shifts[2].Y, 0.0, 1e-12);

    // Where the line turns back, the point keeps the arriving segment's perpendicular.
    auto back = Points<double>({{0, 0}, {10, 0}, {0, 0.1}});
    // The two perpendiculars are about (0, 1) and (-0.01, -1) and almost cancel. A bisector scaled
    // up from that tiny sum would point along the line instead of across it. The vector still
    // holds the shifts of the first curve, which this call replaces.
    MDrawerOpenGLGenerateLineShift(shifts, back, 1.0);
    EXPECT_NEAR(shifts[1].X, 0.0, 1e-12);
    EXPECT_NEAR(shifts[1].Y, 1.0, 1e-12);
}

/** One shape drawn through a drawer: a polygon (integer or double points) or a triangle. */
struct ShapeCase
{
    const char* Name;
    // Takes the base class, so the same shape can be sent to either drawer. It is called once for
    // the software drawer and once for each scale, so drawing must not use up its points.
    std::function<void(MDrawer&)> Draw;
};

// Builds the shapes as stored calls, each with its own points and offset. Between them they cover
// both winding directions, a repeated closing point, concave and self-crossing outlines, shapes
// without area, and points outside the bitmap.
std::vector<ShapeCase> PolygonCases()
{
    const auto integers = [](std::initializer_list<MVector2DT<int>> points, MVector2DT<int> offset) {
        // The points are copied into the closure because the initializer list's array does not
        // outlive the call, while the shape is drawn much later. The closure is mutable so that
        // the fill gets its copy as a non-const object.
        return [points = Points<int>(points), offset](MDrawer& d) mutable { d.FillPolygon(points, Red, MColorOp::Copy, offset); };
    };
    const auto doubles = [](std::initializer_list<MVector2DT<double>> points, MVector2DT<int> offset) {
        return [points = Points<double>(points), offset](MDrawer& d) mutable { d.FillPolygonF(points, Red, MColorOp::Copy, offset); };
    };
    const auto triangle = [](MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c) {
        return [=](MDrawer& d) { d.FillTriangle(a, b, c, Red, MColorOp::Copy); };
    };
    // Some points are chosen for their numbers. In the truncated square, -0.9 and 3.9 cut towards
    // zero are 0 and 3, where rounding would give -1 and 4. In the flat triangle (20, 27) is the
    // exact midpoint of the other two corners, so the area is 0.
    return {
        {"square with both end rows and columns", integers({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {10, 20})},
        {"square closed twice", integers({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {3, 3})},
        {"square the other way round", integers({{0, 0}, {0, 4}, {4, 4}, {4, 0}}, {3, 3})},
        {"diamond", integers({{2, 0}, {4, 2}, {2, 4}, {0, 2}}, {5, 6})},
        {"notch", integers({{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {0, 4}}, {7, 1})},
        {"U", integers({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}, {4, 4})},
        {"two points", integers({{0, 0}, {3, 3}}, {2, 2})},
        {"one row", integers({{0, 5}, {9, 5}, {3, 5}}, {2, 2})},
        {"sliver", integers({{1, 1}, {30, 4}, {2, 6}}, {0, 0})},
        {"partly outside", integers({{-6, -4}, {12, -2}, {9, 14}}, {0, 0})},
        {"truncated square", doubles({{-0.9, -0.9}, {3.9, -0.9}, {3.9, 3.9}, {-0.9, 3.9}}, {5, 5})},
        {"star", doubles({{20, 2}, {30, 36}, {2, 14}, {38, 14}, {10, 36}}, {0, 0})},
        {"fractional points", doubles({{-0.5, 2.7}, {3.2, -1.9}, {1.0, 5.5}}, {1, 3})},
        {"triangle", triangle({2, 2}, {16, 2}, {2, 16})},
        {"flat triangle", triangle({3, 30}, {37, 24}, {20, 27})},
    };
}

TEST(MDrawerOpenGLShapesTest, PolygonsAndTrianglesFillExactlyTheSoftwareDrawersPixels)
{
    for (const ShapeCase& shape : PolygonCases())
    {
        // The reference is painted once at 40 x 40 and serves both scales.
        MBitmap reference(MVector2DT<int>(40, 40));
        reference.Fill(Black);
        MDrawerToMBitmap software(&reference);
        shape.Draw(software);
        for (const double scale : {1.0, 2.0})
        {
            // At scale 2 the canvas has 80 x 80 pixels but the shape keeps its coordinates, so
            // every reference pixel must appear as a 2 x 2 block: canvas columns 20 and 21 both
            // compare with reference column 10. Filling at the finer resolution would give
            // smoother edges and fail.
            Canvas canvas(static_cast<int>(40 * scale), static_cast<int>(40 * scale), MVector2DT<double>(scale, scale));
            shape.Draw(canvas.Drawer);
            const MBitmap pixels = canvas.Read();
            // Mismatches are counted first, so a failing shape gives one message for each scale
            // instead of one for each pixel.
            int differing = 0;
            for (int y = 0; y < pixels.GetHeight(); ++y)
                for (int x = 0; x < pixels.GetWidth(); ++x)
                    differing += !(At(pixels, x, y) == reference.Pixel(static_cast<int>(x / scale), static_cast<int>(y / scale)));
            EXPECT_EQ(differing, 0) << shape.Name << " at scale " << scale;
        }
    }
}

TEST(MDrawerOpenGLShapesTest, ConcavePolygonsFillByTheNonZeroRule)
{
    // A U: the notch between its arms stays empty.
    Canvas canvas(40, 40);
    auto u = Points<int>({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
    canvas.Drawer.FillPolygon(u, Red, MColorOp::Copy, MVector2DT<int>(4, 4));
    MBitmap pixels = canvas.Read();
    // With the offset of (4, 4) the notch runs from x = 14 to 24 and opens at the bottom, below y
    // = 14. The point (19, 24) is in its middle, and the two arms are sampled 10 to either side.
    EXPECT_EQ(At(pixels, 19, 24), Black) << "inside the notch";
    EXPECT_EQ(At(pixels, 9, 24), Red) << "left arm";
    EXPECT_EQ(At(pixels, 29, 24), Red) << "right arm";
    EXPECT_EQ(At(pixels, 19, 8), Red) << "the base";

    // A star's crossing outline: its centre winds twice and is filled, like the software drawer's.
    Canvas star(40, 40);
    auto points = Points<double>({{20, 2}, {30, 36}, {2, 14}, {38, 14}, {10, 36}});
    star.Drawer.FillPolygonF(points, Red, MColorOp::Copy, MVector2DT<int>(0, 0));
    pixels = star.Read();
    // Under the even-odd rule a region that is wound twice would stay empty.
    EXPECT_EQ(At(pixels, 20, 20), Red);
    EXPECT_EQ(At(pixels, 20, 34), Black) << "between the lower points";
    EXPECT_EQ(At(pixels, 20, 6), Red) << "the upper point";
}

TEST(MDrawerOpenGLShapesTest, TwoPointsMakeALineAndFewerNothing)
{
    const auto painted = [](auto draw) {
        Canvas canvas(32, 32);
        draw(canvas.Drawer);
        return GLTest::CountDiffering(canvas.Read(), Black);
    };
    auto two = Points<double>({{2, 10}, {28, 14}});
    auto one = Points<double>({{2, 10}});
    auto twoInt = Points<int>({{2, 10}, {28, 14}});
    auto lower = Points<double>({{2, 20}, {28, 24}});
    MGraphColorsConstant colours(Red, Red);
    EXPECT_GT(painted([&](MDrawer& d) { d.PolyLine(twoInt, Params(Red), {0, 0}); }), 0);
    EXPECT_GT(painted([&](MDrawer& d) { d.PolyLineF(two, Params(Red), {0, 0}); }), 0);
    EXPECT_GT(painted([&](MDrawer& d) { d.PolyLineF(two, Params(Red, 3), {0, 0}); }), 0);
    EXPECT_GT(painted([&](MDrawer& d) { d.PaintHorizontalPolyLine(two, Params(Red, 3), {0, 0}); }), 0);
    EXPECT_GT(painted([&](MDrawer& d) { d.PaintHorizontalGraph(two, 30, colours, MColorOp::AlphaBlend, {0, 0}); }), 0);
    EXPECT_GT(painted([&](MDrawer& d) { d.PaintHorizontalIntervalGraph(two, lower, Red, MColorOp::AlphaBlend, {0, 0}); }),
              0);
    // All three calls share one canvas, so a count of 0 holds for each of them. The interval graph
    // gets two upper points but one lower point, and the shorter curve decides.
    EXPECT_EQ(painted([&](MDrawer& d) {
                  d.PolyLineF(one, Params(Red, 3), {0, 0});
                  d.PaintHorizontalGraph(one, 30, colours, MColorOp::AlphaBlend, {0, 0});
                  d.PaintHorizontalIntervalGraph(two, one, Red, MColorOp::AlphaBlend, {0, 0});
              }),
              0);
}

TEST(MDrawerOpenGLShapesTest, IntervalGraphStopsAtTheShorterCurve)
{
    Canvas canvas(40, 24);
    auto upper = Points<double>({{2, 4}, {10, 4}, {18, 4}, {26, 4}, {34, 4}});
    auto lower = Points<double>({{2, 16}, {10, 16}, {18, 16}});
    canvas.Drawer.PaintHorizontalIntervalGraph(upper, lower, Red, MColorOp::AlphaBlend, MVector2DT<int>(0, 0));
    const MRectT<int> bounds = GLTest::PaintedBounds(canvas.Read(), Black);
    EXPECT_EQ(bounds.Left, 2);
    // The lower curve ends at x = 18 while the upper runs on to 34. The last column may or may not
    // be covered, so 17 and 18 both pass.
    EXPECT_LE(bounds.Right, 18);
    EXPECT_GE(bounds.Right, 17);
}

TEST(MDrawerOpenGLShapesTest, SteepCurvesStaySolid)
{
    // Columns one unit apart: each span takes in its neighbours', so the jump from y = 4 to
    // y = 20 is filled; two units apart nothing is widened.
    const auto spanAt = [](double spacing) {
        Canvas canvas(40, 32);
        auto curve = Points<double>({{10, 4}, {10 + spacing, 20}, {10 + 2 * spacing, 20}});
        canvas.Drawer.PaintHorizontalPolyLine(curve, Params(Red, 3), MVector2DT<int>(0, 0));
        const MBitmap pixels = canvas.Read();
        int solid = 0;
        // Only full red counts, so faded pixels at the ends of the span are left out.
        for (int y = 0; y < 32; ++y)
            solid += At(pixels, 10, y) == Red;
        return solid;
    };
    // Column 10 holds the first point, at y = 4, and its neighbour is at y = 20: 17 rows with both
    // ends. At a spacing of 2 no more than the line's own width of 3 may be solid.
    EXPECT_GE(spanAt(1.0), 17);
    EXPECT_LE(spanAt(2.0), 3);
}

TEST(MDrawerOpenGLShapesTest, GraphsShadeFromTheCurveToTheBaseline)
{
    Canvas canvas(40, 40);
    auto curve = Points<double>({{4, 8}, {20, 8}, {36, 8}});
    // The first colour belongs to the curve and the second to the baseline. Two equal colours give
    // a flat fill, which can be compared exactly.
    MGraphColorsConstant plain(Red, Red), shaded(MColor(255, 0, 0, 255), MColor(0, 0, 255, 255));
    canvas.Drawer.PaintHorizontalGraph(curve, 30, plain, MColorOp::AlphaBlend, MVector2DT<int>(0, 0));
    MBitmap pixels = canvas.Read();
    EXPECT_EQ(At(pixels, 20, 10), Red);
    EXPECT_EQ(At(pixels, 20, 28), Red);

    Canvas second(40, 40);
    second.Drawer.PaintHorizontalGraph(curve, 30, shaded, MColorOp::AlphaBlend, MVector2DT<int>(0, 0));
    pixels = second.Read();
    // The shade runs over the 22 rows from y = 8 to 30. Row 10 is 2 / 22 = 9 percent of the way
    // and still mostly red; row 28 is at 91 percent and mostly blue.
    EXPECT_GT(At(pixels, 20, 10).R, 200);
    EXPECT_GT(At(pixels, 20, 28).B, 200);
    // Row 19 is 11 / 22, exactly halfway, so red is about 255 / 2.
    EXPECT_NEAR(At(pixels, 20, 19).R, 128, 16);
}
