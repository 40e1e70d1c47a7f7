/*
 * Checks poly-lines, graph fills, graph colours and single pixels drawn through MDrawerToMBitmap.
 * Most tests draw the same scene twice, once through the drawer and once with the simpler calls it
 * should amount to, and then compare the two bitmaps byte for byte. The pen position is kept in
 * the bitmap and carries over from one call to the next, so the order of the draws matters. For
 * the graph painters, a drawer with an overridden fill shows which closed outline they build from
 * the caller's curve.
 */
#include "raster/MDrawerToMBitmap.h"

#include "RasterFixtures.h"
#include "kernel/MList.h"
#include "raster/MColorOp.h"
#include "raster/MGraphColors.h"
#include "raster/MRasterLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace
{
bool SamePixels(const MBitmap& a, const MBitmap& b)
{
    // The sizes are compared first, so memcmp runs only when one byte count, four per pixel, fits
    // both bitmaps.
    return a.Size == b.Size && std::memcmp(a.Items.get(), b.Items.get(), std::size_t(a.Size.X) * a.Size.Y * 4) == 0;
}

template <class T>
MPolygonT<MVector2DT<T>> Points(std::initializer_list<MVector2DT<T>> points)
{
    MPolygonT<MVector2DT<T>> polygon;
    for (const auto& p : points)
        polygon.Add(p);
    return polygon;
}

MLineParams Params(MColor colour, MColorOp::Enum op, int width = 1)
{
    MLineParams params;
    params.Color = colour;
    params.Op = op;
    params.Width = width;
    return params;
}

/** A drawer whose polygon fill records what it receives and can be made to throw. */
class RecordingFillDrawer : public MDrawerToMBitmap
{
public:
    using MDrawerToMBitmap::MDrawerToMBitmap;
    // The outline is stored before the throw, so Received shows what was asked for even when the
    // fill fails. The override is reached because the graph painters call FillPolygonF on the
    // drawer itself.
    void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                      const MVector2DT<int>& offset) override
    {
        Received = points;
        if (Throw)
            throw std::runtime_error("fill failed");
        MDrawerToMBitmap::FillPolygonF(points, color, op, offset);
    }
    MPolygonT<MVector2DT<double>> Received;
    bool Throw = false;
};
}

TEST(MRasterPolyLineTest, PolylinesDrawSegmentsAndLeaveThePenAtTheLastPoint)
{
    MBitmap bitmap(MVector2DT<int>(16, 16)), expected(MVector2DT<int>(16, 16));
    bitmap.Fill(MColor(0, 0, 0, 255));
    expected.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap drawer(&bitmap);
    // The repeated point (5, 2) must not become a segment of its own: a one-pixel line there would
    // invert the joint a third time and leave it white.
    auto points = Points<int>({{0, 0}, {5, 2}, {5, 2}, {9, 2}});
    // A point count of 3 and the line width of 5 passed below must have no effect on a poly-line:
    // the expected picture consists of plain one-pixel lines, and the count is still 3 afterwards.
    drawer.LinePointCount = 3;
    drawer.PolyLine(points, Params(MColor(255, 255, 255, 255), MColorOp::Invert, 5), {1, 1});
    const MColorOp::InvertOp invert{{MColor(255, 255, 255, 255)}};
    MRaster::Line(expected, {1, 1}, {6, 3}, invert);
    MRaster::Line(expected, {6, 3}, {10, 3}, invert);
    EXPECT_TRUE(SamePixels(bitmap, expected));
    EXPECT_EQ(bitmap.Pixel(6, 3), MColor(0, 0, 0, 255)); // the joint inverted twice
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(10, 3));
    EXPECT_EQ(drawer.LinePointCount, 3);
    // A LineTo continuing the path draws from the poly-line's last point.
    drawer.LineTo({10, 8}, Params(MColor(255, 255, 255, 255), MColorOp::Invert));
    // The new line includes its start, so (10, 3) is inverted once more in both bitmaps.
    MRaster::Line(expected, {10, 3}, {10, 8}, invert);
    EXPECT_TRUE(SamePixels(bitmap, expected));

    // Fewer than two points, or an invalid operation: nothing, pen unchanged.
    bitmap.PenPosition = {7, 7};
    auto one = Points<int>({{3, 3}});
    drawer.PolyLine(one, Params(MColor(255, 255, 255, 255), MColorOp::Invert), {0, 0});
    drawer.PolyLine(points, Params(MColor(255, 255, 255, 255), static_cast<MColorOp::Enum>(27)), {0, 0});
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(7, 7));
    EXPECT_TRUE(SamePixels(bitmap, expected));
    // All points equal: nothing drawn, pen set.
    auto same = Points<int>({{4, 4}, {4, 4}, {4, 4}});
    drawer.PolyLine(same, Params(MColor(255, 255, 255, 255), MColorOp::Invert), {0, 0});
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(4, 4));
    EXPECT_TRUE(SamePixels(bitmap, expected));
}

TEST(MRasterPolyLineTest, DoublePolylinesSkipNearRepeatsAndAccumulateAtJoints)
{
    MBitmap bitmap(MVector2DT<int>(16, 16)), expected(MVector2DT<int>(16, 16));
    bitmap.Fill(MColor(0, 0, 0, 255));
    expected.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap drawer(&bitmap);
    // The second point lies 1e-11 from the first on each axis and is dropped, while the step of
    // 1e-10 further on is still drawn as a segment. The limit for a repeat therefore lies between
    // the two.
    auto points = Points<double>({{1, 1}, {1 + 1e-11, 1 + 1e-11}, {6, 1}, {6, 1 + 1e-10}, {6, 6}});
    const MColor colour(255, 255, 255, 128);
    drawer.PaintHorizontalPolyLine(points, Params(colour, MColorOp::AlphaBlend), {2, 2});
    const MColorOp::AlphaBlendOp op{{colour}};
    MRaster::LineF(expected, {3, 3}, {8, 3}, op);
    // This tiny segment looks redundant but has to be in the expected picture, because it blends
    // the joint pixel again.
    MRaster::LineF(expected, {8, 3}, {8, 3 + 1e-10}, op);
    MRaster::LineF(expected, {8, 3 + 1e-10}, {8, 8}, op);
    EXPECT_TRUE(SamePixels(bitmap, expected));
    EXPECT_EQ(bitmap.PenPositionF, MVector2DT<double>(8, 8));
    // The joint is blended more than once, the middle of a segment once.
    EXPECT_GT(bitmap.Pixel(8, 3).R, bitmap.Pixel(5, 3).R);
}

TEST(MRasterPolyLineTest, GraphPaintersFillAndKeepTheCallersLists)
{
    MBitmap bitmap(MVector2DT<int>(20, 20)), expected(MVector2DT<int>(20, 20));
    RecordingFillDrawer drawer(&bitmap);
    MDrawerToMBitmap plain(&expected);
    auto curve = Points<double>({{1, 2}, {5, 4.5}, {9, 3}});
    const auto before = curve;
    MGraphColorsConstant colours(MColor(1, 2, 3, 255), MColor(200, 100, 50, 255));
    drawer.PaintHorizontalGraph(curve, 10, colours, MColorOp::Copy, {1, 1});
    // The painter closes the curve along the base row 10, first below the last point and then
    // below the first: (9, 10), then (1, 10). The fill takes the second colour of the pair, the
    // one GetColorBase returns.
    auto outline = Points<double>({{1, 2}, {5, 4.5}, {9, 3}, {9, 10}, {1, 10}});
    plain.FillPolygonF(outline, MColor(200, 100, 50, 255), MColorOp::Copy, {1, 1});
    EXPECT_TRUE(SamePixels(bitmap, expected));
    ASSERT_EQ(drawer.Received.Count, 5);
    EXPECT_EQ(drawer.Received[3], MVector2DT<double>(9, 10));
    EXPECT_EQ(drawer.Received[4], MVector2DT<double>(1, 10));
    ASSERT_EQ(curve.Count, before.Count);
    for (int i = 0; i < curve.Count; ++i)
        EXPECT_EQ(curve[i], before[i]);

    // A failing fill leaves the caller's list as it was.
    drawer.Throw = true;
    // Nothing here catches an exception, so one leaving the painter would fail the test; the
    // painter has to end the call normally as well as restore the list.
    drawer.PaintHorizontalGraph(curve, 10, colours, MColorOp::Copy, {1, 1});
    EXPECT_EQ(curve.Count, before.Count);

    // Interval graph with unequal counts: both lists stay as they were.
    drawer.Throw = false;
    auto first = Points<double>({{0, 0}, {4, 1}, {8, 0}});
    auto second = Points<double>({{0, 6}, {8, 7}});
    drawer.PaintHorizontalIntervalGraph(first, second, MColor(9, 9, 9, 255), MColorOp::Copy, {0, 0});
    // The outline runs along the first list and back along the second in reverse, so the 3 + 2
    // points end with (8, 7) and (0, 6).
    ASSERT_EQ(drawer.Received.Count, 5);
    EXPECT_EQ(drawer.Received[3], MVector2DT<double>(8, 7));
    EXPECT_EQ(drawer.Received[4], MVector2DT<double>(0, 6));
    EXPECT_EQ(first.Count, 3);
    EXPECT_EQ(second.Count, 2);
    EXPECT_EQ(bitmap.Pixel(4, 4), MColor(9, 9, 9, 255));

    // One point: nothing, and no fill is asked for.
    drawer.Received = MPolygonT<MVector2DT<double>>();
    // Emptied first, as the five points of the previous fill would otherwise still be there and
    // hide whether a new fill was requested.
    auto single = Points<double>({{3, 3}});
    drawer.PaintHorizontalGraph(single, 10, colours, MColorOp::Copy, {0, 0});
    drawer.PaintHorizontalIntervalGraph(single, second, MColor(), MColorOp::Copy, {0, 0});
    EXPECT_EQ(drawer.Received.Count, 0);
    EXPECT_EQ(single.Count, 1);
}

TEST(MRasterPolyLineTest, GraphColoursAndSinglePixels)
{
    MGraphColorsConstant colours(MColor(1, 2, 3, 200), MColor(4, 5, 6, 100));
    EXPECT_FALSE(colours.IsConstant());
    EXPECT_EQ(colours.GetColor(0.7f), MColor(1, 2, 3, 200));
    EXPECT_EQ(colours.GetColorBase(-3.0f), MColor(4, 5, 6, 100));
    // Each call scales the alpha left by the one before. 200 * 1.5 = 300 is limited to 255 and 100
    // becomes 150; then 150 * 0.333 = 49.95 is cut to 49, where scaling the original 100 would
    // give 33. A negative factor ends at 0.
    colours.SetAlpha(1.5f);
    EXPECT_EQ(colours.GetColor(0).A, 255);
    EXPECT_EQ(colours.GetColorBase(0).A, 150);
    colours.SetAlpha(0.333f);
    EXPECT_EQ(colours.GetColorBase(0).A, 49);
    colours.SetAlpha(-1.0f);
    EXPECT_EQ(colours.GetColor(0).A, 0);
    EXPECT_TRUE(MGraphColorsConstant(MColor(1, 2, 3), MColor(1, 2, 3)).IsConstant());

    MBitmap bitmap(MVector2DT<int>(4, 4));
    MDrawerToMBitmap drawer(&bitmap);
    // The clip includes its right and bottom edges, so (1, 2) is inside, while (0, 0) and (3, 2)
    // keep the opaque white of a new bitmap. SetPixel stores the colour as given: alpha 0 is
    // written, not blended.
    drawer.SetClipRect(MRectT<int>(1, 1, 2, 2));
    drawer.SetPixel({1, 2}, MColor(9, 8, 7, 0));
    drawer.SetPixel({0, 0}, MColor(9, 8, 7, 0));
    drawer.SetPixel({3, 2}, MColor(9, 8, 7, 0));
    EXPECT_EQ(bitmap.Pixel(1, 2), MColor(9, 8, 7, 0));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(255, 255, 255, 255));
    EXPECT_EQ(bitmap.Pixel(3, 2), MColor(255, 255, 255, 255));
}
