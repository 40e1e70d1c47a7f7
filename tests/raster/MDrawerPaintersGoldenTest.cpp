#include "raster/MDrawerToMBitmap.h"

#include "../common/GoldenImage.h"
#include "graphics/MAlphaMask.h"

#include <gtest/gtest.h>

#include <functional>

//==============================================================================
// The drawer's composite painters as the software drawer paints them: one golden sheet per
// painter family, so that the pictures can be looked at, and the gradient's exact colours.
//==============================================================================

namespace
{
/** A light grey checkerboard of 4-pixel squares, which shows translucent paint. */
MBitmap Checkerboard(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = ((x / 4 + y / 4) % 2) == 0 ? MColor(236, 236, 236) : MColor(200, 200, 200);
    return bitmap;
}

/** Paints draw(drawer, cell) into each cell of a columns x rows grid, clipped to the cell. */
MBitmap Sheet(int columns, int rows, int cellWidth, int cellHeight,
              const std::function<void(MDrawer&, int column, int row)>& draw)
{
    MBitmap sheet = Checkerboard(columns * cellWidth, rows * cellHeight);
    MDrawerToMBitmap target(&sheet);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            MDrawer cell(&target, MVector2DT<int>(column * cellWidth, row * cellHeight), cellWidth, cellHeight);
            cell.SetClipRect(MRectT<int>(0, 0, cellWidth - 1, cellHeight - 1));
            draw(cell, column, row);
        }
    return sheet;
}

/**
 * A 12 x 12 framed picture: distinct 3 x 3 corners (red, green, blue, orange), dark edges and
 * a translucent striped centre, so that every region of a nine-region fill can be told apart.
 */
MBitmap Frame()
{
    MBitmap frame(MVector2DT<int>(12, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const bool left = x < 3, right = x >= 9, top = y < 3, bottom = y >= 9;
            MColor colour((x + y) % 2 == 0 ? MColor(90, 150, 240, 160) : MColor(250, 250, 250, 160));
            if (left || right || top || bottom)
                colour = MColor(40, 40, 60);
            if (left && top)
                colour = MColor(230, 40, 40);
            else if (left && bottom)
                colour = MColor(40, 180, 60);
            else if (right && top)
                colour = MColor(40, 60, 230);
            else if (right && bottom)
                colour = MColor(250, 160, 20);
            frame.Pixel(x, y) = colour;
        }
    return frame;
}

void ExpectGolden(const MBitmap& sheet, const std::string& name)
{
    const std::string difference = GoldenImage::Compare(sheet, name);
    EXPECT_TRUE(difference.empty()) << difference;
}
}

TEST(MDrawerPaintersGoldenTest, GradientBetweenEqualColoursKeepsThem)
{
    // Mixing by 256 instead of 255 used to darken every inner strip of a plain gradient by one.
    MBitmap bitmap(MVector2DT<int>(40, 3));
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap drawer(&bitmap);
    const MColor white(255, 255, 255, 255);
    drawer.FillRectangleGradient(MRectT<int>(0, 0, 39, 2), white, white, MOrientation::Horizontal, MColorOp::Copy);
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(bitmap.Pixel(x, 1), white) << x;

    // Black to white over 256 columns gives every byte value once, in order.
    MBitmap ramp(MVector2DT<int>(1, 256));
    MDrawerToMBitmap rampDrawer(&ramp);
    rampDrawer.FillRectangleGradient(MRectT<int>(0, 0, 0, 255), MColor(0, 0, 0, 0), white, MOrientation::Vertical,
                                     MColorOp::Copy);
    for (int y = 0; y < 256; ++y)
        EXPECT_EQ(ramp.Pixel(0, y), MColor(y, y, y, y)) << y;
}

TEST(MDrawerPaintersGoldenTest, GradientTypesSheet)
{
    // One column per gradient type; the lower row is a rectangle a single strip thick.
    const MBitmap sheet = Sheet(8, 2, 24, 24, [](MDrawer& d, int type, int row) {
        const MRectT<int> rect = row == 0 ? MRectT<int>(2, 2, 21, 21) : MRectT<int>(2, 11, 21, 11);
        d.FillRectangleGradientFull(rect, MColor(200, 30, 60, 255), MColor(30, 90, 220, 120),
                                    static_cast<MGradientType::Enum>(type), MColorOp::AlphaBlend);
    });
    ExpectGolden(sheet, "painters_gradients");
}

TEST(MDrawerPaintersGoldenTest, PaintRectangleCornerTypesSheet)
{
    // Columns: the eleven corner types; rows: border widths 1 and 3 with a gradient fill, then
    // border width 3 with a plain fill and corner size 8.
    const MBitmap sheet = Sheet(11, 3, 30, 30, [](MDrawer& d, int type, int row) {
        MRectangleDrawParams params;
        params.Rect = MRectT<int>(3, 3, 26, 26);
        params.BorderWidth = row == 0 ? 1 : 3;
        params.CornerSize = row == 2 ? 8 : 5;
        params.BorderColor = MColor(30, 40, 120, 255);
        params.FillColor = MColor(250, 200, 60, 255);
        params.SecondFillColor = row == 2 ? params.FillColor : MColor(240, 90, 40, 200);
        params.GradientType = MGradientType::VerticalDouble;
        params.CornerType = static_cast<MCornerType::Enum>(type);
        d.PaintRectangle(params);
    });
    ExpectGolden(sheet, "painters_rectangles");
}

TEST(MDrawerPaintersGoldenTest, StretchBltWithCornersSheet)
{
    MBitmap frame = Frame();
    const MRectT<int> whole(0, 0, 11, 11);
    const MSet<char> stretch(MBitmapFill::Stretch), pattern(MBitmapFill::Pattern);
    const MSet<char> hPattern(MBitmapFill::HPattern), vPattern(MBitmapFill::VPattern);
    const MBitmap sheet = Sheet(3, 2, 48, 40, [&](MDrawer& d, int column, int row) {
        switch (row * 3 + column)
        {
        case 0: // the source's own size: one unscaled blit
            d.StretchBltWithCorners(MRectT<int>(4, 4, 15, 15), frame, whole, {3, 3}, stretch, stretch, stretch, 255,
                                    MColorOp::AlphaBlend, 1.0);
            break;
        case 1: // unscaled corners, stretched edges and centre
            d.StretchBltWithCorners(MRectT<int>(2, 2, 45, 37), frame, whole, {3, 3}, stretch, stretch, stretch, 255,
                                    MColorOp::AlphaBlend, 1.0);
            break;
        case 2: // unscaled corners, tiled edges and centre
            d.StretchBltWithCorners(MRectT<int>(2, 2, 45, 37), frame, whole, {3, 3}, pattern, hPattern, vPattern, 255,
                                    MColorOp::AlphaBlend, 1.0);
            break;
        case 3: // corners scaled twice
            d.StretchBltWithCorners(MRectT<int>(2, 2, 45, 37), frame, whole, {3, 3}, stretch, stretch, stretch, 255,
                                    MColorOp::AlphaBlend, 2.0);
            break;
        case 4: // a small destination lowers the scale so that two corners fit
            d.StretchBltWithCorners(MRectT<int>(2, 2, 9, 9), frame, whole, {3, 3}, stretch, stretch, stretch, 255,
                                    MColorOp::AlphaBlend, 2.0);
            break;
        default: // corner (3, 0): full-height side strips, no top or bottom edge
            d.StretchBltWithCorners(MRectT<int>(2, 2, 45, 37), frame, whole, {3, 0}, stretch, stretch, stretch, 128,
                                    MColorOp::AlphaBlend, 1.0);
            break;
        }
    });
    ExpectGolden(sheet, "painters_corners");
}

TEST(MDrawerPaintersGoldenTest, FillBltAndAlignedBltSheet)
{
    MBitmap frame = Frame();
    MAlphaMask ring;
    ring.Create(MVector2DT<int>(9, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
        {
            const int d = (x - 4) * (x - 4) + (y - 4) * (y - 4);
            ring.Item(x, y) = d <= 16 && d >= 6 ? 255 : (d <= 20 ? 96 : 0);
        }
    const MBitmap sheet = Sheet(4, 3, 40, 30, [&](MDrawer& d, int column, int row) {
        const MRectT<int> cell(2, 2, 37, 27);
        if (row == 0)
        {
            // The four fill modes of a 6 x 6 region cut from the frame's top-left corner.
            d.FillBlt(cell, frame, MRectT<int>(1, 1, 6, 6), MSet<char>(static_cast<char>(column)), 255,
                      MColorOp::AlphaBlend);
            return;
        }
        d.Rectangle(cell, MColor(0, 0, 0, 90), MColorOp::AlphaBlend);
        static constexpr unsigned char Alignments[4] = {
            0,
            MImageAlignment::Left | MImageAlignment::Top,
            MImageAlignment::Right | MImageAlignment::Bottom,
            MImageAlignment::FullWidth,
        };
        const MSet<unsigned char> alignment(Alignments[column]);
        if (row == 1)
            d.AlignedBlt(cell, frame, MRectT<int>(0, 0, 11, 11), alignment, static_cast<unsigned char>(255),
                         MColorOp::AlphaBlend, MVector2DT<int>(-1, -1));
        else
            d.AlignedBlt(cell, ring, MRectT<int>(0, 0, 8, 8), alignment, MColor(20, 110, 60, 255), MColorOp::AlphaBlend,
                         MVector2DT<int>(column == 0 ? 30 : -1, 30));
    });
    ExpectGolden(sheet, "painters_fills");
}
