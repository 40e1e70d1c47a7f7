/*
 * Paints into small bitmaps through the software drawer and checks the bytes that result. The
 * first tests pin down what drawer and bitmap share: the drawer's size and clip are the target's
 * own, and pixel writes stay inside that clip. Another passes operation numbers outside 1 to 26
 * and expects neither a changed pixel nor a fatal report. The two contact sheets run the 26
 * operations over a fresh background per cell and compare the whole picture with a stored golden
 * image.
 */
#include "raster/MDrawerToMBitmap.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The sizes are compared first, so memcmp runs only when the byte count taken from a also holds
// for b; 16 x 16 pixels give 1024 bytes.
bool SamePixels(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size && std::memcmp(a.Items.get(), b.Items.get(), static_cast<std::size_t>(a.Size.X) * a.Size.Y * 4) == 0;
}

// The observer is a plain function without state of its own, so it counts here; a test that reads
// the count sets it to zero first.
int FatalReports = 0;
void CountFatalReport(const MStringT<60>&)
{
    ++FatalReports;
}
}

TEST(MDrawerToMBitmapTest, SizeAndClipComeFromTheTarget)
{
    MBitmap bitmap(MVector2DT<int>(7, 5));
    MDrawerToMBitmap drawer(&bitmap);
    EXPECT_EQ(drawer.GetWidth(), 7);
    EXPECT_EQ(drawer.GetHeight(), 5);
    // A clip larger than the bitmap is cut to it. Rectangles include their last column and row, so
    // 7 x 5 becomes 0..6 and 0..4.
    drawer.SetClipRect(MRectT<int>(-10, -10, 100, 100));
    EXPECT_EQ(drawer.GetClipRect(), MRectT<int>(0, 0, 6, 4));
    drawer.SetClipRect(MRectT<int>(2, 1, 3, 2));
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(2, 1, 3, 2));
}

TEST(MDrawerToMBitmapTest, SetPixelStoresAllFourBytesInsideTheClip)
{
    MBitmap bitmap(MVector2DT<int>(4, 4));
    MDrawerToMBitmap drawer(&bitmap);
    drawer.SetClipRect(MRectT<int>(1, 1, 2, 2));
    // The clip 1..2 is inclusive, so (1, 2) is written while (0, 0) and (3, 2) are not. Alpha 0
    // shows that the colour is stored, not blended.
    drawer.SetPixel(MVector2DT<int>(1, 2), MColor(1, 2, 3, 0));
    drawer.SetPixel(MVector2DT<int>(0, 0), MColor(1, 2, 3, 0));
    drawer.SetPixel(MVector2DT<int>(3, 2), MColor(1, 2, 3, 0));
    EXPECT_EQ(bitmap.Pixel(1, 2), MColor(1, 2, 3, 0));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(255, 255, 255, 255));
    EXPECT_EQ(bitmap.Pixel(3, 2), MColor(255, 255, 255, 255));
}

TEST(MDrawerToMBitmapTest, InvalidOperationsDrawNothingAndReportNothing)
{
    FatalReports = 0;
    // The earlier observer is put back at the end; a failed EXPECT does not leave the test, so
    // that line is still reached.
    const auto previous = MFatalExceptionSeam::SetObserver(CountFatalReport);
    MBitmap bitmap = RasterFixtures::Background(16, 16);
    const MBitmap before(bitmap);
    const MBitmap source = RasterFixtures::Source(8, 8);
    MBitmap sourceCopy(source);
    // Cleared so that a Changed bit found later can only come from the calls below.
    bitmap.Flags = 0;
    {
        MDrawerUsingStyle<MDrawerToMBitmap> drawer(&bitmap);
        for (int op : {-1, 0, 27, 200})
        {
            drawer.BitBlt(MRectT<int>(0, 0, 15, 15), sourceCopy, MVector2DT<int>(0, 0), 255,
                          static_cast<MColorOp::Enum>(op));
            drawer.PatBltFromRect(MRectT<int>(0, 0, 15, 15), sourceCopy, MRectT<int>(0, 0, 3, 3), 255,
                                  static_cast<MColorOp::Enum>(op));
        }
        // Claims three line points that no call has added; LineFinish must reset the count without
        // drawing.
        drawer.LinePointCount = 3;
        drawer.LineFinish();
        EXPECT_EQ(drawer.LinePointCount, 0);
    }
    EXPECT_TRUE(SamePixels(bitmap, before)) << "the bitmap survives the drawer unchanged";
    EXPECT_EQ(bitmap.Flags & MBaseBitmap::Changed, 0) << "None does not reach the block copy";
    EXPECT_EQ(FatalReports, 0);
    MFatalExceptionSeam::SetObserver(previous);
}

TEST(MDrawerToMBitmapTest, ContactSheetOfBitBlt)
{
    // Each of the 26 operations draws the source picture at alpha 200 over the background.
    const int cell = 10;
    MBitmap sheet(MVector2DT<int>(6 * cell, 5 * cell));
    sheet.Fill(MColor(0, 0, 0, 0));
    MBitmap background = RasterFixtures::Background(cell, cell);
    MBitmap source = RasterFixtures::Source(cell, cell);
    MDrawerToMBitmap drawer(&sheet);
    for (int op = 1; op <= 26; ++op)
    {
        // Six cells to a row: operation 8 gives column 1 and row 1, so its cell starts at (10,
        // 10). The last four of the 30 cells stay transparent.
        const int left = ((op - 1) % 6) * cell, top = ((op - 1) / 6) * cell;
        const MRectT<int> rect(left, top, left + cell - 1, top + cell - 1);
        sheet.BitBltFast(rect, background, MVector2DT<int>(0, 0));
        drawer.BitBlt(rect, source, MVector2DT<int>(0, 0), 200, static_cast<MColorOp::Enum>(op));
    }
    const std::string difference = GoldenImage::Compare(sheet, "bitblt_sheet");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST(MDrawerToMBitmapTest, ContactSheetOfPatternFill)
{
    // Each of the 26 operations tiles a 5 x 3 region (from the middle of the source) over a
    // cell whose left and top edges lie outside the clip, so the pattern is cut, not shifted.
    const int cell = 10;
    MBitmap sheet(MVector2DT<int>(6 * cell, 5 * cell));
    sheet.Fill(MColor(0, 0, 0, 0));
    MBitmap background = RasterFixtures::Background(cell, cell);
    MBitmap source = RasterFixtures::Source(12, 12);
    MDrawerToMBitmap drawer(&sheet);
    for (int op = 1; op <= 26; ++op)
    {
        const int left = ((op - 1) % 6) * cell, top = ((op - 1) / 6) * cell;
        const MRectT<int> rect(left, top, left + cell - 1, top + cell - 1);
        sheet.BitBltFast(rect, background, MVector2DT<int>(0, 0));
        // The clip starts two columns and one row into the cell. The 5 x 3 tile stays anchored at
        // the cell's corner, so the first visible pixel comes from (6, 6) of the source.
        drawer.SetClipRect(MRectT<int>(left + 2, top + 1, left + cell - 1, top + cell - 1));
        drawer.PatBltFromRect(rect, source, MRectT<int>(4, 5, 8, 7), 230, static_cast<MColorOp::Enum>(op));
        // The drawer's clip is the sheet's own, so it is dropped before the next cell's background
        // goes in.
        sheet.ClearClipRect();
    }
    const std::string difference = GoldenImage::Compare(sheet, "patblt_sheet");
    EXPECT_TRUE(difference.empty()) << difference;
}
