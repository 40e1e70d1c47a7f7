/*
 * Checks the pixels that rectangle outlines, straight spans, fills and gradient strips touch in an
 * MBitmap. Some tests call MRaster directly with a RecordingOp, which lists visits in order, so
 * that drawing order and repeated pixels show up as well as the final picture. The others draw
 * through MDrawerToMBitmap and compare colours, either with fixed values or with a second bitmap
 * on which MColorOp::Dispatch applies the same operation pixel by pixel at coverage 255.
 * Rectangles include both of their corners, and many are given with the corners reversed.
 */
#include "raster/MRasterRect.h"

#include "RasterFixtures.h"
#include "RecordingOp.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
bool RectSamePixels(const MBitmap& a, const MBitmap& b)
{
    // The sizes are compared first, so memcmp runs only when one byte count fits both bitmaps. The
    // cast makes the product a std::size_t from its first factor on, at four bytes a pixel.
    return a.Size == b.Size && std::memcmp(a.Items.get(), b.Items.get(), std::size_t(a.Size.X) * a.Size.Y * 4) == 0;
}

/** The pixels whose bytes differ between two bitmaps of one size, row by row. */
RecordedVisits Changed(const MBitmap& before, const MBitmap& after)
{
    // The loops follow the size of before, so after must be at least as large. An entry carries
    // 255 where a recorded visit has its coverage.
    RecordedVisits changed;
    for (int y = 0; y < before.Size.Y; ++y)
        for (int x = 0; x < before.Size.X; ++x)
            if (!(before.Pixel(x, y) == after.Pixel(x, y)))
                changed.push_back(RecordedVisit{x, y, 255});
    return changed;
}

const MColor Black(0, 0, 0, 255);
const MColor White(255, 255, 255, 255);
}

// The expected order is the top row, the bottom row, then the sides without their corner rows.
// Corners therefore belong to the rows and are visited once, as long as the rectangle has more
// than one row and column.
TEST(MRasterRectTest, OutlineVisitsEdgesInOrderAndDropsEdgesOutsideTheClip)
{
    struct Case
    {
        MRectT<int> Rect, Clip;
        const char* Visits;
    };
    // Covers the whole 20 x 20 bitmap, so cases using it lose nothing to clipping.
    const MRectT<int> all(0, 0, 19, 19);
    const Case cases[] = {
        {{1, 1, 3, 3}, all, "(1, 1) (2, 1) (3, 1) (1, 3) (2, 3) (3, 3) (1, 2) (3, 2)"},
        // Two rows: no side pixels.
        {{1, 1, 3, 2}, all, "(1, 1) (2, 1) (3, 1) (1, 2) (2, 2) (3, 2)"},
        // One row: the row twice and nothing above or below it.
        {{1, 4, 3, 4}, all, "(1, 4) (2, 4) (3, 4) (1, 4) (2, 4) (3, 4)"},
        // One column: the sides twice.
        {{2, 1, 2, 3}, all, "(2, 1) (2, 3) (2, 2) (2, 2)"},
        // Past the clip on the left only: no left edge.
        {{-2, 1, 3, 3}, MRectT<int>(0, 0, 19, 19), "(0, 1) (1, 1) (2, 1) (3, 1) (0, 3) (1, 3) (2, 3) (3, 3) (3, 2)"},
        // Enclosing the clip: nothing.
        {{0, 0, 9, 9}, MRectT<int>(1, 1, 8, 8), ""},
        // An edge on the clip's border is drawn.
        {{1, 1, 3, 3}, MRectT<int>(1, 1, 5, 5), "(1, 1) (2, 1) (3, 1) (1, 3) (2, 3) (3, 3) (1, 2) (3, 2)"},
    };
    for (const Case& c : cases)
    {
        MBitmap bitmap(MVector2DT<int>(20, 20));
        bitmap.SetClipRect(c.Clip);
        RecordedVisits visits;
        MRaster::Rectangle(bitmap, c.Rect, RecordingOp{&visits});
        // Compares the whole sequence: a changed order or a missing second visit fails even if the
        // same set of pixels is covered.
        EXPECT_EQ(visits, ParsePixels(c.Visits)) << c.Visits;
    }
}

TEST(MRasterRectTest, DrawerOutlinesEveryOperationAndOrder)
{
    MBitmap bitmap(MVector2DT<int>(8, 8));
    MDrawerToMBitmap drawer(&bitmap);
    // 3 x 3 Invert: the eight border pixels once, the centre alone.
    bitmap.Fill(Black);
    // The corners come bottom right first and span pixels 2 to 4 both ways, which leaves (3, 3) as
    // the only inner pixel.
    drawer.Rectangle(MRectT<int>(4, 4, 2, 2), White, MColorOp::Invert);
    EXPECT_EQ(bitmap.Pixel(3, 3), Black);
    // The comparison is with a newly made bitmap, not with the black one: 56 pixels differ from it
    // and the eight inverted ones equal it.
    EXPECT_EQ(Changed(MBitmap(MVector2DT<int>(8, 8)), bitmap).size(), 64u - 8u);
    // One row high with Invert: inverted twice, unchanged; with AlphaBlend the colour.
    bitmap.Fill(Black);
    drawer.Rectangle(MRectT<int>(1, 5, 6, 5), White, MColorOp::Invert);
    // Again counted against a new bitmap. A row inverted only once would bring the count below 64,
    // as the eight border pixels did above.
    EXPECT_TRUE(Changed(MBitmap(MVector2DT<int>(8, 8)), bitmap).size() == 64u);
    // Two passes of an opaque blend end in the same colour, so the doubled row doesn't show here
    // as it does with Invert.
    drawer.Rectangle(MRectT<int>(1, 5, 6, 5), MColor(10, 20, 30, 255), MColorOp::AlphaBlend);
    EXPECT_EQ(bitmap.Pixel(3, 5), MColor(10, 20, 30, 255));
    EXPECT_EQ(bitmap.Pixel(3, 4), Black);
    EXPECT_EQ(bitmap.Pixel(3, 6), Black);

    // Every operation, including DecContrast through spans, draws the same pixel set as the
    // outline of the same operation written through its pixel rule; None and 27 draw nothing.
    for (int op = 0; op <= 27; ++op)
    {
        // Both bitmaps start out equal and are compared in full at the end, so a pixel changed
        // inside or outside the outline also fails.
        MBitmap viaDrawer = RasterFixtures::Random(12, 10, op), expected = viaDrawer;
        MDrawerToMBitmap d(&viaDrawer);
        const MColor colour(200, 90, 30, 170);
        d.Rectangle(MRectT<int>(9, 8, 1, 1), colour, static_cast<MColorOp::Enum>(op));
        // Repeats the outline by hand with ordered bounds, although the drawer got (9, 8) before
        // (1, 1).
        MColorOp::Dispatch(op, colour, [&](auto operation) {
            for (int x = 1; x <= 9; ++x)
                operation.ShapePixel(expected.Pixel(x, 1), 255);
            for (int x = 1; x <= 9; ++x)
                operation.ShapePixel(expected.Pixel(x, 8), 255);
            // Runs from 2 to 7 because rows 1 and 8 already hold the corners. Applying an
            // operation such as Invert to a corner twice would give another result.
            for (int y = 2; y <= 7; ++y)
                operation.ShapePixel(expected.Pixel(1, y), 255);
            for (int y = 2; y <= 7; ++y)
                operation.ShapePixel(expected.Pixel(9, y), 255);
        });
        EXPECT_TRUE(RectSamePixels(viaDrawer, expected)) << op;
    }
}

TEST(MRasterRectTest, SpansTakeEitherOrderAndClip)
{
    MBitmap bitmap(MVector2DT<int>(10, 10));
    // Leaves columns 1 to 8 and rows 2 to 7 drawable, borders included. A fixed coordinate outside
    // that range gives no visits at all.
    bitmap.SetClipRect(MRectT<int>(1, 2, 8, 7));
    struct Case
    {
        bool Vertical;
        // Fixed is the column of a vertical span or the row of a horizontal one; A and B are its
        // ends in either order. Visits are expected in ascending order: ends 9 and 6 in row 3 give
        // 6, 7, 8, with 9 lost to the clip.
        int Fixed, A, B;
        const char* Pixels;
    };
    const Case cases[] = {
        {true, 3, 4, 4, "(3, 4)"},
        {true, 3, 5, 3, "(3, 3) (3, 4) (3, 5)"},
        {true, 3, 0, 9, "(3, 2) (3, 3) (3, 4) (3, 5) (3, 6) (3, 7)"},
        {true, 0, 3, 5, ""},
        {true, 9, 3, 5, ""},
        {false, 3, 9, 6, "(6, 3) (7, 3) (8, 3)"},
        {false, 1, 2, 5, ""},
    };
    for (const Case& c : cases)
    {
        RecordedVisits visits;
        if (c.Vertical)
            MRaster::VLine(bitmap, c.Fixed, c.A, c.B, RecordingOp{&visits});
        else
            MRaster::HLine(bitmap, c.A, c.Fixed, c.B, RecordingOp{&visits});
        EXPECT_EQ(visits, ParsePixels(c.Pixels)) << c.Pixels;
    }
    // Operation edge cases at full coverage.
    MBitmap pixels(MVector2DT<int>(2, 3));
    pixels.Fill(MColor(100, 200, 30, 255));
    MRaster::VLine(pixels, 0, 0, 2, MColorOp::DarkenByContrastOp{{MColor(0, 0, 0, 255)}});
    MRaster::VLine(pixels, 1, 2, 0, MColorOp::DecContrastOp{{MColor(0, 0, 0, 255)}});
    EXPECT_EQ(pixels.Pixel(0, 1), MColor(0, 0, 0, 255));
    EXPECT_EQ(pixels.Pixel(1, 1), MColor(127, 127, 127, 255));
    // Prepares two neighbours for one Average span whose colour has alpha 0. Where the target
    // alpha is 0 too, the pixel becomes the colour itself; where it is 255, the pixel keeps its
    // value.
    pixels.Pixel(0, 0).A = 0;
    MRaster::VLine(pixels, 0, 0, 1, MColorOp::AverageOp{{MColor(1, 2, 3, 0)}});
    EXPECT_EQ(pixels.Pixel(0, 0), MColor(1, 2, 3, 0));
    EXPECT_EQ(pixels.Pixel(0, 1), MColor(0, 0, 0, 255));
}

TEST(MRasterRectTest, FillRoutesAndOperationRules)
{
    MBitmap bitmap(MVector2DT<int>(6, 6));
    MDrawerToMBitmap drawer(&bitmap);
    auto fill = [&](MColor start, MColor colour, MColorOp::Enum op) {
        bitmap.Fill(start);
        // Cleared after Fill, so a Changed mark read later can come only from FillRectangle.
        bitmap.Flags = 0;
        drawer.FillRectangle(MRectT<int>(4, 4, 1, 1), colour, op);
        return bitmap.Pixel(2, 2);
    };
    struct Case
    {
        MColor Start, Colour;
        MColorOp::Enum Op;
        MColor Expected;
        // Expected in just two rows, Copy and AlphaBlend with alpha 255. AlphaBlend at 254 already
        // leaves the flag clear and keeps the target's alpha of 100.
        bool ChangedMark;
    };
    // Overlay adds alpha up to a limit: 200 and 100 give 255, not 300. Lighten on black writes 99
    // to all three channels for the colour (99, 40, 10), the largest of its channels.
    const Case cases[] = {
        {MColor(10, 10, 10, 100), MColor(50, 60, 70, 255), MColorOp::AlphaBlend, MColor(50, 60, 70, 255), true},
        {MColor(10, 10, 10, 100), MColor(50, 60, 70, 254), MColorOp::AlphaBlend, MColor(49, 59, 69, 100), false},
        {MColor(10, 10, 10, 100), MColor(50, 60, 70, 0), MColorOp::AlphaBlend, MColor(10, 10, 10, 100), false},
        {MColor(10, 10, 10, 100), MColor(50, 60, 70, 128), MColorOp::Copy, MColor(50, 60, 70, 128), true},
        {MColor(10, 10, 10, 0), MColor(50, 60, 70, 90), MColorOp::Overlay, MColor(50, 60, 70, 90), false},
        {MColor(10, 10, 10, 200), MColor(50, 60, 70, 100), MColorOp::Overlay, MColor(25, 29, 33, 255), false},
        {MColor(10, 10, 10, 0), MColor(50, 60, 70, 0), MColorOp::Average, MColor(50, 60, 70, 0), false},
        {MColor(10, 10, 10, 9), MColor(50, 60, 70, 0), MColorOp::Add, MColor(10, 10, 10, 9), false},
        {MColor(10, 10, 10, 9), MColor(255, 255, 255, 255), MColorOp::Add, MColor(255, 255, 255, 9), false},
        {MColor(200, 200, 200, 9), MColor(10, 10, 10, 255), MColorOp::Difference, MColor(0, 0, 0, 9), false},
        {MColor(33, 99, 200, 9), MColor(255, 255, 255, 255), MColorOp::IncContrast, MColor(33, 99, 200, 9), false},
        {MColor(33, 99, 200, 9), MColor(0, 0, 0, 255), MColorOp::DecContrast, MColor(127, 127, 127, 9), false},
        {MColor(33, 99, 200, 9), MColor(255, 255, 255, 255), MColorOp::LightenByContrast, MColor(255, 255, 255, 9), false},
        {MColor(33, 99, 200, 9), MColor(0, 0, 0, 255), MColorOp::DarkenByContrast, MColor(0, 0, 0, 9), false},
        {MColor(0, 0, 0, 9), MColor(99, 40, 10, 255), MColorOp::Lighten, MColor(99, 99, 99, 9), false},
        {MColor(0, 0, 0, 9), MColor(99, 40, 10, 255), MColorOp::Darken, MColor(0, 0, 0, 9), false},
        {MColor(10, 10, 10, 9), MColor(99, 40, 10, 255), MColorOp::None, MColor(10, 10, 10, 9), false},
        {MColor(10, 10, 10, 9), MColor(99, 40, 10, 255), static_cast<MColorOp::Enum>(27), MColor(10, 10, 10, 9), false},
    };
    for (const Case& c : cases)
    {
        // This call does the drawing; the checks below read the flag and pixels it leaves behind,
        // so it has to come first.
        EXPECT_EQ(fill(c.Start, c.Colour, c.Op), c.Expected) << int(c.Op);
        EXPECT_EQ((bitmap.Flags & MBaseBitmap::Changed) != 0, c.ChangedMark) << int(c.Op);
        // Column 0 and the corner (5, 5) lie just outside the filled area of 1 to 4.
        EXPECT_EQ(bitmap.Pixel(0, 2), c.Start);
        EXPECT_EQ(bitmap.Pixel(5, 5), c.Start);
    }
    // Every operation equals its shape rule at coverage 255, pixel by pixel, inside a clip.
    for (int op = 1; op <= 26; ++op)
    {
        MBitmap actual = RasterFixtures::Random(9, 7, 100 + op), expected = actual;
        actual.SetClipRect(MRectT<int>(2, 1, 7, 5));
        MDrawerToMBitmap d(&actual);
        const MColor colour(180, 40, 220, op == MColorOp::AlphaBlend ? 140 : 200);
        // The rectangle runs past the bitmap's right edge and has its rows reversed. Cut to the
        // clip it is columns 2 to 7 and rows 2 to 3, the bounds of the loops below.
        d.FillRectangle(MRectT<int>(0, 3, 20, 2), colour, static_cast<MColorOp::Enum>(op));
        MColorOp::Dispatch(op, colour, [&](auto operation) {
            for (int y = 2; y <= 3; ++y)
                for (int x = 2; x <= 7; ++x)
                    operation.ShapePixel(expected.Pixel(x, y), 255);
        });
        EXPECT_TRUE(RectSamePixels(actual, expected)) << op;
    }
}

TEST(MRasterRectTest, GradientStripsEndInBothColoursUnderClipping)
{
    const MColor first(0, 100, 200, 255), second(255, 50, 0, 128);
    for (int orientation : {1, 2})
    {
        MBitmap bitmap(MVector2DT<int>(12, 12));
        bitmap.Fill(MColor(0, 0, 0, 0));
        MDrawerToMBitmap drawer(&bitmap);
        drawer.SetClipRect(MRectT<int>(3, 3, 8, 8));
        // The rectangle reaches past the clip: strips run over the whole of it.
        drawer.FillRectangleGradient(MRectT<int>(11, 11, 3, 3), first, second,
                                     static_cast<MOrientation::Enum>(orientation), MColorOp::Copy);
        // Reads along the direction in which the strips change: across a row for orientation 1,
        // down a column for 2.
        auto at = [&](int i) { return orientation == 1 ? bitmap.Pixel(i, 5) : bitmap.Pixel(5, i); };
        EXPECT_EQ(at(3), first);
        // t = (5 * 255) / 8 = 159; each byte (second * t + first * (255 - t)) / 255, rounded.
        EXPECT_EQ(at(8), MColor(159, 69, 75, 176));
        // Position 9 is inside the rectangle but past the clip, so it keeps the transparent fill.
        EXPECT_EQ(orientation == 1 ? bitmap.Pixel(9, 5) : bitmap.Pixel(5, 9), MColor(0, 0, 0, 0));

        // The last strip is exactly the second colour, also when the first is clipped away.
        drawer.FillRectangleGradient(MRectT<int>(0, 0, 8, 8), first, second, static_cast<MOrientation::Enum>(orientation),
                                     MColorOp::Copy);
        // The rectangle now spans 0 to 8, so position 8 has t = (8 * 255) / 8 = 255, which leaves
        // no share of the first colour.
        EXPECT_EQ(at(8), second);
        // One strip wide: the first colour only.
        drawer.FillRectangleGradient(MRectT<int>(4, 4, 4, 4), second, first, static_cast<MOrientation::Enum>(orientation),
                                     MColorOp::Copy);
        // The colours are swapped in this call, so the variable second is the starting colour.
        // With a single strip the divisor in t would be 0, so this width needs its own handling.
        EXPECT_EQ(bitmap.Pixel(4, 4), second);
    }
}
