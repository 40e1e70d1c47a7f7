/*
 * Runs each painter on a drawer that writes every primitive call it receives as a line of text,
 * then compares the list of lines with the expected one. The comparison therefore fixes the order
 * of the calls as well as their rectangles, colours and blend operation, and a call too many or
 * too few fails. Rectangles are inclusive on all four sides, so (0,0,39,29) covers 40 x 30 pixels.
 * An empty list is the proof that nothing was painted, which is why a drawer used for several
 * steps is reset between them.
 */
#include "graphics/MDrawer.h"

#include "../common/MRecordingDrawer.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The drawer's composite painters, through the primitive calls they make: bitmap fills,
// nine-region scaling, gradient strips, framed rectangles of every corner type and aligned
// images.
//==============================================================================

namespace
{
using Calls = std::vector<std::string>;

/** Also records the points of filled polygons and poly-lines, which the cut corners are made of. */
class PointRecordingDrawer : public MRecordingDrawer
{
public:
    // The base call has to come first: it adds the line for this polygon, and the points are then
    // appended to that last line. In the other order they would land on the previous call's line,
    // or on no line at all for the first call. Calls here is the drawer's list, which hides the
    // type alias of the same name.
    void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                     const MVector2DT<int>& offset) override
    {
        MRecordingDrawer::FillPolygon(points, color, op, offset);
        Calls.back() += PointList(points);
    }
    // Works like FillPolygon. A closed outline repeats its first point at the end, so the
    // eight-cornered frame is recorded with nine points here and with eight when filled.
    void PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                  const MVector2DT<int>& offset) override
    {
        MRecordingDrawer::PolyLine(points, params, offset);
        Calls.back() += PointList(points);
    }

private:
    // Puts a space before each point, so the result can be appended directly and is empty for an
    // empty polygon.
    static std::string PointList(const MPolygonT<MVector2DT<int>>& points)
    {
        std::string text;
        for (int i = 0; i < points.Count; ++i)
            text += " " + Text(points[i]);
        return text;
    }
};

const MColor Border(0, 0, 128, 255);
const MColor Fill(255, 208, 64, 255);
// B and F are the recorded forms of Border and Fill, as RRGGBBAA digits: 128 is 80, 208 is D0 and
// 64 is 40. They are written out by hand and must change together with the two colours. The
// leading space lets them follow a rectangle or a corner size directly.
const char* const B = " #000080FF AlphaBlend";
const char* const F = " #FFD040FF AlphaBlend";

/** The framed rectangle (10, 20, 49, 39) with corner size 5 in a border width and a corner type. */
Calls PaintedRectangle(int borderWidth, MCornerType::Enum type, int cornerSize = 5)
{
    PointRecordingDrawer drawer;
    MRectangleDrawParams params;
    params.Rect = MRectT<int>(10, 20, 49, 39);
    params.BorderWidth = borderWidth;
    params.CornerSize = cornerSize;
    params.BorderColor = Border;
    params.FillColor = Fill;
    // Equal fill colours keep the fill a plain one; a second colour that differs can turn it into
    // a gradient, as the end of the PaintRectangle test shows.
    params.SecondFillColor = Fill;
    params.CornerType = type;
    drawer.PaintRectangle(params);
    return drawer.Calls;
}

std::string Rect(const char* operation, int l, int t, int r, int b, const char* colour)
{
    return std::string(operation) + " " + MRecordingDrawer::Text(MRectT<int>(l, t, r, b)) + colour;
}
}

TEST(MDrawerPaintersTest, FillBltPicksThePrimitiveOfTheFillMode)
{
    MRecordingDrawer drawer;
    MBitmap bitmap(MVector2DT<int>(8, 6));
    const MRectT<int> rect(0, 0, 19, 9), source(1, 1, 4, 3);
    // The loop value is the fill mode itself, so the expected lines stand in the order 0 to 3.
    // Mode 0 stretches both ways, 1 and 2 each go to a primitive of their own, and 3, both bits
    // together, repeats the source as a pattern.
    for (char fill = 0; fill < 4; ++fill)
        drawer.FillBlt(rect, bitmap, source, MSet<char>(fill), 200, MColorOp::Copy);
    EXPECT_EQ(drawer.Calls, (Calls{
                                "StretchBlt (0,0,19,9) bitmap 8x6 (1,1,4,3) 200 Copy",
                                "StretchBltV (0,0,19,9) bitmap 8x6 (1,1,4,3) 200 Copy",
                                "StretchBltH (0,0,19,9) bitmap 8x6 (1,1,4,3) 200 Copy",
                                "PatBltFromRect (0,0,19,9) bitmap 8x6 (1,1,4,3) 200 Copy",
                            }));

    // The bit 4 paints nothing, any higher bit is an error; an empty bitmap paints nothing either way.
    drawer.Reset();
    // Both pattern bits are set as well, which shows that the bit 4 takes precedence over them.
    drawer.FillBlt(rect, bitmap, source, MSet<char>(4 | 3), 255, MColorOp::Copy);
    EXPECT_TRUE(drawer.Calls.empty());
    // 8 is the lowest invalid bit, 0x41 joins a high bit to the valid mode 1, and -128 is the top
    // bit of an 8-bit char. That last value is negative where char is signed, so a check such as
    // fill > 7 would let it through.
    for (const char fill : {char(8), char(0x40 | 1), char(-128)})
    {
        try
        {
            drawer.FillBlt(rect, bitmap, source, MSet<char>(fill), 255, MColorOp::Copy);
            ADD_FAILURE() << "no exception for fill " << int(fill);
        }
        catch (const MException& exception)
        {
            EXPECT_EQ(exception.GetMessage(), MStringT<60>("Invalid bitmap layout flags specified for processing."));
            EXPECT_EQ(exception.GetCode(), MException::CodeGeneral);
        }
    }
    // The flag 8 threw just above; with an empty bitmap it does not, so emptiness is decided
    // before the flags are judged.
    MBitmap empty;
    drawer.FillBlt(rect, empty, source, MSet<char>(8), 255, MColorOp::Copy);
    EXPECT_TRUE(drawer.Calls.empty());
}

TEST(MDrawerPaintersTest, StretchBltWithCornersCallSequences)
{
    MBitmap frame(MVector2DT<int>(12, 12));
    const MRectT<int> whole(0, 0, 11, 11);
    // These are passed as centre, top and bottom edges, and sides. The three values differ so that
    // each region shows its own primitive: PatBltFromRect in the centre, StretchBltH along the top
    // and bottom, StretchBlt down the sides. Passing them in another order would change the
    // expected lines.
    const MSet<char> stretch(0), pattern(3), vPattern(2);
    struct Case
    {
        const char* Name;
        MRectT<int> Rect;
        MVector2DT<int> Corner;
        double Scale;
        // The scale really used, which is lower than the requested one when the corners would not
        // fit.
        double Returned;
        Calls Expected;
    };
    // The order is top edge, bottom edge, the four corners, the two sides, then the centre. Corner
    // 3 on a 12 x 12 source leaves 3 to 8 as its middle; on 40 x 30 pixels the top edge then spans
    // 3 to 36, and at scale 2 the corners take 6 pixels and it spans 6 to 33. In the small case
    // the extent is 9 and two corners need 6, so the scale falls to 9 / 6 = 1.5. A corner of 3 *
    // 1.5 = 4.5 comes out as 4 pixels, which leaves columns 4 and 5 between them.
    const Case cases[] = {
        {"the source's own size: one unscaled blit", MRectT<int>(5, 6, 16, 17), {3, 3}, 1.0, 1.0,
         {"BitBlt (5,6,16,17) bitmap 12x12 (0,0) 255 AlphaBlend"}},
        {"unscaled corners", MRectT<int>(0, 0, 39, 29), {3, 3}, 1.0, 1.0,
         {
             "StretchBltH (3,0,36,2) bitmap 12x12 (3,0,8,2) 255 AlphaBlend",
             "StretchBltH (3,27,36,29) bitmap 12x12 (3,9,8,11) 255 AlphaBlend",
             "BitBlt (0,0,2,2) bitmap 12x12 (0,0) 255 AlphaBlend",
             "BitBlt (0,27,2,29) bitmap 12x12 (0,9) 255 AlphaBlend",
             "BitBlt (37,0,39,2) bitmap 12x12 (9,0) 255 AlphaBlend",
             "BitBlt (37,27,39,29) bitmap 12x12 (9,9) 255 AlphaBlend",
             "StretchBlt (0,3,2,26) bitmap 12x12 (0,3,2,8) 255 AlphaBlend",
             "StretchBlt (37,3,39,26) bitmap 12x12 (9,3,11,8) 255 AlphaBlend",
             "PatBltFromRect (3,3,36,26) bitmap 12x12 (3,3,8,8) 255 AlphaBlend",
         }},
        {"corners scaled twice", MRectT<int>(0, 0, 39, 29), {3, 3}, 2.0, 2.0,
         {
             "StretchBltH (6,0,33,5) bitmap 12x12 (3,0,8,2) 255 AlphaBlend",
             "StretchBltH (6,24,33,29) bitmap 12x12 (3,9,8,11) 255 AlphaBlend",
             "StretchBlt (0,0,5,5) bitmap 12x12 (0,0,2,2) 255 AlphaBlend",
             "StretchBlt (0,24,5,29) bitmap 12x12 (0,9,2,11) 255 AlphaBlend",
             "StretchBlt (34,0,39,5) bitmap 12x12 (9,0,11,2) 255 AlphaBlend",
             "StretchBlt (34,24,39,29) bitmap 12x12 (9,9,11,11) 255 AlphaBlend",
             "StretchBlt (0,6,5,23) bitmap 12x12 (0,3,2,8) 255 AlphaBlend",
             "StretchBlt (34,6,39,23) bitmap 12x12 (9,3,11,8) 255 AlphaBlend",
             "PatBltFromRect (6,6,33,23) bitmap 12x12 (3,3,8,8) 255 AlphaBlend",
         }},
        {"a small destination lowers the scale to fit two corners in its width - 1", MRectT<int>(0, 0, 9, 9),
         {3, 3}, 2.0, 1.5,
         {
             "StretchBltH (4,0,5,3) bitmap 12x12 (3,0,8,2) 255 AlphaBlend",
             "StretchBltH (4,6,5,9) bitmap 12x12 (3,9,8,11) 255 AlphaBlend",
             "StretchBlt (0,0,3,3) bitmap 12x12 (0,0,2,2) 255 AlphaBlend",
             "StretchBlt (0,6,3,9) bitmap 12x12 (0,9,2,11) 255 AlphaBlend",
             "StretchBlt (6,0,9,3) bitmap 12x12 (9,0,11,2) 255 AlphaBlend",
             "StretchBlt (6,6,9,9) bitmap 12x12 (9,9,11,11) 255 AlphaBlend",
             "StretchBlt (0,4,3,5) bitmap 12x12 (0,3,2,8) 255 AlphaBlend",
             "StretchBlt (6,4,9,5) bitmap 12x12 (9,3,11,8) 255 AlphaBlend",
             "PatBltFromRect (4,4,5,5) bitmap 12x12 (3,3,8,8) 255 AlphaBlend",
         }},
        {"corner (3, 0): no top or bottom edge, full-height side strips", MRectT<int>(0, 0, 39, 29), {3, 0}, 1.0, 1.0,
         {
             "StretchBlt (0,0,2,29) bitmap 12x12 (0,0,2,11) 255 AlphaBlend",
             "StretchBlt (37,0,39,29) bitmap 12x12 (9,0,11,11) 255 AlphaBlend",
             "PatBltFromRect (3,0,36,29) bitmap 12x12 (3,0,8,11) 255 AlphaBlend",
         }},
        {"no corner: the centre fill over everything", MRectT<int>(0, 0, 39, 29), {0, 0}, 1.0, 1.0,
         {"PatBltFromRect (0,0,39,29) bitmap 12x12 (0,0,11,11) 255 AlphaBlend"}},
    };
    for (const Case& c : cases)
    {
        MRecordingDrawer drawer;
        const double returned = drawer.StretchBltWithCorners(c.Rect, frame, whole, c.Corner, pattern, vPattern,
                                                             stretch, 255, MColorOp::AlphaBlend, c.Scale);
        EXPECT_DOUBLE_EQ(returned, c.Returned) << c.Name;
        EXPECT_EQ(drawer.Calls, c.Expected) << c.Name << "\n" << drawer.Joined();
    }

    // With nothing to paint the result is 1.0, not the requested 2.0, so a caller that reuses the
    // returned scale gets a neutral one.
    MRecordingDrawer drawer;
    MBitmap empty;
    EXPECT_DOUBLE_EQ(drawer.StretchBltWithCorners(MRectT<int>(0, 0, 39, 29), empty, whole, {3, 3}, pattern, vPattern,
                                                  stretch, 255, MColorOp::AlphaBlend, 2.0),
                     1.0);
    EXPECT_TRUE(drawer.Calls.empty());
}

TEST(MDrawerPaintersTest, GradientStripsHaveTheExactlyRoundedMix)
{
    MRecordingDrawer drawer;
    // Five columns, k = 0, 63, 127, 191, 255: each byte (second * k + first * (255 - k)) / 255
    // rounded. Dividing by 256 instead made column 1's alpha BF and darkened equal colours.
    drawer.FillRectangleGradientDefault(MRectT<int>(0, 0, 4, 1), MColor(0, 100, 255, 255), MColor(255, 0, 10, 0),
                                        MOrientation::Horizontal, MColorOp::Copy);
    // Traced for column 1, where k = 1 * 255 / 4 = 63 and 255 - k = 192: red is 255 * 63 / 255 =
    // 63 or 3F, green 100 * 192 / 255 = 75.3 or 4B, blue (10 * 63 + 255 * 192) / 255 = 194.5, just
    // below the half, so 194 or C2, and alpha 192 or C0. The end columns are exactly the two given
    // colours, because k reaches both 0 and 255.
    EXPECT_EQ(drawer.Calls, (Calls{
                                "FillRectangle (0,0,0,1) #0064FFFF Copy",
                                "FillRectangle (1,0,1,1) #3F4BC2C0 Copy",
                                "FillRectangle (2,0,2,1) #7F328580 Copy",
                                "FillRectangle (3,0,3,1) #BF194740 Copy",
                                "FillRectangle (4,0,4,1) #FF000A00 Copy",
                            }));

    // Only the rows inside the clip are painted, in the colours of the whole rectangle.
    drawer.Reset();
    // The rectangle has five rows, as many steps as the columns above, so rows 2 and 3 must repeat
    // the colours of columns 2 and 3. A gradient started anew at the clip's edge would begin with
    // #0064FFFF instead.
    drawer.Clip = MRectT<int>(0, 2, 99, 3);
    drawer.FillRectangleGradientDefault(MRectT<int>(5, 0, 6, 4), MColor(0, 100, 255, 255), MColor(255, 0, 10, 0),
                                        MOrientation::Vertical, MColorOp::Copy);
    EXPECT_EQ(drawer.Calls, (Calls{
                                "FillRectangle (5,2,6,2) #7F328580 Copy",
                                "FillRectangle (5,3,6,3) #BF194740 Copy",
                            }));

    // One column paints the first colour, two the first and the second; an empty rectangle nothing.
    drawer.Reset();
    // Widened again because the following rectangles reach down to row 4, which the clip of rows 2
    // to 3 would cut off.
    drawer.Clip = MRectT<int>(0, 0, 99, 99);
    // With a single column the number of steps, columns - 1, is 0, so this case cannot go through
    // the same division as the others.
    drawer.FillRectangleGradientDefault(MRectT<int>(3, 3, 3, 4), MColor(1, 2, 3, 4), MColor(9, 9, 9, 9),
                                        MOrientation::Horizontal, MColorOp::AlphaBlend);
    drawer.FillRectangleGradientDefault(MRectT<int>(7, 3, 8, 4), MColor(1, 2, 3, 4), MColor(9, 9, 9, 9),
                                        MOrientation::Horizontal, MColorOp::AlphaBlend);
    drawer.FillRectangleGradientDefault(MRectT<int>(7, 3, 6, 4), MColor(1, 2, 3, 4), MColor(9, 9, 9, 9),
                                        MOrientation::Horizontal, MColorOp::AlphaBlend);
    EXPECT_EQ(drawer.Calls, (Calls{
                                "FillRectangle (3,3,3,4) #01020304 AlphaBlend",
                                "FillRectangle (7,3,7,4) #01020304 AlphaBlend",
                                "FillRectangle (8,3,8,4) #09090909 AlphaBlend",
                            }));
}

TEST(MDrawerPaintersTest, GradientTypesSplitIntoHalves)
{
    MRecordingDrawer drawer;
    const MColor a(255, 0, 0, 255), b(0, 0, 255, 255);
    const MRectT<int> rect(0, 0, 9, 5);
    // Nine type values give twelve calls: four types paint the whole rectangle once, four paint
    // two halves, and one paints nothing. The number after the colours is the orientation, 1
    // horizontal and 2 vertical.
    for (int type = 0; type < 9; ++type)
        drawer.FillRectangleGradientFull(rect, a, b, static_cast<MGradientType::Enum>(type), MColorOp::AlphaBlend);
    const std::string A = " #FF0000FF", Bc = " #0000FFFF";
    // A double gradient is two single ones with the colours exchanged in the second, so the same
    // colour meets itself in the middle. The vertical types split rows 0 to 5 into 0 to 2 and 3 to
    // 5, the horizontal ones columns 0 to 9 into 0 to 4 and 5 to 9.
    EXPECT_EQ(drawer.Calls, (Calls{
                                "FillRectangleGradient (0,0,9,5)" + A + Bc + " 2 AlphaBlend",
                                "FillRectangleGradient (0,0,9,5)" + Bc + A + " 2 AlphaBlend",
                                "FillRectangleGradient (0,0,9,2)" + A + Bc + " 2 AlphaBlend",
                                "FillRectangleGradient (0,3,9,5)" + Bc + A + " 2 AlphaBlend",
                                "FillRectangleGradient (0,0,9,2)" + Bc + A + " 2 AlphaBlend",
                                "FillRectangleGradient (0,3,9,5)" + A + Bc + " 2 AlphaBlend",
                                "FillRectangleGradient (0,0,9,5)" + A + Bc + " 1 AlphaBlend",
                                "FillRectangleGradient (0,0,9,5)" + Bc + A + " 1 AlphaBlend",
                                "FillRectangleGradient (0,0,4,5)" + A + Bc + " 1 AlphaBlend",
                                "FillRectangleGradient (5,0,9,5)" + Bc + A + " 1 AlphaBlend",
                                "FillRectangleGradient (0,0,4,5)" + Bc + A + " 1 AlphaBlend",
                                "FillRectangleGradient (5,0,9,5)" + A + Bc + " 1 AlphaBlend",
                            })) << drawer.Joined();

    // A single row has no lower half: nothing is painted outside it.
    drawer.Reset();
    // The one row goes to the first half, which still runs from the first colour to the second.
    drawer.FillRectangleGradientDouble(MRectT<int>(0, 4, 9, 4), a, b, MOrientation::Vertical, MColorOp::AlphaBlend);
    EXPECT_EQ(drawer.Calls, Calls{"FillRectangleGradient (0,4,9,4)" + A + Bc + " 2 AlphaBlend"});
}

TEST(MDrawerPaintersTest, PaintRectangleForEveryCornerTypeAndBorderWidth)
{
    // The frame with 5 pixels cut from each corner: it starts on the left side at 20 + 5 = 25,
    // goes down to 39 - 5 = 34 and on round the bottom, right and top.
    const std::string octagon = " (10,25) (10,34) (15,39) (44,39) (49,34) (49,25) (44,20) (15,20)";
    struct Case
    {
        MCornerType::Enum Type;
        int Width;
        Calls Expected;
    };
    // The fill comes first and the border after it. A plain frame of width 3 is four bars: left
    // and right take the full height, columns 10 to 12 and 47 to 49, and top and bottom only 13 to
    // 46, so no corner pixel is blended twice. RoundExterior clips to one 3 x 3 corner square at a
    // time, draws a circle of radius 3 there and restores the drawer's clip before the bars;
    // without the restoring call they would be cut to the last corner. The recorded text of a
    // round frame has no border width, so its two entries are alike.
    const Case cases[] = {
        {MCornerType::Normal, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("Rectangle", 10, 20, 49, 39, B)}},
        {MCornerType::Normal, 3,
         {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 10, 20, 12, 39, B),
          Rect("FillRectangle", 47, 20, 49, 39, B), Rect("FillRectangle", 13, 20, 46, 22, B),
          Rect("FillRectangle", 13, 37, 46, 39, B)}},
        {MCornerType::Round, 1,
         {"FillRoundRectangle (10,20,49,39) 5" + std::string(F), "RoundRectangle (10,20,49,39) 5" + std::string(B)}},
        {MCornerType::Round, 3,
         {"FillRoundRectangle (10,20,49,39) 5" + std::string(F), "RoundRectangle (10,20,49,39) 5" + std::string(B)}},
        {MCornerType::RoundExterior, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("Rectangle", 10, 20, 49, 39, B)}},
        {MCornerType::RoundExterior, 3,
         {Rect("FillRectangle", 13, 23, 46, 36, F), "SetClipRect (10,20,12,22)", "FillCircle (13,23) 3" + std::string(B),
          "SetClipRect (10,37,12,39)", "FillCircle (13,36) 3" + std::string(B), "SetClipRect (47,37,49,39)",
          "FillCircle (46,36) 3" + std::string(B), "SetClipRect (47,20,49,22)", "FillCircle (46,23) 3" + std::string(B),
          "SetClipRect (0,0,999,999)", Rect("FillRectangle", 10, 23, 12, 36, B),
          Rect("FillRectangle", 47, 23, 49, 36, B), Rect("FillRectangle", 13, 20, 46, 22, B),
          Rect("FillRectangle", 13, 37, 46, 39, B)}},
        {MCornerType::RoundLeftLine, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("FillRectangle", 10, 21, 10, 38, B)}},
        {MCornerType::RoundLeftLine, 3, {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 10, 23, 12, 36, B)}},
        {MCornerType::RoundRightLine, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("FillRectangle", 49, 21, 49, 38, B)}},
        {MCornerType::RoundRightLine, 3, {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 47, 23, 49, 36, B)}},
        {MCornerType::RoundLeftRightLine, 1,
         {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("FillRectangle", 10, 21, 10, 38, B),
          Rect("FillRectangle", 49, 21, 49, 38, B)}},
        {MCornerType::RoundLeftRightLine, 3,
         {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 10, 23, 12, 36, B),
          Rect("FillRectangle", 47, 23, 49, 36, B)}},
        {MCornerType::RoundTopLine, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("FillRectangle", 11, 20, 48, 20, B)}},
        {MCornerType::RoundTopLine, 3, {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 13, 20, 46, 22, B)}},
        {MCornerType::RoundBottomLine, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("FillRectangle", 11, 39, 48, 39, B)}},
        {MCornerType::RoundBottomLine, 3, {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 13, 37, 46, 39, B)}},
        {MCornerType::RoundTopBottomLine, 1,
         {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("FillRectangle", 11, 20, 48, 20, B),
          Rect("FillRectangle", 11, 39, 48, 39, B)}},
        {MCornerType::RoundTopBottomLine, 3,
         {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 13, 20, 46, 22, B),
          Rect("FillRectangle", 13, 37, 46, 39, B)}},
        {MCornerType::Triangle, 1,
         {"FillPolygon [8 points]" + std::string(F) + " (0,0)" + octagon,
          "PolyLine [9 points] #000080FF 1 AlphaBlend (0,0)" + octagon + " (10,25)"}},
        {MCornerType::Triangle, 3,
         {"FillPolygon [8 points]" + std::string(F) +
              " (0,0) (13,25) (13,34) (15,36) (44,36) (47,34) (47,25) (44,22) (15,22)",
          "FillPolygon [4 points]" + std::string(B) + " (0,0) (10,25) (13,25) (16,23) (16,20)",
          "FillPolygon [4 points]" + std::string(B) + " (0,0) (10,33) (13,33) (16,36) (16,39)",
          "FillPolygon [4 points]" + std::string(B) + " (0,0) (49,33) (46,33) (44,36) (44,39)",
          "FillPolygon [4 points]" + std::string(B) + " (0,0) (49,25) (46,25) (44,23) (44,20)",
          Rect("FillRectangle", 10, 26, 12, 33, B), Rect("FillRectangle", 47, 26, 49, 33, B),
          Rect("FillRectangle", 16, 20, 43, 22, B), Rect("FillRectangle", 16, 37, 43, 39, B)}},
        {MCornerType::TriangleExterior, 1, {Rect("FillRectangle", 11, 21, 48, 38, F), Rect("Rectangle", 10, 20, 49, 39, B)}},
        {MCornerType::TriangleExterior, 3,
         {Rect("FillRectangle", 13, 23, 46, 36, F), Rect("FillRectangle", 12, 20, 46, 20, B),
          Rect("FillRectangle", 12, 39, 46, 39, B), Rect("FillRectangle", 11, 21, 47, 21, B),
          Rect("FillRectangle", 11, 38, 47, 38, B), Rect("FillRectangle", 10, 22, 48, 22, B),
          Rect("FillRectangle", 10, 37, 48, 37, B), Rect("FillRectangle", 10, 23, 12, 36, B),
          Rect("FillRectangle", 47, 23, 49, 36, B)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaintedRectangle(c.Width, c.Type), c.Expected)
            << MCornerType::Enum(c.Type) << " width " << c.Width;

    // Round and cut corners of size 0 give the plain frame; cut corners no deeper than the
    // border leave the border out; a type beyond the table draws a wide border not at all.
    EXPECT_EQ(PaintedRectangle(1, MCornerType::Round, 0), PaintedRectangle(1, MCornerType::Normal));
    // Compared with another painted list instead of literal lines, so the two forms must agree
    // call by call whatever the plain frame consists of.
    EXPECT_EQ(PaintedRectangle(3, MCornerType::Triangle, 0), PaintedRectangle(3, MCornerType::Normal));
    // The cut equals the border width of 3, so the inner area has no bevel left and the fill is
    // the plain inner rectangle.
    EXPECT_EQ(PaintedRectangle(3, MCornerType::Triangle, 3), Calls{Rect("FillRectangle", 13, 23, 46, 36, F)});
    // 11 names no corner type here. The two widths differ on it: a wide border is skipped and the
    // fill remains, while a border of 1 falls back to the plain outline.
    EXPECT_EQ(PaintedRectangle(3, static_cast<MCornerType::Enum>(11)), Calls{Rect("FillRectangle", 13, 23, 46, 36, F)});
    EXPECT_EQ(PaintedRectangle(1, static_cast<MCornerType::Enum>(11)), PaintedRectangle(1, MCornerType::Normal));

    // Invisible parts are left out; a gradient fill goes through the gradient types.
    MRecordingDrawer drawer;
    // No border colour is set and the expected list has no border call, although the width is 2.
    // The fill then covers the whole rectangle from 0 to 9 instead of being drawn in by the
    // border.
    MRectangleDrawParams params;
    params.Rect = MRectT<int>(0, 0, 9, 9);
    params.BorderWidth = 2;
    params.FillColor = Fill;
    params.SecondFillColor = MColor(0, 0, 0, 255);
    params.GradientType = MGradientType::Horizontal;
    drawer.PaintRectangle(params);
    // Alpha 0 in the first colour alone suppresses the gradient, although the second colour is
    // opaque. The list below has a single call, so this second painting added none.
    params.FillColor.A = 0;
    drawer.PaintRectangle(params);
    EXPECT_EQ(drawer.Calls, Calls{"FillRectangleGradient (0,0,9,9) #FFD040FF #000000FF 1 AlphaBlend"});
}

TEST(MDrawerPaintersTest, AlignedBltPlacesAndShrinksImages)
{
    MBitmap bitmap(MVector2DT<int>(33, 17));
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(9, 9));
    mask.Fill(255);
    const MRectT<int> whole(0, 0, 32, 16);
    struct Case
    {
        const char* Name;
        MRectT<int> Rect;
        unsigned char Alignment;
        // The wanted size in pixels; -1, -1 takes the source's own. A size of 11 x 6 has the
        // extent 10 x 5, hence the painted 45 to 55 and 0 to 5.
        MVector2DT<int> Size;
        // The rectangle AlignedBlt returns, which has to match the one in the recorded call. In
        // the first case the height 10 / 16 shrinks the extent 32 x 16 to 20 x 10, and centring
        // gives 5 + (100 - 20) / 2 = 45. A half is rounded up: full width leaves (49 - 16) / 2 =
        // 16.5 above the image, and it starts at row 17. Images are not enlarged to fill the
        // space: at the right edge the width stays 32, from 67 to 99.
        MRectT<int> Painted;
        std::string Expected;
    };
    // Extents are right - left: a 33 x 17 source has the extent 32 x 16.
    const Case cases[] = {
        {"centred, shrunk to 20 x 10 at left + 40", MRectT<int>(5, 5, 105, 15), 0, {-1, -1}, MRectT<int>(45, 5, 65, 15),
         "StretchBlt (45,5,65,15) bitmap 33x17 (0,0,32,16) 200 Copy"},
        {"left and bottom", MRectT<int>(5, 5, 105, 15), MImageAlignment::Left | MImageAlignment::Bottom, {-1, -1},
         MRectT<int>(5, 5, 25, 15), "StretchBlt (5,5,25,15) bitmap 33x17 (0,0,32,16) 200 Copy"},
        {"right, full height", MRectT<int>(0, 0, 99, 49), MImageAlignment::Right | MImageAlignment::FullHeight, {-1, -1},
         MRectT<int>(67, 0, 99, 49), "StretchBlt (67,0,99,49) bitmap 33x17 (0,0,32,16) 200 Copy"},
        {"full width, centred vertically", MRectT<int>(0, 0, 99, 49), MImageAlignment::FullWidth, {-1, -1},
         MRectT<int>(0, 17, 99, 33), "StretchBlt (0,17,99,33) bitmap 33x17 (0,0,32,16) 200 Copy"},
        {"unscaled at its own size", MRectT<int>(10, 10, 42, 26), 0, {-1, -1}, MRectT<int>(10, 10, 42, 26),
         "BitBltImage (10,10,42,26) bitmap 33x17 (0,0) 200 Copy"},
        {"a requested size", MRectT<int>(0, 0, 99, 99), MImageAlignment::Top, {11, 6}, MRectT<int>(45, 0, 55, 5),
         "StretchBlt (45,0,55,5) bitmap 33x17 (0,0,32,16) 200 Copy"},
    };
    for (const Case& c : cases)
    {
        MRecordingDrawer drawer;
        EXPECT_EQ(drawer.AlignedBlt(c.Rect, bitmap, whole, MSet<unsigned char>(c.Alignment), static_cast<unsigned char>(200),
                                    MColorOp::Copy, c.Size),
                  c.Painted)
            << c.Name;
        EXPECT_EQ(drawer.Calls, Calls{c.Expected}) << c.Name;
    }

    // Masks: unscaled through BitBltImage in the colour; shrunk first, then the same, so that
    // every drawer paints them alike; enlarged as their bitmap in the colour at alpha 255.
    MRecordingDrawer drawer;
    const MColor green(0, 200, 0, 255);
    drawer.AlignedBlt(MRectT<int>(0, 0, 8, 8), mask, MRectT<int>(0, 0, 8, 8), MSet<unsigned char>(0), green,
                      MColorOp::AlphaBlend, MVector2DT<int>(-1, -1));
    // The target extent 4 is half the mask's 8, so a new mask of 5 x 5 pixels is made and blitted
    // unscaled.
    drawer.AlignedBlt(MRectT<int>(0, 0, 4, 4), mask, MRectT<int>(0, 0, 8, 8), MSet<unsigned char>(0), green,
                      MColorOp::AlphaBlend, MVector2DT<int>(-1, -1));
    // The requested 21 pixels have the extent 20, more than the mask's 8, so this one is
    // stretched. It fills the height of 20 and is centred in the width: (40 - 20) / 2 = 10, which
    // gives columns 10 to 30.
    drawer.AlignedBlt(MRectT<int>(0, 0, 40, 20), mask, MRectT<int>(0, 0, 8, 8), MSet<unsigned char>(0), green,
                      MColorOp::AlphaBlend, MVector2DT<int>(21, 21));
    EXPECT_EQ(drawer.Calls, (Calls{
                                "BitBltImage (0,0,8,8) mask 9x9 (0,0) #00C800FF AlphaBlend",
                                "BitBltImage (0,0,4,4) mask 5x5 (0,0) #00C800FF AlphaBlend",
                                "StretchBlt (10,0,30,20) bitmap 9x9 (0,0,8,8) 255 AlphaBlend",
                            }));

    // Nothing fits, or nothing to place: nothing is painted.
    drawer.Reset();
    // The inclusive empty rectangle, returned to say that nothing was painted.
    const MRectT<int> none(0, 0, -1, -1);
    // Sizes count as right - left here, so a target one pixel wide has the extent 0 and leaves no
    // room for the image.
    EXPECT_EQ(drawer.AlignedBlt(MRectT<int>(0, 0, 0, 40), bitmap, whole, MSet<unsigned char>(0),
                                static_cast<unsigned char>(255), MColorOp::Copy, MVector2DT<int>(-1, -1)),
              none);
    // The same rule applied to the source: columns 3 to 3 have the extent 0, so there is no image
    // to scale, although the target has room.
    EXPECT_EQ(drawer.AlignedBlt(MRectT<int>(0, 0, 40, 40), bitmap, MRectT<int>(3, 3, 3, 9), MSet<unsigned char>(0),
                                static_cast<unsigned char>(255), MColorOp::Copy, MVector2DT<int>(-1, -1)),
              none);
    EXPECT_TRUE(drawer.Calls.empty());
}
