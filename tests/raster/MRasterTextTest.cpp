/*
 * Checks AlignedTextOutCore, which lays text out in a rectangle and paints the glyph masks through
 * a colour operation. Several tests build the expected picture separately: masks are taken from
 * the font and painted on a copy of the background at positions worked out by hand, and the two
 * bitmaps must match byte for byte. Others look for touched rows and columns, check calls that
 * must paint nothing, and compare text in a real font with a golden image.
 */
#include "raster/MDrawerToMBitmap.h"

#include "../graphics/FixedAdvanceFont.h"
#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "kernel/MFileStream.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// Glyph text of the software drawer. The fixed-advance font has 4-pixel characters whose
// masks are 4 x 3 pixels on the baseline (ascent 3) and a line height of 5, so a glyph of
// line n that starts at pen x covers (x, top + 5n) to (x + 3, top + 5n + 2).
//==============================================================================

namespace
{
using namespace MRenderingFlags;

constexpr MColor Ink{10, 200, 30, 255};

bool TextSamePixels(const MBitmap& a, const MBitmap& b)
{
    // Sizes are compared first, so memcmp cannot run past the smaller bitmap. It covers all four
    // bytes of a pixel, so a difference in alpha alone counts.
    return a.Size == b.Size &&
           std::memcmp(a.Items.get(), b.Items.get(), static_cast<std::size_t>(a.Size.X) * a.Size.Y * 4) == 0;
}

MBitmap White(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.FillRectangleFast(MRectT<int>(0, 0, width - 1, height - 1), MColor(255, 255, 255, 255));
    return bitmap;
}

/** The target with the glyphs of codes painted at their top-left corners, as the text should come out. */
template <class Op>
MBitmap Expected(const MBitmap& target, FixedAdvanceFont& font, const std::vector<std::pair<char, MVector2DT<int>>>& glyphs,
                 Op op)
{
    MBitmap expected(target);
    for (const auto& [code, at] : glyphs)
    {
        // The character must have a mask, so blanks are left out of the glyph lists. The cast
        // keeps a char above 127 from becoming a negative index.
        MAlphaMask& mask = *font.Processor->LowCharacters[static_cast<unsigned char>(code)].Mask;
        expected.AlphaMask(MRectT<int>(at.X, at.Y, at.X + mask.Size.X - 1, at.Y + mask.Size.Y - 1), mask,
                           MVector2DT<int>(0, 0), op);
    }
    return expected;
}

bool ColumnTouched(const MBitmap& bitmap, int x)
{
    for (int y = 0; y < bitmap.Size.Y; ++y)
        if (!(bitmap.Pixel(x, y) == MColor(255, 255, 255, 255)))
            return true;
    return false;
}

bool RowTouched(const MBitmap& bitmap, int y)
{
    for (int x = 0; x < bitmap.Size.X; ++x)
        if (!(bitmap.Pixel(x, y) == MColor(255, 255, 255, 255)))
            return true;
    return false;
}
}

TEST(MRasterTextTest, GlyphsGoWhereTheLayoutPutsThem)
{
    FixedAdvanceFont font(4, 3, 5);
    const MColorOp::AlphaBlendOp op{{Ink}};
    struct Case
    {
        const char* Name;
        const char* Text;
        MRectT<int> Rect;
        char Flags;
        std::vector<std::pair<char, MVector2DT<int>>> Glyphs;
    };
    // The centred "ABCDEF" is 24 pixels wide in a rectangle of 8, so it starts at 8 + (8 - 24) / 2
    // = 0. HCenter and HRight together justify: "A B" takes 12 of 19 pixels, the other 7 widen its
    // blank, and B moves from 8 to 15, while the last line of a paragraph is not widened. In the
    // VCenter case line B starts on row 7, the last of the rectangle, and is still painted; C
    // would start on row 12.
    const Case cases[] = {
        {"a blank has no mask but moves the next letter", "A B", {1, 1, 22, 14}, 0, {{'A', {1, 1}}, {'B', {9, 1}}}},
        {"one line wider than the rectangle, centred, is painted on both sides of it", "ABCDEF", {8, 0, 15, 14},
         SingleLine | HCenter,
         {{'A', {0, 0}}, {'B', {4, 0}}, {'C', {8, 0}}, {'D', {12, 0}}, {'E', {16, 0}}, {'F', {20, 0}}}},
        {"a rectangle lower than a line still gets its first line", "AB\nCD", {0, 0, 23, 1}, 0,
         {{'A', {0, 0}}, {'B', {4, 0}}}},
        {"a rectangle narrower than the first character holds no line", "AB", {0, 0, 2, 14}, 0, {}},
        {"centred text taller than the rectangle starts at its top; a line starting inside is painted whole",
         "A\nB\nC", {0, 2, 23, 7}, VCenter, {{'A', {0, 2}}, {'B', {0, 7}}}},
        {"justified lines in two paragraphs", "A B CD\nEF", {0, 0, 18, 14}, HCenter | HRight,
         {{'A', {0, 0}}, {'B', {15, 0}}, {'C', {0, 5}}, {'D', {4, 5}}, {'E', {0, 10}}, {'F', {4, 10}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MBitmap bitmap = White(24, 16);
        const MBitmap expected = Expected(bitmap, font, c.Glyphs, op);
        MDrawerToMBitmap drawer(&bitmap);
        drawer.AlignedTextOutCore(font, c.Rect, c.Text, c.Flags, Ink, MColorOp::AlphaBlend);
        EXPECT_TRUE(TextSamePixels(bitmap, expected));
    }
}

TEST(MRasterTextTest, OnlyTheClipRectangleCutsGlyphs)
{
    FixedAdvanceFont font(4, 3, 5);
    MBitmap bitmap = White(24, 8);
    MDrawerToMBitmap drawer(&bitmap);
    // A covers columns 0 to 3 and F columns 20 to 23, so this clip cuts through both glyphs.
    // Columns 2 and 21 must still be painted, although they lie outside the layout rectangle.
    drawer.SetClipRect(MRectT<int>(2, 0, 21, 7));
    drawer.AlignedTextOutCore(font, MRectT<int>(8, 0, 15, 7), "ABCDEF", SingleLine | HCenter, Ink,
                              MColorOp::AlphaBlend);
    EXPECT_FALSE(ColumnTouched(bitmap, 1));
    EXPECT_TRUE(ColumnTouched(bitmap, 2)) << "left of the layout rectangle";
    EXPECT_TRUE(ColumnTouched(bitmap, 21)) << "right of the layout rectangle";
    EXPECT_FALSE(ColumnTouched(bitmap, 22));
    EXPECT_FALSE(RowTouched(bitmap, 3));
}

TEST(MRasterTextTest, EveryOperationPaintsTheGlyphMasks)
{
    FixedAdvanceFont font(4, 3, 5);
    // The hole in B's mask gives each operation an uncovered pixel to deal with as well.
    font.Processor->LowCharacters['B'].Mask->Item(1, 1) = 0;
    const MBitmap background = RasterFixtures::Background(24, 16);
    for (int op = 1; op <= 26; ++op)
    {
        SCOPED_TRACE(op);
        const MColor colour(200, 90, 40, 160);
        MBitmap expected;
        // The operation object exists only as the lambda's parameter and its type depends on the
        // number, so the expected bitmap is declared outside and filled in here.
        MColorOp::Dispatch(op, colour, [&](auto operation) {
            expected = Expected(background, font, {{'A', {2, 3}}, {'B', {10, 3}}, {'C', {2, 8}}}, operation);
        });
        MBitmap bitmap(background);
        MDrawerToMBitmap drawer(&bitmap);
        // The rectangle is 12 pixels wide, just enough for "A B". B starts at 2 + 2 * 4 = 10, and
        // C one line lower at 3 + 5 = 8, which gives the positions listed above.
        drawer.AlignedTextOutCore(font, MRectT<int>(2, 3, 13, 15), "A B\nC", 0, colour,
                                  static_cast<MColorOp::Enum>(op));
        EXPECT_TRUE(TextSamePixels(bitmap, expected));
    }
}

TEST(MRasterTextTest, TransparentInkAndOperationsThatDrawNothing)
{
    FixedAdvanceFont font(4, 3, 5);
    font.Processor->LowCharacters['A'].Mask->Item(1, 1) = 0; // an uncovered pixel inside the glyph's box
    const MBitmap background = RasterFixtures::Background(16, 8);
    const MColor clear(7, 8, 9, 0);

    MBitmap bitmap(background);
    MDrawerToMBitmap drawer(&bitmap);
    // This call must leave the bitmap as it was, because the Copy below is checked against the
    // same background.
    drawer.AlignedTextOutCore(font, MRectT<int>(1, 1, 15, 7), "A B", 0, clear, MColorOp::AlphaBlend);
    EXPECT_TRUE(TextSamePixels(bitmap, background)) << "alpha 0 blends nothing";

    drawer.AlignedTextOutCore(font, MRectT<int>(1, 1, 15, 7), "A B", 0, clear, MColorOp::Copy);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Copy puts the clear colour in the whole 4 x 3 box, even at the hole in A, which
            // falls on pixel (2, 2). The blank between the letters, columns 5 to 8, stays
            // background.
            const bool inBox = y >= 1 && y <= 3 && ((x >= 1 && x <= 4) || (x >= 9 && x <= 12));
            EXPECT_EQ(bitmap.Pixel(x, y), inBox ? clear : background.Pixel(x, y)) << x << ',' << y;
        }

    // The drawer still points at this bitmap, so refilling it is enough to start again. The four
    // calls that follow have no valid operation, no text or no loaded font, and together must
    // change nothing.
    bitmap = background;
    drawer.AlignedTextOutCore(font, MRectT<int>(1, 1, 15, 7), "A B", 0, Ink, MColorOp::None);
    drawer.AlignedTextOutCore(font, MRectT<int>(1, 1, 15, 7), "A B", 0, Ink, static_cast<MColorOp::Enum>(27));
    drawer.AlignedTextOutCore(font, MRectT<int>(1, 1, 15, 7), "", 0, Ink, MColorOp::Copy);
    MFont unloaded;
    drawer.AlignedTextOutCore(unloaded, MRectT<int>(1, 1, 15, 7), "A B", 0, Ink, MColorOp::Copy);
    EXPECT_TRUE(TextSamePixels(bitmap, background));
}

TEST(MRasterTextTest, GoldenTextWithARealFont)
{
    // Init comes before the font is loaded and Close after the inner block, so the font and its
    // file are destroyed before Close runs.
    MFont::Init();
    {
        MFont font;
        MFileStream file(KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf", MFileStream::FlagRead);
        font.LoadFile(file, 0, 0, 13, 0);

        MBitmap bitmap = White(200, 110);
        MDrawerToMBitmap drawer(&bitmap);
        drawer.AlignedTextOutCore(font, MRectT<int>(4, 2, 195, 50),
                                  "Plug-ins installed: 12 of 14. Justified text spreads over the width.", HCenter | HRight,
                                  MColor(20, 20, 120, 255), MColorOp::AlphaBlend);
        drawer.AlignedTextOutCore(font, MRectT<int>(4, 52, 195, 70), u"Centr\u00e9 \u0416 AVWa", HCenter | VCenter,
                                  MColor(160, 30, 30, 255), MColorOp::AlphaBlend);
        // The dark band has to be painted before the last text, whose white ink would not show on
        // the white bitmap.
        drawer.FillRectangle(MRectT<int>(0, 72, 199, 109), MColor(40, 40, 40, 255), MColorOp::Copy);
        drawer.AlignedTextOutCore(font, MRectT<int>(4, 72, 195, 107), "right\nbottom", HRight | VBottom,
                                  MColor(255, 255, 255, 200), MColorOp::AlphaBlend);
        // EXPECT lets the test carry on to Close after a mismatch, where ASSERT would return
        // early.
        EXPECT_EQ(GoldenImage::Compare(bitmap, "text_dejavu_13"), "");
    }
    MFont::Close();
}
