/*
 * Checks the polygon fill at three levels: the engine working on edge records, the front ends that
 * turn integer or double points and triangles into a fill, and the drawer calls that pick an
 * operation by number. Most tests fill with RecordingOp, which notes each visited pixel and its
 * weight, and compare that list with one written by hand, so the visiting order (rows downward,
 * pixels left to right) is tested along with the shape. Later tests compare sorting, edge
 * stepping, blended runs and column graphs with slower reference calculations. Random input comes
 * from fixed seeds.
 */
#include "raster/MRasterPolygon.h"

#include "RasterFixtures.h"
#include "RecordingOp.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace
{
using Edge = MRaster::PolygonEdge;

// Nothing is reordered here: the caller gives the upper end first and picks the direction, +1 or
// -1, that the winding sum adds up. The first member is the start column in 16.16 fixed point, so
// column 4 is stored as 262144.
Edge Record(int topX, int topY, int bottomX, int bottomY, int direction)
{
    return Edge{topX * 65536, topX, topY, bottomX, bottomY, direction};
}

// The list is taken by reference because the engine sorts it in place, and some tests look at the
// order afterwards. The default clip is the whole bitmap.
RecordedVisits Fill(MRaster::PolygonEdgeList& edges, MRectT<int> clip = MRectT<int>(0, 0, 99, 99))
{
    MBitmap bitmap(MVector2DT<int>(100, 100));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::FillPolygonProcessing(bitmap, edges, RecordingOp{&visits});
    return visits;
}

// Copies the records into a fresh list in the order given, so the caller's vector is not affected
// by the sort.
RecordedVisits FillRecords(const std::vector<Edge>& records, MRectT<int> clip = MRectT<int>(0, 0, 99, 99))
{
    MRaster::PolygonEdgeList edges;
    for (const Edge& e : records)
        edges.Add(e);
    return Fill(edges, clip);
}

MPolygonT<MVector2DT<int>> Polygon(std::initializer_list<MVector2DT<int>> points)
{
    MPolygonT<MVector2DT<int>> polygon;
    for (const auto& p : points)
        polygon.Add(p);
    return polygon;
}

// Takes the way through the front end, so the closing edge and the removal of flat edges are
// tested too, unlike in FillRecords.
RecordedVisits FillCorners(std::initializer_list<MVector2DT<int>> points, MRectT<int> clip = MRectT<int>(0, 0, 99, 99))
{
    MBitmap bitmap(MVector2DT<int>(100, 100));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::FillPolygon(bitmap, Polygon(points), MVector2DT<int>(0, 0), RecordingOp{&visits});
    return visits;
}

/** Rows given as "row: first..last, first..last; row: ..." written out as pixels in order. */
RecordedVisits Rows(std::initializer_list<std::initializer_list<int>> rows)
{
    // Each row: y, then pairs of first and last x.
    RecordedVisits pixels;
    for (const auto& row : rows)
    {
        const int* v = row.begin();
        // Starts behind the y value and takes two numbers at a time: {0, 0, 2, 5, 7} means row 0
        // with columns 0 to 2 and 5 to 7. The weight is always 255, as the fill has hard edges.
        for (std::size_t i = 1; i + 1 < row.size(); i += 2)
            for (int x = v[i]; x <= v[i + 1]; ++x)
                pixels.push_back(RecordedVisit{x, v[0], 255});
    }
    return pixels;
}

/** Rows from..to each spanning first..last. */
RecordedVisits Block(int left, int top, int right, int bottom)
{
    RecordedVisits pixels;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            pixels.push_back(RecordedVisit{x, y, 255});
    return pixels;
}

// The lists are compared in order, so the rows of b have to come after those of a.
RecordedVisits Join(RecordedVisits a, const RecordedVisits& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool PolygonSamePixels(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size && std::memcmp(a.Items.get(), b.Items.get(), std::size_t(a.Size.X) * a.Size.Y * 4) == 0;
}
}

TEST(MRasterPolygonTest, EngineFillsTheWorkedShapes)
{
    // Both the last row and the right-hand column belong to the shape: edges at 0 and 4 over rows
    // 0 to 4 paint 5 x 5 pixels.
    EXPECT_EQ(FillRecords({Record(0, 0, 0, 4, -1), Record(4, 0, 4, 4, 1)}), Block(0, 0, 4, 4));
    EXPECT_EQ(FillCorners({{2, 0}, {4, 2}, {2, 4}, {0, 2}}), Rows({{0, 2, 2}, {1, 1, 3}, {2, 0, 4}, {3, 1, 3}, {4, 2, 2}}));
    // Left ends are rounded up. The slanted edge from (0, 0) to (5, 3) is at 1.67 on row 1 and at
    // 3.33 on row 2, so the spans begin at 2 and 4.
    EXPECT_EQ(FillCorners({{0, 0}, {9, 0}, {9, 3}, {5, 3}}), Rows({{0, 0, 9}, {1, 2, 9}, {2, 4, 9}, {3, 5, 9}}));
    // Two records on the same line enclose no area but still paint one pixel per row, at the
    // position rounded up: 0.6 gives 1, 1.2 and 1.8 give 2, and 2.4 gives 3.
    EXPECT_EQ(FillRecords({Record(0, 0, 3, 5, -1), Record(0, 0, 3, 5, 1)}),
              ParsePixels("(0, 0), (1, 1), (2, 2), (2, 3), (3, 4), (3, 5)"));
    EXPECT_EQ(FillRecords({Record(2, 0, 3, 4, -1), Record(2, 0, 3, 4, 1)}), Rows({{0, 2, 2}, {1, 3, 3}, {2, 3, 3}, {3, 3, 3}, {4, 3, 3}}));
    // Right ends are rounded down, and row 5 shows why positions must be exact. The edges move 0.2
    // per row, which is 13107.2 in fixed point; five steps of 13107 would make 65535, just short
    // of a whole column, and the right end would be 1 instead of 2.
    EXPECT_EQ(FillCorners({{0, 0}, {1, 0}, {3, 10}, {2, 10}}),
              Rows({{0, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 2}, {6, 2, 2}, {7, 2, 2}, {8, 2, 2}, {9, 2, 2}, {10, 2, 3}}));
    EXPECT_EQ(FillCorners({{0, 0}, {4, 0}, {4, 2}, {8, 2}, {8, 4}, {0, 4}}), Join(Block(0, 0, 4, 1), Block(0, 2, 8, 4)));
    EXPECT_EQ(FillCorners({{0, 0}, {2, 0}, {2, 3}, {5, 3}, {5, 0}, {7, 0}, {7, 6}, {0, 6}}),
              Join(Rows({{0, 0, 2, 5, 7}, {1, 0, 2, 5, 7}, {2, 0, 2, 5, 7}}), Block(0, 3, 7, 6)));
    // All edges are flat and a flat edge makes no record, so the engine has nothing to fill.
    EXPECT_EQ(FillCorners({{0, 5}, {9, 5}, {3, 5}}), RecordedVisits());

    // Bow tie: both lobes, no pixel twice.
    RecordedVisits bowTie;
    for (int r = 0; r <= 10; ++r)
    {
        // The lobes reach m columns in from either side. On row 5 they meet in column 5, which
        // must be visited once, so that row is written as the single span 0 to 10.
        const int m = r <= 5 ? r : 10 - r;
        bowTie = Join(bowTie, m == 5 ? Rows({{r, 0, 10}}) : Rows({{r, 0, m, 10 - m, 10}}));
    }
    EXPECT_EQ(FillCorners({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), bowTie);

    // Pentagram: the centre (winding number 2) is filled.
    const RecordedVisits star = FillCorners({{50, 10}, {74, 82}, {12, 38}, {88, 38}, {26, 82}});
    RecordedVisits row50;
    std::copy_if(star.begin(), star.end(), std::back_inserter(row50), [](const RecordedVisit& v) { return v.Y == 50; });
    // The edges cross row 50 at about 28.9, 36.7, 63.3 and 71.1. The sum is not zero anywhere
    // between the outer two, which gives one span from 29 to 71; an even-odd rule would leave out
    // columns 37 to 63.
    EXPECT_EQ(row50, Rows({{50, 29, 71}}));

    // Coinciding records add up; a span starting at the bound paints one pixel.
    EXPECT_EQ(FillRecords({Record(2, 0, 2, 3, 1), Record(2, 0, 2, 3, 1), Record(6, 0, 6, 3, -1), Record(6, 0, 6, 3, -1)}),
              Block(2, 0, 6, 3));
    // The first two records paint columns 0 to 3. The other two form a span from 3 to 3, and as
    // column 3 is already painted, it is expected to add column 4 instead of visiting 3 again.
    EXPECT_EQ(FillRecords({Record(0, 0, 0, 2, -1), Record(3, 0, 3, 2, 1), Record(3, 0, 3, 2, -1), Record(3, 0, 3, 2, 1)}),
              Block(0, 0, 4, 2));

    // Wide and left-reaching outlines.
    EXPECT_EQ(FillCorners({{-20000, 0}, {20000, 0}, {20000, 4}, {-20000, 4}}), Block(0, 0, 99, 4));
    EXPECT_EQ(FillCorners({{-3, 0}, {2, 0}, {2, 2}, {-3, 2}}), Block(0, 0, 2, 2));
    EXPECT_EQ(FillCorners({{-9, 0}, {-2, 0}, {-2, 2}, {-9, 2}}), RecordedVisits());
}

TEST(MRasterPolygonTest, EngineClipsAndSortsTheList)
{
    // The right edge comes first on purpose: the results below are correct only if the engine
    // sorts the records itself.
    auto square = [] { return std::vector<Edge>{Record(4, 0, 4, 4, 1), Record(0, 0, 0, 4, -1)}; };
    EXPECT_EQ(FillRecords(square(), MRectT<int>(2, 1, 3, 2)), ParsePixels("(2, 1), (3, 1), (2, 2), (3, 2)"));
    EXPECT_EQ(FillRecords(square(), MRectT<int>(0, 5, 99, 99)), RecordedVisits());
    EXPECT_EQ(FillRecords(square(), MRectT<int>(0, 0, 99, 3)), Block(0, 0, 4, 3));
    EXPECT_EQ(FillRecords(square(), MRectT<int>(5, 0, 99, 99)), RecordedVisits());

    // The list is left sorted, also when nothing is drawn below the clip.
    MRaster::PolygonEdgeList edges;
    // Both records start on row 200, below a clip that ends at row 99, and they are given in the
    // wrong order to make the sort visible.
    edges.Add(Record(9, 200, 9, 204, 1));
    edges.Add(Record(5, 200, 5, 204, -1));
    EXPECT_TRUE(Fill(edges).empty());
    EXPECT_EQ(edges[0].topX, 5);
    EXPECT_EQ(edges[1].topX, 9);

    // Far above the clip: the rows between are skipped without changing what is drawn.
    const RecordedVisits slanted = FillRecords({Record(0, -100000, 8, 10, -1), Record(40, -100000, 48, 10, 1)}, MRectT<int>(0, 5, 99, 99));
    ASSERT_FALSE(slanted.empty());
    EXPECT_EQ(slanted.front(), (RecordedVisit{8, 5, 255}));
}

// No edge is active on row 5 of the first case, so an empty active list must not end the fill
// while records are still waiting. In the second case one pair ends on row 4 and the next starts
// on row 5, with no gap.
TEST(MRasterPolygonTest, OutlinesAfterAnEmptyRowAreFilled)
{
    // Squares on rows 0 to 4 and 6 to 9 with row 5 empty: both are drawn.
    EXPECT_EQ(FillRecords({Record(0, 0, 0, 4, -1), Record(4, 0, 4, 4, 1), Record(0, 6, 0, 9, -1), Record(4, 6, 4, 9, 1)}),
              Join(Block(0, 0, 4, 4), Block(0, 6, 4, 9)));
    EXPECT_EQ(FillRecords({Record(0, 0, 0, 4, -1), Record(4, 0, 4, 4, 1), Record(0, 5, 0, 9, -1), Record(4, 5, 4, 9, 1)}),
              Block(0, 0, 4, 9));
}

// A span is painted only once the winding sum is back at zero. The engine therefore has to stop at
// the end of the active list when no closing edge comes, and still keep the spans it completed
// before that.
TEST(MRasterPolygonTest, OpenOutlinesDoNotReadPastTheActiveList)
{
    // One record (winding never returns to zero): nothing on its rows.
    EXPECT_EQ(FillRecords({Record(3, 0, 3, 4, 1)}), RecordedVisits());
    // A closed span before an open record is still painted.
    EXPECT_EQ(FillRecords({Record(0, 0, 0, 2, -1), Record(2, 0, 2, 2, 1), Record(6, 0, 6, 2, 1)}), Block(0, 0, 2, 2));
}

TEST(MRasterPolygonTest, FrontEndsBuildTheRecords)
{
    // Integer square with offset: closing edge first.
    MBitmap bitmap(MVector2DT<int>(100, 100));
    RecordedVisits visits;
    MRaster::FillPolygon(bitmap, Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), MVector2DT<int>(10, 20), RecordingOp{&visits});
    EXPECT_EQ(visits, Block(10, 20, 14, 24));
    // Repeating the first point only adds a closing edge of no length, and going round the other
    // way only flips the signs of the winding sum; neither may change the pixels.
    for (auto points : {std::initializer_list<MVector2DT<int>>{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}},
                        std::initializer_list<MVector2DT<int>>{{0, 0}, {0, 4}, {4, 4}, {4, 0}}})
        EXPECT_EQ(FillCorners(points), Block(0, 0, 4, 4));
    // Two points give the same edge down and back up, which is the one-pixel sliver again.
    EXPECT_EQ(FillCorners({{0, 0}, {3, 3}}), ParsePixels("(0, 0) (1, 1) (2, 2) (3, 3)"));
    EXPECT_EQ(FillCorners({{0, 2}, {5, 2}}), RecordedVisits());
    EXPECT_EQ(FillCorners({}), RecordedVisits());
    EXPECT_EQ(FillCorners({{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {0, 4}}), Join(Block(0, 0, 2, 1), Block(0, 2, 4, 4)));
    EXPECT_EQ(FillCorners({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, MRectT<int>(2, 2, 99, 99)), Block(2, 2, 4, 4));

    // Double points: the offset is added, then the sum is truncated toward zero.
    struct DoubleCase
    {
        double Low, High;
        MVector2DT<int> Offset;
        RecordedVisits Expected;
    };
    // The third case shows the order: -0.9 + 5 = 4.1 becomes 4, while truncating first would give
    // 0 + 5 = 5 and lose a row and a column. In the second case -0.9 becomes 0, not -1, and 3.9
    // becomes 3.
    const DoubleCase cases[] = {
        {0.9, 4.9, {0, 0}, Block(0, 0, 4, 4)},
        {-0.9, 3.9, {0, 0}, Block(0, 0, 3, 3)},
        {-0.9, 3.9, {5, 5}, Block(4, 4, 8, 8)},
        {0.6, 4.6, {-1, -1}, Block(0, 0, 3, 3)},
    };
    for (const DoubleCase& c : cases)
    {
        MPolygonT<MVector2DT<double>> square;
        square.Add({c.Low, c.Low});
        square.Add({c.High, c.Low});
        square.Add({c.High, c.High});
        square.Add({c.Low, c.High});
        RecordedVisits got;
        MRaster::FillPolygon(bitmap, square, c.Offset, RecordingOp{&got});
        EXPECT_EQ(got, c.Expected) << c.Low;
    }
    // A point that is not a number draws nothing.
    MPolygonT<MVector2DT<double>> broken;
    broken.Add({0, 0});
    broken.Add({9, 0});
    // Converting a NaN to int is undefined in C++, so it has to be noticed before the conversion,
    // and one such coordinate discards the whole outline.
    broken.Add({std::nan(""), 9});
    RecordedVisits none;
    MRaster::FillPolygon(bitmap, broken, MVector2DT<int>(0, 0), RecordingOp{&none});
    EXPECT_TRUE(none.empty());
}

TEST(MRasterPolygonTest, TrianglesFillTheWorkedPixels)
{
    auto triangle = [](MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MRectT<int> clip = MRectT<int>(0, 0, 99, 99)) {
        MBitmap bitmap(MVector2DT<int>(100, 100));
        bitmap.SetClipRect(clip);
        // A fixed array of three corners selects the triangle overload, which takes no offset.
        MArray<MVector2DT<int>, 3, 0> corners;
        corners[0] = a;
        corners[1] = b;
        corners[2] = c;
        RecordedVisits visits;
        MRaster::FillPolygon(bitmap, corners, RecordingOp{&visits});
        return visits;
    };
    // The slanted side from (4, 0) to (0, 4) loses one column per row. The same triangle follows
    // with its corners in three orders, and the result must not depend on which comes first.
    const RecordedVisits right = Rows({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}, {4, 0, 0}});
    EXPECT_EQ(triangle({0, 0}, {4, 0}, {0, 4}), right);
    EXPECT_EQ(triangle({0, 4}, {0, 0}, {4, 0}), right);
    EXPECT_EQ(triangle({0, 0}, {0, 4}, {4, 0}), right);
    // On row 1 the left side is at 0.5 and starts at column 1; on row 3 the sides are at 1.5 and
    // 2.67, which leaves only column 2.
    EXPECT_EQ(triangle({0, 0}, {4, 1}, {2, 4}), Rows({{0, 0, 0}, {1, 1, 4}, {2, 1, 3}, {3, 2, 2}, {4, 2, 2}}));
    EXPECT_EQ(triangle({0, 0}, {4, 0}, {2, 4}), Rows({{0, 0, 4}, {1, 1, 3}, {2, 1, 3}, {3, 2, 2}, {4, 2, 2}}));
    EXPECT_EQ(triangle({0, 5}, {9, 5}, {3, 5}), RecordedVisits());
    // With two equal corners, or three on one line, the triangle shrinks to a sliver with one
    // pixel on each row.
    EXPECT_EQ(triangle({0, 0}, {0, 0}, {3, 3}), ParsePixels("(0, 0) (1, 1) (2, 2) (3, 3)"));
    EXPECT_EQ(triangle({1, 1}, {0, 0}, {2, 2}), ParsePixels("(0, 0) (1, 1) (2, 2)"));
    RecordedVisits clipped;
    // The slanted side is the line x + y = 11, so inside the clip row y runs from 2 to 11 - y:
    // columns 2 to 9 on row 2 and only column 2 on row 9.
    for (int y = 2; y <= 9; ++y)
        clipped = Join(clipped, Rows({{y, 2, 11 - y}}));
    EXPECT_EQ(triangle({-3, -3}, {14, -3}, {-3, 14}, MRectT<int>(2, 2, 9, 9)), clipped);

    // Through the drawer with every operation: each pixel once with the shape rule at 255.
    for (int op = 0; op <= 27; ++op)
    {
        MBitmap actual = RasterFixtures::Random(8, 8, 200 + op), expected = actual;
        MDrawerToMBitmap drawer(&actual);
        const MColor colour(30, 160, 250, 190);
        drawer.FillTriangle({0, 0}, {4, 0}, {0, 4}, colour, static_cast<MColorOp::Enum>(op));
        // Dispatch turns the number into an operation object and hands it to the lambda, which
        // applies the rule to the known pixels one at a time. For 0 and 27, outside the range 1 to
        // 26, the drawer must change exactly as little as Dispatch does.
        MColorOp::Dispatch(op, colour, [&](auto operation) {
            for (const RecordedVisit& v : right)
                operation.ShapePixel(expected.Pixel(v.X, v.Y), 255);
        });
        EXPECT_TRUE(PolygonSamePixels(actual, expected)) << op;
    }
}

TEST(MRasterPolygonTest, DrawerPolygonsUseEveryOperation)
{
    for (int op = 0; op <= 27; ++op)
    {
        // All three bitmaps start from the same random pixels, so the operations meet varied
        // colours and alphas, and the full comparison also finds pixels changed outside the shape.
        MBitmap actual = RasterFixtures::Random(8, 8, 300 + op), viaDouble = actual, expected = actual;
        MDrawerToMBitmap drawer(&actual), doubleDrawer(&viaDouble);
        const MColor colour(250, 60, 20, 220);
        auto points = Polygon({{2, 0}, {4, 2}, {2, 4}, {0, 2}});
        drawer.FillPolygon(points, colour, static_cast<MColorOp::Enum>(op), MVector2DT<int>(1, 1));
        MPolygonT<MVector2DT<double>> pointsF;
        // The fractions must disappear: 2 + 0.5 plus the offset 1 is 3.5, truncated to 3, the
        // column the integer outline uses.
        for (int i = 0; i < points.Count; ++i)
            pointsF.Add(MVector2DT<double>(points[i].X + 0.5, points[i].Y + 0.75));
        doubleDrawer.FillPolygonF(pointsF, colour, static_cast<MColorOp::Enum>(op), MVector2DT<int>(1, 1));
        MColorOp::Dispatch(op, colour, [&](auto operation) {
            for (const RecordedVisit& v : Rows({{0, 2, 2}, {1, 1, 3}, {2, 0, 4}, {3, 1, 3}, {4, 2, 2}}))
                operation.ShapePixel(expected.Pixel(v.X + 1, v.Y + 1), 255);
        });
        EXPECT_TRUE(PolygonSamePixels(actual, expected)) << op;
        EXPECT_TRUE(PolygonSamePixels(viaDouble, expected)) << op;
    }
}

TEST(MRasterPolygonTest, LargeEdgeListsSortStably)
{
    // Around the size where the sort's scratch moves from the stack to the heap.
    for (int n : {8533, 8534})
    {
        MRaster::PolygonEdgeList edges;
        for (int i = 0; i < n; ++i)
        {
            // bottomY is no sort key: it records the position the record was given in.
            const int key = (n - i) % 7;
            // Only seven different keys occur, so there are long runs of equal records. Sorting
            // goes by topY, then topX: keys 0, 2, 4, 6 come before 1, 3, 5, and within a key
            // bottomY must still rise if the sort is stable.
            edges.Add(Edge{key * 65536, key, key % 2, key, 100000 + i, 1});
        }
        // The clip is empty, so nothing can be painted, but the list must be sorted all the same.
        EXPECT_TRUE(Fill(edges, MRectT<int>(0, 0, -1, -1)).empty());
        ASSERT_EQ(edges.Count, n);
        for (int i = 1; i < n; ++i)
        {
            const Edge &a = edges[i - 1], &b = edges[i];
            ASSERT_TRUE(a.topY < b.topY || (a.topY == b.topY && (a.topX < b.topX || (a.topX == b.topX && a.bottomY < b.bottomY))))
                << n << " at " << i;
        }
    }
}

TEST(MRasterPolygonTest, RandomOutlinesVisitEachPixelOnceInsideTheClip)
{
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round)
    {
        std::vector<MVector2DT<int>> points;
        const int count = 3 + static_cast<int>(random() % 30);
        // Points range from -20 to 119, so outlines stick out of the 100 x 100 bitmap on every
        // side. The cast to int comes before the subtraction because the generator's values are
        // unsigned.
        for (int i = 0; i < count; ++i)
            points.push_back({static_cast<int>(random() % 140) - 20, static_cast<int>(random() % 140) - 20});
        MBitmap bitmap(MVector2DT<int>(100, 100));
        bitmap.SetClipRect(MRectT<int>(static_cast<int>(random() % 30), static_cast<int>(random() % 30), 60 + static_cast<int>(random() % 40), 60 + static_cast<int>(random() % 40)));
        const MRectT<int> clip = bitmap.ClipRect;
        MPolygonT<MVector2DT<int>> polygon;
        for (const auto& p : points)
            polygon.Add(p);
        RecordedVisits visits;
        MRaster::FillPolygon(bitmap, polygon, MVector2DT<int>(0, 0), RecordingOp{&visits});
        // One flag per pixel at y * 100 + x. A second visit would matter for blending operations,
        // which would apply the colour twice.
        std::vector<bool> seen(100 * 100, false);
        for (const RecordedVisit& v : visits)
        {
            ASSERT_TRUE(v.X >= clip.Left && v.X <= clip.Right && v.Y >= clip.Top && v.Y <= clip.Bottom) << round;
            ASSERT_FALSE(seen[v.Y * 100 + v.X]) << round << " visits (" << v.X << ", " << v.Y << ") twice";
            seen[v.Y * 100 + v.X] = true;
        }
    }
}

TEST(MRasterPolygonTest, SteppedEdgePositionsEqualTheExactQuotient)
{
    // Edges leaning either way, flat and steep, up to the widest 32-bit spans.
    const std::int64_t ends[][4] = {{0, 0, 1, 30},       {5, 2, 4, 9},          {3, 0, 3, 7},
                                    {0, 0, 70000, 3},     {10, -5, -90000, 11},  {-2147483647, 0, 2147483647, 13},
                                    {2147483647, 0, -2147483647, 1}, {7, 0, 8, 65537}, {0, 0, 65535, 65536}};
    for (const auto& e : ends)
    {
        MRaster::PolygonDetail::ActiveEdge stepped{};
        // The first member stays 0 although the edge may start elsewhere, so Place has to work
        // from the end points.
        stepped.Edge = Edge{0, static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3]), 1};
        stepped.Place(e[1]);
        const std::int64_t dy = e[3] - e[1];
        for (std::int64_t row = e[1]; row <= e[3]; ++row)
        {
            // Place alone covers the top row; from there one Step per row is needed, and a missed
            // or extra call would shift all later rows.
            if (row > e[1])
                stepped.Step();
            const __int128 numerator = static_cast<__int128>(e[2] - e[0]) * (row - e[1]) * 65536;
            // The division truncates toward zero. For the edge from (0, 0) to (1, 30), row 2 is
            // 131072 / 30 = 4369, while two truncated steps of 2184 would make 4368, so Step has
            // to carry the remainder. For the edge from (5, 2) to (4, 9), the first step is -65536
            // / 7 = -9362, not -9363.
            const std::int64_t exact = e[0] * 65536 + static_cast<std::int64_t>(numerator / dy);
            ASSERT_EQ(stepped.X, exact) << e[0] << ", " << e[1] << " - " << e[2] << ", " << e[3] << " on row " << row;
            if (row - e[1] > 70000)
                break;
        }
    }
}

TEST(MRasterPolygonTest, ActiveEdgesSortStablyWhenNewOnesJoin)
{
    // Kept edges followed by joining ones, with many equal positions: the one stable order.
    std::mt19937 random(11);
    // The merge buffer is reused without clearing, so SortByX must cope with whatever the previous
    // round left in it.
    std::vector<MRaster::PolygonDetail::ActiveEdge> active, merged;
    for (int round = 0; round < 300; ++round)
    {
        active.clear();
        const std::size_t total = random() % 40, kept = total == 0 ? 0 : random() % (total + 1);
        for (std::size_t i = 0; i < total; ++i)
        {
            MRaster::PolygonDetail::ActiveEdge edge{};
            // Twelve positions for up to 39 edges make ties common. The kept edges at the front
            // are random as well, so SortByX may not assume that they are already in order.
            edge.X = static_cast<std::int64_t>(random() % 12);
            edge.Edge.bottomY = static_cast<int>(i); // records the original position
            active.push_back(edge);
        }
        auto expected = active;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.X < b.X; });
        MRaster::PolygonDetail::SortByX(active, kept, merged);
        ASSERT_EQ(active.size(), expected.size());
        for (std::size_t i = 0; i < total; ++i)
            ASSERT_TRUE(active[i].X == expected[i].X && active[i].Edge.bottomY == expected[i].Edge.bottomY) << round << " at " << i;
    }
}

TEST(MRasterPolygonTest, AlphaBlendRunsOfEveryLengthEqualThePixelRule)
{
    // Runs of 1 to 20 pixels at the start, the middle and the very end of the bitmap; pixels
    // outside each run stay as they were.
    for (unsigned char alpha : {1, 77, 128, 254, 255})
        for (int length = 1; length <= 20; ++length)
            for (int start : {0, 7, 2 * 23 + 23 - length})
            {
                const MBitmap before = RasterFixtures::Random(23, 3, static_cast<std::uint32_t>(length * 31 + start));
                MBitmap drawn = before, expected = before;
                const int row = start / 23, x0 = start % 23;
                // A run has to stay on one row: starting at column 7, lengths 17 to 20 would pass
                // column 22 and are skipped. The last start, 69 - length, always ends on the very
                // last pixel.
                if (x0 + length > 23)
                    continue;
                const MColorOp::AlphaBlendOp op{{MColor(200, 30, 90, alpha)}};
                // Span includes its last column, hence the - 1. It must equal the pixel rule at
                // weight 255 for any run length.
                MShapePainterT<MColorOp::AlphaBlendOp>(drawn, op).Span(row, x0, x0 + length - 1);
                for (int x = x0; x < x0 + length; ++x)
                    op.ShapePixel(expected.Pixel(x, row), 255);
                ASSERT_TRUE(PolygonSamePixels(drawn, expected)) << int(alpha) << " length " << length << " from " << start;
            }
}

TEST(MRasterPolygonTest, ColumnGraphsVisitWhatTheEngineVisitsOnTheirEdges)
{
    // Curves on consecutive columns closed along a base row, as the graph painters build
    // them: runs on the base row, crossings of it, equal neighbours, huge rows, cut by clips.
    std::mt19937 random(23);
    for (int round = 0; round < 6000; ++round)
    {
        const int n = 2 + static_cast<int>(random() % 60);
        const int x0 = static_cast<int>(random() % 50) - 20;
        // In every thirteenth round about a third of the rows are huge, up to ten million either
        // way; otherwise they lie between -10 and 49, around the 40 rows of the bitmap.
        auto row = [&] { return round % 13 == 0 && random() % 3 == 0 ? static_cast<int>(random() % 20000000) - 10000000
                                                                     : static_cast<int>(random() % 60) - 10; };
        const int base = row();
        std::vector<MVector2DT<int>> corners;
        for (int i = 0; i < n; ++i)
        {
            // Choice 0 puts the corner on the base row and 1 repeats the row before it, which
            // makes flat stretches; 2 is replaced by a steep jump below, and the rest are free
            // rows.
            const int choice = static_cast<int>(random() % 7);
            int y = choice == 0 ? base : (choice == 1 && i > 0 ? corners.back().Y : row());
            if (choice == 2 && i > 0) // the steepest edges the column rule takes, and the first it leaves to the engine
                y = corners.back().Y + static_cast<int>(65535 + random() % 3) * (random() % 2 ? 1 : -1);
            corners.push_back({x0 + i, y});
        }
        corners.push_back({x0 + n - 1, base});
        corners.push_back({x0, base});
        // Even rounds may give a right edge left of the left one, or a bottom above the top, so
        // empty clips are covered too.
        const MRectT<int> clip = round % 2 ? MRectT<int>(0, 0, 49, 39)
                                           : MRectT<int>(static_cast<int>(random() % 20), static_cast<int>(random() % 20),
                                                         static_cast<int>(random() % 50), static_cast<int>(random() % 40));
        MPolygonT<MVector2DT<double>> polygon;
        MRaster::PolygonEdgeList edges;
        for (std::size_t i = 0; i < corners.size(); ++i)
        {
            // Truncated toward zero, so that a fraction keeps the column only right of 0.
            polygon.Add(MVector2DT<double>(corners[i].X + (corners[i].X >= 0 ? 0.25 : 0.0), corners[i].Y));
            Edge edge;
            // The corner before the first is the last one, so the closing edge is added first, in
            // the order the front end uses. Only edges for which MakePolygonEdge returns true go
            // into the list.
            if (MRaster::MakePolygonEdge(corners[i == 0 ? corners.size() - 1 : i - 1], corners[i], edge))
                edges.Add(edge);
        }
        MBitmap bitmap(MVector2DT<int>(50, 40));
        bitmap.SetClipRect(clip);
        RecordedVisits visits;
        MRaster::FillPolygon(bitmap, polygon, MVector2DT<int>(0, 0), RecordingOp{&visits});
        // Fill uses a 100 x 100 bitmap and the polygon a 50 x 40 one, but the clip lies inside
        // both, so the visits must agree in content and order.
        ASSERT_EQ(visits, Fill(edges, clip)) << "round " << round;
    }
}
