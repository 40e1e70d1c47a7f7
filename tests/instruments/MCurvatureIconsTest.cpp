/*
 * Checks the drawn coverage masks of the curvature icons in several ways. One test lays all the
 * icons side by side and compares them with a stored image, which catches any changed pixel but
 * does not say what is wrong. The others probe chosen pixels for the stairs and the handle dots,
 * so a failure there names the shape. The last covers the drawn-once rule and the error for
 * unknown types.
 */
#include "instruments/MCurvatureIcons.h"

#include "audio/MEnvelope.h"
#include "kernel/MException.h"

#include "../common/GoldenImage.h"

#include <gtest/gtest.h>

//==============================================================================
// The 13 curvature icons: the golden sheet holds their exact bytes (coverage as grey, one
// 48 x 48 cell per type in the order of the type names), the stairs are checked by their
// geometry, and the set is drawn once.
//==============================================================================

namespace
{
MBitmap Sheet(const MCurvatureIcons& icons)
{
    MBitmap sheet(MVector2DT<int>(CurvatureIconCount * CurvatureIconSize, CurvatureIconSize));
    for (int type = 0; type < CurvatureIconCount; ++type)
        for (int y = 0; y < CurvatureIconSize; ++y)
            for (int x = 0; x < CurvatureIconSize; ++x)
            {
                const unsigned char v = icons[type].Item(x, y);
                // The sheet is 13 * 48 = 624 pixels wide, so pixel (5, 1) of icon 2 is at 624 + 96
                // + 5 = 725.
                sheet.GetPixels()[y * sheet.Size.X + type * CurvatureIconSize + x] = MColor(v, v, v, 255);
            }
    return sheet;
}
}

TEST(MCurvatureIconsTest, AllThirteenMatchTheirGolden)
{
    MCurvatureIcons icons;
    DrawCurvatureIcons(icons);
    for (int type = 0; type < CurvatureIconCount; ++type)
    {
        // Stops the test on a wrong size, because the pixel reads that follow rely on 48 by 48.
        ASSERT_EQ(icons[type].Size, MVector2DT<int>(48, 48)) << MEnvelopeItemType::Names[type];
        // Or-ing the three bytes passes if any of them has coverage, which leaves room for curves
        // that leave the corner at different slopes.
        EXPECT_NE(icons[type].Item(3, 45) | icons[type].Item(4, 45) | icons[type].Item(4, 44), 0)
            << MEnvelopeItemType::Names[type] << " starts at the bottom left";
    }
    EXPECT_EQ(GoldenImage::Compare(Sheet(icons), "curvature_icons"), "");
}

TEST(MCurvatureIconsTest, StairsRiseAtThreePlacesAndEndTopRight)
{
    MAlphaMask stairs;
    DrawCurvatureIcon(stairs, MEnvelopeItemType::Stairs);
    // Each riser lies between two treads; a riser at x.5 covers both columns beside it.
    struct Riser
    {
        double X;
        int Top, Bottom;
    };
    // The row ranges leave out the rows of the treads, where the columns beside a riser are
    // covered as well.
    for (const Riser& riser : {Riser{13.5, 33, 44}, Riser{24, 19, 30}, Riser{34.5, 4, 16}})
    {
        // A riser at 13.5 covers columns 13 and 14 by half, hence the 127 below; one at 24 has a
        // single column. Two columns further out must be empty, while the column between is left
        // open for soft edges.
        const int left = static_cast<int>(riser.X), right = riser.X == left ? left : left + 1;
        for (int y = riser.Top; y <= riser.Bottom; ++y)
        {
            EXPECT_GE(stairs.Item(left, y), 127) << riser.X << " row " << y;
            EXPECT_GE(stairs.Item(right, y), 127) << riser.X << " row " << y;
            EXPECT_EQ(stairs.Item(left - 2, y), 0) << riser.X << " row " << y;
            EXPECT_EQ(stairs.Item(right + 2, y), 0) << riser.X << " row " << y;
        }
    }
    // The last splat sits at 44.5, half on the corner pixel.
    EXPECT_EQ(stairs.Item(45, 3), 127) << "the last tread ends at the top right corner";
    EXPECT_EQ(stairs.Item(46, 3), 0);
    EXPECT_EQ(stairs.Item(44, 2), 0);
    for (int x = 0; x < 48; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(stairs.Item(x, y), 0) << "nothing above the drawing area at " << x << ", " << y;
}

TEST(MCurvatureIconsTest, DotsMarkTheHandleTypes)
{
    // The dot of radius 2 fills the row through its centre five pixels wide.
    for (int type : {MEnvelopeItemType::Mode1, MEnvelopeItemType::Mode2, MEnvelopeItemType::Mode3,
                     MEnvelopeItemType::Double1, MEnvelopeItemType::Double2, MEnvelopeItemType::Free1,
                     MEnvelopeItemType::Smooth1, MEnvelopeItemType::Sines})
    {
        MAlphaMask icon;
        DrawCurvatureIcon(icon, type);
        const bool free = type == MEnvelopeItemType::Free1;
        // Relies on the numeric order of the types: those up to Double2 have a dot, and Free1 is
        // the one later type listed here that does.
        const bool dotted = free || type <= MEnvelopeItemType::Double2;
        int widest = 0;
        const int cx = free ? 45 : 24;
        for (int y = 0; y < 48; ++y)
        {
            int run = 0;
            // The free handle sits at column 45, where two more columns reach the icon's last one,
            // 47. Only five columns are looked at, so a count of five means they are all fully
            // covered.
            for (int x = cx - 2; x <= std::min(cx + 2, 47); ++x)
                run += icon.Item(x, y) == 255;
            widest = std::max(widest, run);
        }
        if (free)
            EXPECT_EQ(icon.Item(45, 37) & icon.Item(46, 37) & icon.Item(47, 37) & icon.Item(45, 35), 255);
        else if (dotted)
            EXPECT_EQ(widest, 5) << MEnvelopeItemType::Names[type];
        else
            EXPECT_LT(widest, 5) << MEnvelopeItemType::Names[type];
    }
    MAlphaMask mode1;
    DrawCurvatureIcon(mode1, MEnvelopeItemType::Mode1);
    // f(0.5) = 0.25 puts the dot's centre on row trunc(45 - 10.5) = 34.
    for (int x = 22; x <= 26; ++x)
        EXPECT_EQ(mode1.Item(x, 34), 255) << x;
}

TEST(MCurvatureIconsTest, SetIsDrawnOnceAndBadTypesThrow)
{
    MCurvatureIcons icons;
    DrawCurvatureIcons(icons);
    // Marks a pixel that a second drawing would overwrite.
    icons[5].Item(0, 0) = 99;
    DrawCurvatureIcons(icons);
    EXPECT_EQ(icons[5].Item(0, 0), 99) << "a drawn set is kept";

    MAlphaMask mask;
    mask.Create(MVector2DT<int>(2, 2));
    // A known size and content let the checks at the end prove that a refused type leaves the mask
    // untouched.
    mask.Fill(7);
    // Valid types are 0 to 12, so -1 and 13 are the nearest values outside.
    for (int type : {-1, 13, 1000})
    {
        try
        {
            DrawCurvatureIcon(mask, type);
            // Reached only if nothing was thrown. The try block is used because the message text
            // is checked as well.
            ADD_FAILURE() << type;
        }
        catch (const MException& e)
        {
            EXPECT_EQ(e.GetMessage().GetSTDString(), "Invalid control point type.");
        }
    }
    EXPECT_EQ(mask.Size, MVector2DT<int>(2, 2));
    EXPECT_EQ(mask.Item(1, 1), 7);
}
