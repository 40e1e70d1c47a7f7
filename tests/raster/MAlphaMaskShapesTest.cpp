/*
 * Draws small discs with FillCircle and lines with LineF into square masks, then checks the
 * coverage bytes against fixed values, a formula, or a second mask drawn differently. Tests share
 * only the helpers and constants below, so they can run in any order. Within a test the order
 * counts: MakeEmpty first allocates and fills the pixels, ClipRect is set after it, and shapes
 * then add up on what is already there. The exception is the test of a mask without pixels, which
 * skips MakeEmpty.
 */
#include "graphics/MAlphaMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

//==============================================================================
// The mask's additive disc and anti-aliased line: exact bytes of small cases, saturation,
// and that clipping (also by a clip rectangle wider than the mask) changes only pixels inside.
//==============================================================================

namespace
{
// A strength s weighs coverage as ((s + 1) * coverage) >> 8, so 255 leaves it unchanged: (256 *
// 195) >> 8 = 195.
constexpr MAlphaOp::Add Full{255};

// Also called in mid-test to wipe earlier shapes. A value other than 0 lets a test tell an
// untouched pixel from one that was cleared.
void MakeEmpty(MAlphaMask& mask, int size = 48, unsigned char value = 0)
{
    mask.Create(MVector2DT<int>(size, size));
    mask.Fill(value);
}

// Returns a copy, so a snapshot keeps its bytes while the mask is drawn on further. Reads the rows
// as one block without padding.
std::vector<unsigned char> Bytes(const MAlphaMask& mask)
{
    return std::vector<unsigned char>(mask.GetItems(), mask.GetItems() + mask.GetWidth() * mask.GetHeight());
}

// Counts touched pixels whatever their strength. Next to checks of single pixels, the total shows
// that nothing was drawn elsewhere.
int CountNonZero(const MAlphaMask& mask)
{
    int count = 0;
    for (unsigned char byte : Bytes(mask))
        count += byte != 0;
    return count;
}

// The disc of radius 2 at (24, 24), rows 22 to 26: computed ends and top and bottom rows.
constexpr unsigned char RadiusTwo[5][5] = {
    {0, 195, 255, 195, 0},
    {195, 255, 255, 255, 195},
    {255, 255, 255, 255, 255},
    {195, 255, 255, 255, 195},
    {0, 195, 255, 195, 0},
};
}

TEST(MAlphaMaskShapesTest, DiscOfRadiusTwoHasExactCoverage)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    mask.FillCircle(MVector2DT<int>(24, 24), 2, Full);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const bool inside = x >= 22 && x <= 26 && y >= 22 && y <= 26;
            // The table is indexed row first: (23, 22) reads RadiusTwo[0][1] = 195. Outside the 5
            // x 5 block 0 is expected, which catches a disc that spills over.
            const int expected = inside ? RadiusTwo[y - 22][x - 22] : 0;
            EXPECT_EQ(mask.Item(x, y), expected) << "at (" << x << ", " << y << ")";
        }
}

TEST(MAlphaMaskShapesTest, DiscsOfNoRadiusDrawNothing)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    // The least int has no positive counterpart, so negating it overflows; such a radius has to be
    // turned away before any arithmetic on it.
    for (int radius : {0, -1, -5, std::numeric_limits<int>::min()})
        mask.FillCircle(MVector2DT<int>(24, 24), radius, Full);
    EXPECT_EQ(CountNonZero(mask), 0);
}

TEST(MAlphaMaskShapesTest, StrengthScalesAndSumsSaturate)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    mask.FillCircle(MVector2DT<int>(24, 24), 2, MAlphaOp::Add{127});
    // Strength 127 weighs 128: 32640 >> 8 = 127 in the centre and 24960 >> 8 = 97 on the edge.
    EXPECT_EQ(mask.Item(24, 24), (128 * 255) >> 8);
    EXPECT_EQ(mask.Item(23, 22), (128 * 195) >> 8);
    mask.FillCircle(MVector2DT<int>(24, 24), 2, MAlphaOp::Add{127});
    // Each disc is scaled and cut to a whole number before it is added: 97 + 97 = 194, whereas
    // scaling the sum of 390 would give 195.
    EXPECT_EQ(mask.Item(23, 22), 2 * ((128 * 195) >> 8));

    MakeEmpty(mask);
    mask.FillCircle(MVector2DT<int>(24, 24), 2, Full);
    mask.FillCircle(MVector2DT<int>(24, 24), 2, Full);
    EXPECT_EQ(mask.Item(23, 22), 255) << "195 + 195 stops at 255";
    EXPECT_EQ(mask.Item(22, 22), 0);

    MakeEmpty(mask);
    mask.LineF(MVector2DT<double>(2, 3), MVector2DT<double>(9, 3), Full);
    // Must be taken before the second line, as the loop below expects twice these bytes, capped at
    // 255.
    const std::vector<unsigned char> once = Bytes(mask);
    mask.LineF(MVector2DT<double>(2, 3), MVector2DT<double>(9, 3), Full);
    EXPECT_EQ(mask.Item(5, 3), 255);
    for (std::size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(mask.GetItems()[i], std::min(255, 2 * once[i])) << i;
}

TEST(MAlphaMaskShapesTest, ClippedShapesChangeOnlyPixelsInsideAndDrawTheSameThere)
{
    struct Case
    {
        const char* Name;
        MRectT<int> Clip;
    };
    // Clip edges are inclusive, so the last case is a single pixel. The first disc spans 21 to 27
    // both ways, so these rectangles cut through it instead of framing it.
    const Case cases[] = {
        {"right half", MRectT<int>(24, 0, 47, 47)},
        {"lower half", MRectT<int>(0, 24, 47, 47)},
        {"upper rows", MRectT<int>(0, 0, 47, 23)},
        {"inner square", MRectT<int>(21, 21, 25, 25)},
        {"one pixel", MRectT<int>(24, 22, 24, 22)},
    };
    for (const Case& c : cases)
    {
        MAlphaMask whole, clipped;
        // The background of 7 shows up a clip that clears pixels outside instead of leaving them;
        // with 0 both would look alike.
        MakeEmpty(whole, 48, 7);
        MakeEmpty(clipped, 48, 7);
        clipped.ClipRect = c.Clip;
        for (MAlphaMask* mask : {&whole, &clipped})
        {
            mask->FillCircle(MVector2DT<int>(24, 24), 3, Full);
            mask->FillCircle(MVector2DT<int>(26, 20), 2, Full);
        }
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
            {
                const bool inside = x >= c.Clip.Left && x <= c.Clip.Right && y >= c.Clip.Top && y <= c.Clip.Bottom;
                ASSERT_EQ(clipped.Item(x, y), inside ? whole.Item(x, y) : 7)
                    << c.Name << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(MAlphaMaskShapesTest, ShapesOutsideTheClipChangeNothing)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    mask.ClipRect = MRectT<int>(10, 10, 30, 30);
    // Near misses: this disc ends at 9, one short of the clip's first pixel 10, and the next
    // begins at 40 - 9 = 31, one past its last pixel 30.
    mask.FillCircle(MVector2DT<int>(5, 5), 4, Full);
    mask.FillCircle(MVector2DT<int>(40, 20), 9, Full);
    mask.LineF(MVector2DT<double>(0, 2), MVector2DT<double>(47, 8), Full);
    mask.LineF(MVector2DT<double>(31.5, 0), MVector2DT<double>(40, 47), Full);
    EXPECT_EQ(CountNonZero(mask), 0);
}

TEST(MAlphaMaskShapesTest, LinesCrossingTheClipChangeOnlyPixelsInside)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    const MRectT<int> clip(10, 10, 30, 30);
    mask.ClipRect = clip;
    mask.LineF(MVector2DT<double>(0, 0), MVector2DT<double>(47, 40), Full);
    // Both ends lie far outside the mask itself, not just outside the clip.
    mask.LineF(MVector2DT<double>(20.5, -100), MVector2DT<double>(20.5, 100), Full);
    mask.LineF(MVector2DT<double>(47, 20), MVector2DT<double>(0, 20.25), Full);
    int inside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
        {
            if (x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom)
                inside += mask.Item(x, y) != 0;
            else
                ASSERT_EQ(mask.Item(x, y), 0) << "at (" << x << ", " << y << ")";
        }
    // Without a lower bound, lines that vanished altogether would pass. The clip is 21 pixels
    // across, hence about 20 for each of the three lines.
    EXPECT_GT(inside, 3 * 20);
}

TEST(MAlphaMaskShapesTest, ClipWiderThanTheMaskStaysInsideIt)
{
    // Drawing near and beyond every edge with a clip larger than the mask must not write outside
    // the pixel block (AddressSanitizer watches the bytes around it).
    MAlphaMask mask;
    MakeEmpty(mask, 8);
    mask.ClipRect = MRectT<int>(-20, -20, 40, 40);
    // The last two centres lie off the mask, yet their discs reach in: -2 + 3 = 1 and 9 - 3 = 6.
    for (MVector2DT<int> centre :
         {MVector2DT<int>(0, 0), MVector2DT<int>(7, 7), MVector2DT<int>(-2, 4), MVector2DT<int>(9, 3)})
        mask.FillCircle(centre, 3, Full);
    mask.LineF(MVector2DT<double>(-5, -5), MVector2DT<double>(12, 12), Full);
    // At 7.9 the line lies nearest to column 8, one past the last; the next line does the same
    // with row 8, which is wholly beyond the pixel block.
    mask.LineF(MVector2DT<double>(7.9, -3), MVector2DT<double>(7.9, 11), Full);
    mask.LineF(MVector2DT<double>(-3, 7.9), MVector2DT<double>(11, 7.9), Full);
    EXPECT_EQ(mask.Item(0, 0), 255);
    EXPECT_GT(mask.Item(7, 7), 0);
}

TEST(MAlphaMaskShapesTest, PointLineSplatsOnce)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    // Equal ends give a length of zero, so a step found by dividing by the length would be 0 / 0.
    mask.LineF(MVector2DT<double>(10, 10), MVector2DT<double>(10, 10), Full);
    EXPECT_EQ(mask.Item(10, 10), 255);
    EXPECT_EQ(CountNonZero(mask), 1);
}

TEST(MAlphaMaskShapesTest, HorizontalLineCoversWholePixelsUpToItsEnd)
{
    MAlphaMask mask;
    MakeEmpty(mask);
    mask.LineF(MVector2DT<double>(2, 3), MVector2DT<double>(5, 3), Full);
    for (int x = 2; x <= 5; ++x)
        EXPECT_EQ(mask.Item(x, 3), 255) << x;
    EXPECT_EQ(CountNonZero(mask), 4) << "a neighbour weight below 256 adds nothing";
}

TEST(MAlphaMaskShapesTest, AxisAlignedLinesAreTheSameFromEitherEnd)
{
    struct Case
    {
        MVector2DT<double> From, To;
    };
    // Fractional ends make a walk from either side start at a different offset. The last case is
    // off vertical by only 0.0001.
    const Case cases[] = {
        {{2.3, 10.5}, {40.7, 10.5}},
        {{10.25, 5}, {10.25, 40.6}},
        {{13.5, 45}, {13.5, 31.14}},
        {{0, 0}, {0, 47}},
        {{20.2, 5}, {20.2001, 40}},
    };
    for (const Case& c : cases)
    {
        MAlphaMask forward, backward;
        MakeEmpty(forward);
        MakeEmpty(backward);
        forward.LineF(c.From, c.To, Full);
        backward.LineF(c.To, c.From, Full);
        EXPECT_EQ(Bytes(forward), Bytes(backward)) << c.From.X << "," << c.From.Y << " - " << c.To.X << "," << c.To.Y;
        // Two blank masks would also be equal.
        EXPECT_GT(CountNonZero(forward), 0);
    }
}

TEST(MAlphaMaskShapesTest, LinesToPointsThatAreNotFiniteDrawNothing)
{
    // NaN fails every ordered comparison, so it can slip through a range check, and converting NaN
    // or infinity to int is undefined.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    MAlphaMask mask;
    MakeEmpty(mask);
    mask.LineF(MVector2DT<double>(1, 1), MVector2DT<double>(nan, 4), Full);
    mask.LineF(MVector2DT<double>(inf, 1), MVector2DT<double>(4, 4), Full);
    mask.LineF(MVector2DT<double>(1, -inf), MVector2DT<double>(4, 4), Full);
    EXPECT_EQ(CountNonZero(mask), 0);
}

TEST(MAlphaMaskShapesTest, EmptyMaskIsLeftAlone)
{
    // Create is not called, so there are no pixels; drawing must neither write nor allocate any.
    MAlphaMask mask;
    mask.FillCircle(MVector2DT<int>(0, 0), 3, Full);
    mask.LineF(MVector2DT<double>(0, 0), MVector2DT<double>(3, 3), Full);
    EXPECT_EQ(mask.GetItems(), nullptr);
}

TEST(MAlphaMaskShapesTest, DrawingDropsTheColouredCopy)
{
    MAlphaMask mask;
    MakeEmpty(mask, 8);
    const MColor white(255, 255, 255, 255);
    // This first call matters: it makes the coloured copy that drawing must then discard. The
    // index is row 3, column 3 of the 8-wide bitmap, the centre of the disc drawn next.
    EXPECT_EQ(mask.GetBitmap(white)->GetPixels()[3 * 8 + 3].A, 0);
    mask.FillCircle(MVector2DT<int>(3, 3), 1, Full);
    EXPECT_EQ(mask.GetBitmap(white)->GetPixels()[3 * 8 + 3].A, 255);
}
