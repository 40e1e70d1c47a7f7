/*
 * Paints markup through a drawer that writes each call down as a line of text, then compares this
 * log with the expected calls, so that order, rectangles and colours are checked together. The
 * tables of cases go through the fixture's PaintLog, which loads, paints and takes the log; the
 * picture test paints image objects directly. The drawer reads the fixture's style while it
 * paints, so a test sets the style first and paints afterwards. Rectangles include their right and
 * bottom edges, and colours are logged in hex with alpha last.
 */
#include "mwindows/markup/MSTML.h"

#include "MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

//==============================================================================
// Painting through the recording drawer. The test style's text colour is a dark grey 282828
// (its flip is white, its complement D7D7D7), the shape colour white; glyphs of the fixed-
// advance font are 10 x 8 masks on lines 10 pixels high (10 x 14 on 18 for the large fonts);
// gradients run top to bottom (orientation 2).
//==============================================================================

using namespace MarkupTest;

namespace
{
class MSTMLPaintTest : public ::testing::Test
{
protected:
    // With 40 the flip 255, the complement 215 and the gradient's middle 56 all differ, so a log
    // shows which of them was used.
    MSTMLPaintTest() { TestStyle.Text = MColor(40, 40, 40, 255); }

    /** The calls of painting the markup into rect. */
    std::string PaintLog(const char* markup, MRectT<int> rect, bool inverted = false)
    {
        // A new document per call keeps the open tags of one case out of the next. The colour
        // 0,0,0,0 leaves the text in the style's colour, and Take empties the log, so the result
        // holds this painting alone.
        auto document = Load(markup);
        document->Paint(Drawer, rect, inverted, MStdFont::Default, MColor(0, 0, 0, 0));
        return Drawer.Take();
    }

    // The drawer refers to the style, so the style is declared first: it is constructed before the
    // drawer and destroyed after it.
    Style TestStyle;
    RecordingDrawer Drawer{TestStyle};
};

struct LogCase
{
    const char* Name;
    const char* Markup;
    // Handed to Paint, as if the whole markup stood in an item that is already inverted.
    bool Inverted;
    const char* Expected;
};
}

// The one line is 10 high and fills the rectangle, so a background is two gradients of five rows
// that meet in the middle. There the colour is 16 away from the edge: the light D7, 215, sinks to
// 199, C7, and the dark 28, 40, rises to 56, 38. In 3060FF each channel is scaled by 239 / 255 and
// cut: 96 becomes 89, hex 59.
TEST_F(MSTMLPaintTest, BackgroundsFillsAndInversion)
{
    const MRectT<int> rect(0, 0, 99, 9);
    // Inversion toggles: invert=1 inside an inverted item gives normal text again, on a background
    // in the complemented colour. A visible fill colour also brings back normal text, whereas
    // fillalpha alone shades with the text colour and leaves the text flipped.
    const LogCase cases[] = {
        {"fill 000000 inside an inverted item: white at the edges, 239 in the middle, text painted normally",
         "<p fill=000000>x", true,
         "FillRectangleGradient (0,0,99,4) #FFFFFFFF #EFEFEFFF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #EFEFEFFF #FFFFFFFF 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
        {"a fill with alpha 0 paints nothing; the inverted text is flipped", "<p fill=00000000>x", true,
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"},
        {"a fill is used as it is outside inversion; text on it is normal", "<p fill=3060FF80>x", false,
         "FillRectangleGradient (0,0,99,4) #3060FF80 #2C59EF80 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #2C59EF80 #3060FF80 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
        {"fillalpha ff: the text colour, opaque, turning 16 lighter in the middle", "<p fillalpha=ff>x", false,
         "FillRectangleGradient (0,0,99,4) #282828FF #383838FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #383838FF #282828FF 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
        {"fillalpha 50 is 80 of 255", "<p fillalpha=50>x", false,
         "FillRectangleGradient (0,0,99,4) #28282850 #38383850 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #38383850 #28282850 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
        {"fillalpha -1 is 255; inside inversion the fill is the complemented text colour", "<p fillalpha=-1>x", true,
         "FillRectangleGradient (0,0,99,4) #D7D7D7FF #C7C7C7FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #C7C7C7FF #D7D7D7FF 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"},
        {"invert: a text-coloured background and flipped text", "<p invert=1>x", false,
         "FillRectangleGradient (0,0,99,4) #282828FF #383838FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #383838FF #282828FF 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"},
        {"invert inside an inverted item: complemented background, text normal again", "<p invert=1>x", true,
         "FillRectangleGradient (0,0,99,4) #D7D7D7FF #C7C7C7FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,99,9) #C7C7C7FF #D7D7D7FF 2 AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
    };
    for (const LogCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PaintLog(c.Markup, rect, c.Inverted), c.Expected);
    }
}

// The second paragraph's opacity is 255 x 127 / 255 = 127, hex 7F, the same as that of the
// inverted one. Both paragraphs are empty, yet each takes a line of 10, so the second background
// starts at y = 10.
TEST_F(MSTMLPaintTest, TheTextColourAlphaScalesFills)
{
    TestStyle.Text = MColor(40, 40, 40, 127);
    EXPECT_EQ(PaintLog("<p invert=1><p fillalpha=ff>", MRectT<int>(0, 0, 9, 19)),
              "FillRectangleGradient (0,0,9,4) #2828287F #3838387F 2 AlphaBlend\n"
              "FillRectangleGradient (0,5,9,9) #3838387F #2828287F 2 AlphaBlend\n"
              "FillRectangleGradient (0,10,9,14) #2828287F #3838387F 2 AlphaBlend\n"
              "FillRectangleGradient (0,15,9,19) #3838387F #2828287F 2 AlphaBlend\n");
}

TEST_F(MSTMLPaintTest, RowAndCellBordersAndTheirInversion)
{
    // The row is as high as its content: 10 for the line, 2 x 3 for padding and cell border, 2 x 2
    // for its own border, so 20 of the 50 available. The inverted cell's border is left out but
    // keeps its room, so x starts at 2 + 1 + 2 = 5.
    EXPECT_EQ(PaintLog("<tr border=2 borderalpha=40><td invert=1 border=1>x</td><td border=1 width=40>y</td></tr>",
                       MRectT<int>(0, 0, 99, 49)),
              // The row's two outlines, shrinking, at alpha 64.
              "Rectangle (0,0,99,19) #28282840 AlphaBlend\n"
              "Rectangle (1,1,98,18) #28282840 AlphaBlend\n"
              // The inverted cell takes what the fixed one leaves of 96: its border is not
              // drawn; its content is flipped.
              "FillRectangleGradient (2,2,51,9) #282828FF #383838FF 2 AlphaBlend\n"
              "FillRectangleGradient (2,10,51,17) #383838FF #282828FF 2 AlphaBlend\n"
              "AlphaMask (5,5,14,12) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"
              // The fixed cell: 40 units and 2 x (padding 2 + border 1).
              "Rectangle (52,2,97,17) #282828FF AlphaBlend\n"
              "AlphaMask (55,5,64,12) mask 10x8 (0,0) #282828FF AlphaBlend\n");
}

// The cells start at y = 2. Centred, the text is at 2 + (296 - 14) / 2 + 2 = 145, at the bottom at
// 2 + 282 + 2 = 286, and by default at 2 + 2 = 4. Across, the cells start at 2, 2 + 91 + 10 = 103
// and 103 + 91 + 10 = 204, with the text 2 further right.
TEST_F(MSTMLPaintTest, CellsPlaceTheirContentByVAlign)
{
    // A row 100 percent high in 300 pixels; its cells are 300 - 2 x 2 high and 91, 91 and 93
    // wide (33, 33, 34 percent of 300 - 4 - 2 x 10); content 10 + 2 x 2 high.
    EXPECT_EQ(PaintLog("<tr height=100% padding=2 cellspaces=10><td valign=center>x</td><td valign=bottom>y</td>"
                       "<td>z</td></tr>",
                       MRectT<int>(0, 0, 299, 299)),
              "AlphaMask (4,145,13,152) mask 10x8 (0,0) #282828FF AlphaBlend\n"
              "AlphaMask (105,286,114,293) mask 10x8 (0,0) #282828FF AlphaBlend\n"
              "AlphaMask (206,4,215,11) mask 10x8 (0,0) #282828FF AlphaBlend\n");
}

// Percentages and units differ once they exceed the space of 200: 150% is 300 wide, and centring
// would start it at -50, so it is put at 0 and clipped at 199; 500 units are cut to 200 before
// they are placed.
TEST_F(MSTMLPaintTest, Objects)
{
    const MRectT<int> rect(0, 0, 199, 99);
    // An indicator puts a value at (value - min) / (max - min) x (width - 1): 0.75 in a width of
    // 101 is 75. A range of zero or infinity gives no usable quotient, so the left edge is taken.
    // The middle mark is its position plus and minus 1 and is not held inside the object, hence
    // the -1 in some logs. Mark and outline share the border colour, so alpha 0 removes both.
    const LogCase cases[] = {
        {"an hline: one pixel from x = 6 to 193, centred in its 13 pixels, in the shape colour at 200",
         "<hline>", false, "FillRectangle (6,6,193,6) #FFFFFFC8 AlphaBlend\n"},
        {"an hline inside inversion is complemented", "<hline size=3 hspace=0 vspace=1>", true,
         "FillRectangle (0,1,199,3) #000000C8 AlphaBlend\n"},
        {"an hline with alpha 0 draws nothing", "<hline alpha=0>", false, ""},
        {"a rectangle with only a border colour: the outline, then the default red inside",
         "<rectangle bordercolor=00FF00 width=20 height=10>", false,
         "Rectangle (0,0,19,9) #00FF00FF AlphaBlend\n"
         "FillRectangle (1,1,18,8) #FF0000FF AlphaBlend\n"},
        {"a rectangle with a transparent fill draws the outline only",
         "<rectangle color=00000000 bordercolor=0000FF80 width=20 height=10 align=right>", false,
         "Rectangle (180,0,199,9) #0000FF80 AlphaBlend\n"},
        {"a percentage above 100 is not cut: placed at the left edge and clipped",
         "<rectangle width=150% height=4 align=center>", false, "FillRectangle (0,0,199,3) #FF0000FF AlphaBlend\n"},
        {"a width in units larger than the space is cut to it", "<rectangle width=500 height=4 align=right>", false,
         "FillRectangle (0,0,199,3) #FF0000FF AlphaBlend\n"},
        {"an indicator: the bar from the middle 50 to the value 75, the outline and the middle mark",
         "<indicator value=0.75 min=0 max=1 middle=0.5 width=101 height=10>", false,
         "FillRectangleGradient (50,1,75,4) #FF0000FF #EF0000FF 2 AlphaBlend\n"
         "FillRectangleGradient (50,5,75,8) #EF0000FF #FF0000FF 2 AlphaBlend\n"
         "Rectangle (1,1,99,8) #000000FF AlphaBlend\n"
         "FillRectangle (49,2,51,7) #000000FF AlphaBlend\n"},
        {"a value below the middle fills from the value to the middle",
         "<indicator value=0.25 min=0 max=1 middle=0.5 width=101 height=10 bordercolor=00000000>", false,
         "FillRectangleGradient (25,1,50,4) #FF0000FF #EF0000FF 2 AlphaBlend\n"
         "FillRectangleGradient (25,5,50,8) #EF0000FF #FF0000FF 2 AlphaBlend\n"},
        {"a value outside the range is limited to it", "<indicator value=7 max=2 width=101 height=10 color=0000FF>",
         false,
         "FillRectangleGradient (0,1,100,4) #0000FFFF #0000EFFF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,100,8) #0000EFFF #0000FFFF 2 AlphaBlend\n"
         "Rectangle (1,1,99,8) #000000FF AlphaBlend\n"
         "FillRectangle (-1,2,1,7) #000000FF AlphaBlend\n"},
        {"an indicator whose max equals its min puts every position at the left edge",
         "<indicator value=1 min=1 max=1 middle=1 width=101 height=10>", false,
         "FillRectangleGradient (0,1,0,4) #FF0000FF #EF0000FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,0,8) #EF0000FF #FF0000FF 2 AlphaBlend\n"
         "Rectangle (1,1,99,8) #000000FF AlphaBlend\n"
         "FillRectangle (-1,2,1,7) #000000FF AlphaBlend\n"},
        {"an indicator with infinite limits likewise", "<indicator value=1 min=-1e999 max=1e999 width=101 height=10>",
         false,
         "FillRectangleGradient (0,1,0,4) #FF0000FF #EF0000FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,0,8) #EF0000FF #FF0000FF 2 AlphaBlend\n"
         "Rectangle (1,1,99,8) #000000FF AlphaBlend\n"
         "FillRectangle (-1,2,1,7) #000000FF AlphaBlend\n"},
        {"a bitmap is stretched to its rectangle at the shape colour's opacity", "<img bitmap=yes>", false,
         "StretchBlt (0,0,19,9) bitmap 20x10 (0,0,19,9) 255 AlphaBlend\n"},
    };
    for (const LogCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PaintLog(c.Markup, rect, c.Inverted), c.Expected);
    }
}

TEST_F(MSTMLPaintTest, PicturesArePlacedInTheirRectangle)
{
    MSTML document;
    MSTMLState state = State(document, Drawer);
    MSTMLImage icon;
    icon.Source = MSTMLImage::StdIcon;
    // The width of 100% claims all 300 pixels, but the icon is drawn no larger than its own 16 and
    // starts at (300 - 16) / 2 = 142.
    icon.RequestedWidth.ParseString("100%");
    icon.Align = MHorizontalObjectLayout::Center;
    icon.Paint(state, MRectT<int>(0, 0, 299, 15), false);
    EXPECT_EQ(Drawer.Take(), "BitBltImage (142,0,157,15) mask 16x16 (0,0) #282828FF AlphaBlend\n") << "centred, not enlarged";

    // Only 8 of 16 pixels fit across, so the height is halved too, and the 8 rows are centred at
    // (16 - 8) / 2 = 4.
    icon.Paint(state, MRectT<int>(0, 0, 7, 15), true);
    EXPECT_EQ(Drawer.Take(), "StretchBlt (0,4,7,11) bitmap 16x16 (0,0,15,15) 255 AlphaBlend\n")
        << "shrunk to fit, keeping its aspect ratio, in the flipped text colour";

    // A registered picture: the bitmap when there is one, else the mask.
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(4, 2));
    mask.Flags = 0;
    // The document keeps pointers to the pictures, not copies: the changes made to the mask
    // further down show in the size of id 7. Bitmaps and masks must therefore stay alive as long
    // as the document uses them.
    ASSERT_TRUE(document.AddImage(7, nullptr, &mask));
    ASSERT_TRUE(document.AddImage(8, &TestStyle.Bitmap, &mask));
    MSTMLImage registered;
    registered.Source = MSTMLImage::DocumentPicture;
    registered.SourceValue = 7;
    EXPECT_EQ(registered.GetObjectSize(state), MVector2DT<int>(4, 2));
    registered.Paint(state, MRectT<int>(0, 0, 9, 9), false);
    EXPECT_EQ(Drawer.Take(), "BitBltImage (0,4,3,5) mask 4x2 (0,0) #282828FF AlphaBlend\n");
    // Id 8 has both pictures; 20 x 10 is the bitmap's size, not the mask's.
    registered.SourceValue = 8;
    EXPECT_EQ(registered.GetObjectSize(state), MVector2DT<int>(20, 10));
    registered.SourceValue = 9;
    EXPECT_EQ(registered.GetObjectSize(state), MVector2DT<int>(0, 0)) << "an unknown id shows nothing";
    registered.Paint(state, MRectT<int>(0, 0, 9, 9), false);
    EXPECT_EQ(Drawer.Take(), "");

    // Pictures drawn for standard resolution are converted by the style and their pixel scale.
    TestStyle.Scale = 3;
    mask.Flags = MBaseBitmap::ScaleWithDPI;
    // The size becomes 4 x 3 / 2 = 6 by 2 x 3 / 2 = 3, the style's scale over the picture's. The
    // state was made before the scale changed, so the scale is looked up when the size is asked
    // for.
    mask.PixelScale = 2;
    registered.SourceValue = 7;
    EXPECT_EQ(registered.GetObjectSize(state), MVector2DT<int>(6, 3));
}

// A ci word paints its ground first, then its glyph or icon; the other way round the ground would
// cover it.
TEST_F(MSTMLPaintTest, WordsTakeTheirColoursAndInversion)
{
    const MRectT<int> rect(0, 0, 199, 49);
    // The centred line is three advances of 10 wide with its final blank, so it starts at (200 -
    // 30) / 2 = 85. The alpha tag takes a decimal number, 127 being 7F, unlike the hex digits of
    // fillalpha.
    const LogCase cases[] = {
        {"a ci word is drawn flipped on the text colour", "a<ci>b</ci>", false,
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"
         "FillRectangle (10,0,19,9) #282828FF AlphaBlend\n"
         "AlphaMask (10,0,19,7) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"},
        {"a ci word inside an inverted cell: its normal colour on the complemented text colour",
         "<tr><td invert=1 padding=0><ci>b</ci></td></tr>", false,
         "FillRectangleGradient (0,0,199,4) #282828FF #383838FF 2 AlphaBlend\n"
         "FillRectangleGradient (0,5,199,9) #383838FF #282828FF 2 AlphaBlend\n"
         "FillRectangle (0,0,9,9) #D7D7D7FF AlphaBlend\n"
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
        {"standard colours and opacity", "<cred>r</cred><cblue><alpha value=127>b", false,
         "AlphaMask (0,0,9,7) mask 10x8 (0,0) #C81E1EFF AlphaBlend\n"
         "AlphaMask (10,0,19,7) mask 10x8 (0,0) #1E3CC87F AlphaBlend\n"},
        {"an inline icon takes its word's inversion and is drawn in its cell", "<ci><img icon=save></ci>", false,
         "FillRectangle (0,0,15,15) #282828FF AlphaBlend\n"
         "BitBltImage (0,0,15,15) mask 16x16 (0,0) #FFFFFFFF AlphaBlend\n"},
        {"a centred line (its final blank counts)", "<center>ab", false,
         "AlphaMask (85,0,94,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"
         "AlphaMask (95,0,104,7) mask 10x8 (0,0) #282828FF AlphaBlend\n"},
    };
    for (const LogCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PaintLog(c.Markup, rect, c.Inverted), c.Expected);
    }
}

TEST_F(MSTMLPaintTest, CustomColoursKeepTheTextColoursBrightness)
{
    // The red channel's 255 follows the brightness of the text: 255, 128 or 0. Under black text a
    // custom red is therefore black as well.
    for (const auto& [text, expected] : {std::pair{MColor(255, 255, 255, 255), "FF0000FF"},
                                         std::pair{MColor(128, 128, 128, 255), "800000FF"},
                                         std::pair{MColor(0, 0, 0, 255), "000000FF"}})
    {
        TestStyle.Text = text;
        EXPECT_EQ(PaintLog("<c color=ff0000>r", MRectT<int>(0, 0, 99, 9)),
                  std::string("AlphaMask (0,0,9,7) mask 10x8 (0,0) #") + expected + " AlphaBlend\n");
    }
    // The custom alpha 80 is 128, and 128 x 127 / 255 is 63 after cutting, hex 3F.
    TestStyle.Text = MColor(255, 255, 255, 255);
    EXPECT_EQ(PaintLog("<alpha value=127><c color=00ff0080>g", MRectT<int>(0, 0, 99, 9)),
              "AlphaMask (0,0,9,7) mask 10x8 (0,0) #00FF003F AlphaBlend\n")
        << "the custom colour's alpha, scaled by the word's";
    EXPECT_EQ(PaintLog("<c color=00000080>k", MRectT<int>(0, 0, 99, 9)), "AlphaMask (0,0,9,7) mask 10x8 (0,0) #FFFFFF80 AlphaBlend\n")
        << "a black custom colour gives the text colour's brightness in every channel";
}

// An opaque colour from the caller replaces the style's text colour, while cred keeps its own. The
// b tag selects a font of its own, not a bold Large1, so its mask is only 8 high; on the common
// baseline it starts at 5 + 14 - 8 = 11. The line runs past the rectangle's bottom at 14 without
// being clipped there.
TEST_F(MSTMLPaintTest, TheCallersColourAndFont)
{
    auto document = Load("a<b>b</b><cred>c");
    document->Paint(Drawer, MRectT<int>(5, 5, 104, 14), false, MStdFont::Large1, MColor(1, 2, 3, 255));
    // Large fonts have an ascent of 14 on lines 18 high: the lines of the first and last words.
    EXPECT_EQ(Drawer.Take(),
              "AlphaMask (5,5,14,18) mask 10x14 (0,0) #010203FF AlphaBlend\n"
              "AlphaMask (15,11,24,18) mask 10x8 (0,0) #010203FF AlphaBlend\n"
              "AlphaMask (25,5,34,18) mask 10x14 (0,0) #C81E1EFF AlphaBlend\n");
}

TEST_F(MSTMLPaintTest, GlyphsAtTheEndOfTheIntRangePaintWithoutOverflow)
{
    // A single line is not wrapped: a glyph whose mask reaches past the int range is clipped to
    // its end.
    auto line = Load("x", true);
    // The mask's right edge would be 2147483643 + 9, more than an int holds. Signed overflow is
    // undefined in C++, so the edge has to be limited without forming that sum in an int.
    line->Paint(Drawer, MRectT<int>(INT_MAX - 4, 0, INT_MAX, 9), false, MStdFont::Default, MColor(0, 0, 0, 0));
    EXPECT_EQ(Drawer.Take(), "AlphaMask (2147483643,0,2147483647,7) mask 10x8 (0,0) #282828FF AlphaBlend\n");

    // Nested autosized cells with the largest widths, paddings and borders that markup gives
    // (the input a fuzzer found) are measured and painted without leaving the int range.
    auto document = Load("<tr><td autosize=1 padding=-5 border=32767><tr><td autosizm=1 width=999999999999><tr>"
                         "<td cellspaces=-tr><td autosize=0 width=9999999999>9<9tr><td cellspaces=-32768 "
                         "width=-1%>x</td></tr></td></tr></td></tr>",
                         true);
    // Lengths are held within 10000 when they are read, which keeps the nested sums of widths,
    // paddings and borders far below the int range.
    document->Paint(Drawer, MRectT<int>(2, 2, 21, 61), false, MStdFont::Default, MColor(0, 0, 0, 0));
    const std::string log = Drawer.Take();
    // Only the presence of a glyph is asked for: painting must get through all the nested cells to
    // the text.
    EXPECT_NE(log.find("AlphaMask"), std::string::npos) << log;
}
