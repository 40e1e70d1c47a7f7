/*
 * Renders markup documents into memory bitmaps and compares each picture with a stored golden
 * image, so a change in wrapping, cell layout, colours, icons or glyphs shows up as a difference.
 * The fixture sets fonts, colours and two icon masks before each test, and its paint helper fills
 * a bitmap, loads the markup and draws it through a software drawer that substitutes the bullet
 * mask. The menu test puts two documents into one picture, so it drives that drawer itself.
 */
#include "mwindows/markup/MSTML.h"

#include "../../common/GoldenImage.h"
#include "MarkupTestSupport.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

//==============================================================================
// Documents painted by the software drawer with the DejaVu fixture fonts, compared with
// golden pictures (tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1).
//==============================================================================

using namespace MarkupTest;

namespace
{
/** A ring icon and a dot for bullets, anti-aliased by coverage of 4 x 4 samples per pixel. */
void DrawDisc(MAlphaMask& mask, int size, double outer, double inner)
{
    mask.Create(MVector2DT<int>(size, size));
    mask.Flags = 0;
    const double centre = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Counts how many of the pixel's 16 sample points lie in the ring. Both radii are
            // inclusive, and an inner radius of 0 gives a filled disc.
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                {
                    const double dx = x + (sx + 0.5) / 4 - centre;
                    const double dy = y + (sy + 0.5) / 4 - centre;
                    const double distance = std::sqrt(dx * dx + dy * dy);
                    covered += distance <= outer && distance >= inner;
                }
            // Scales 0 to 16 hits to 0 to 255 with integer division: 8 hits give 127, all 16 give
            // 255.
            mask.Item(x, y) = static_cast<unsigned char>(covered * 255 / 16);
        }
}

/** The test style with the fixture fonts, dark text on white and a ring icon. */
class GoldenDrawer : public StyledDrawer<MDrawerToMBitmap>
{
public:
    GoldenDrawer(Style& style, MBitmap& target, MAlphaMask& bullet)
        : StyledDrawer<MDrawerToMBitmap>(style, &target), Bullet(bullet)
    {
    }

    MAlphaMask* GetIcon(MStdIcon::Enum icon) override
    {
        if (icon == MStdIcon::Bullet1 || icon == MStdIcon::Bullet2 || icon == MStdIcon::Bullet3)
            return &Bullet;
        return StyledDrawer<MDrawerToMBitmap>::GetIcon(icon);
    }

    // Held by reference, so the mask must outlive the drawer; the fixture's own mask does.
    MAlphaMask& Bullet;
};

class MSTMLGoldenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MFont::Init();
        UseFixtureFonts(TestStyle);
        TestStyle.Text = MColor(34, 38, 46, 255);
        TestStyle.Shape = MColor(80, 86, 96, 255);
        TestStyle.Metrics[MStyleMetrics::MaxStdIconSizeX] = 16;
        DrawDisc(TestStyle.Icon, 16, 7.0, 3.5);
        DrawDisc(Bullet, 8, 2.5, 0.0);
    }

    void TearDown() override
    {
        // Fonts are dropped before the font system closes, the reverse of the order in SetUp.
        TestStyle.Fonts.clear();
        MFont::Close();
    }

    MBitmap Paint(const MStringT<60>& markup, int width, int height, bool inverted = false,
                  MColor background = MColor(255, 255, 255, 255))
    {
        MBitmap bitmap(MVector2DT<int>(width, height));
        // Rectangles include their right and bottom edges, hence width - 1. The fill gives each
        // pixel a known colour, since the whole bitmap goes to the comparison.
        bitmap.FillRectangleFast(MRectT<int>(0, 0, width - 1, height - 1), background);
        GoldenDrawer drawer(TestStyle, bitmap, Bullet);
        MSTML document;
        document.Load(markup);
        // Leaves a margin of 4 pixels on each side: at a width of 300 the document gets columns 4
        // to 295, 292 pixels.
        document.Paint(drawer, MRectT<int>(4, 4, width - 5, height - 5), inverted, MStdFont::Default,
                       MColor(0, 0, 0, 0));
        return bitmap;
    }

    Style TestStyle;
    MAlphaMask Bullet;
};
}

TEST_F(MSTMLGoldenTest, Message)
{
    const MBitmap bitmap =
        Paint("<header2>Update available</header2>A new version of <b>Kestowe</b> is ready. <i>Restart</i> the "
              "program to finish, or read the <cblue>release notes</cblue>.<p><c color=d04010>Warning:</c> two "
              "plug-ins are <ci>in use</ci> and <cred>cannot</cred> be replaced now.<hline>"
              "<tr cellspaces=4><td autosize=1 valign=center><img icon=ok></td><td>Installed plug-ins are "
              "checked first.</td><td width=35% fill=dde6f5><right>3 of 14</td></tr>"
              "<left><li size=1>Close the host application</li><li size=1><alpha value=140>then press Retry</alpha></li>"
              "<center><s>Progress</s></center><indicator value=0.64 width=100% height=12 color=3c8cdc>",
              300, 252);
    // The comparison returns a text: an empty one is a match, anything else fails the test and
    // appears in its output.
    EXPECT_EQ(GoldenImage::Compare(bitmap, "markup_message"), "");
}

TEST_F(MSTMLGoldenTest, MenuRows)
{
    MBitmap bitmap(MVector2DT<int>(220, 64));
    bitmap.FillRectangleFast(MRectT<int>(0, 0, 219, 63), MColor(245, 245, 245, 255));
    GoldenDrawer drawer(TestStyle, bitmap, Bullet);
    MSTML oneLine;
    oneLine.Load(MSTML::GetMenuSTML("Save preset as <new>", MStdIcon::SaveAs, false));
    oneLine.Paint(drawer, MRectT<int>(0, 0, 219, 21), false, MStdFont::Default, MColor(0, 0, 0, 0));
    MSTML twoLines;
    twoLines.Load(MSTML::GetMenuSTML("Randomize", "Changes every <i>unlocked</i> value",
                                     MStdIcon::Enum(-1), false));
    twoLines.Paint(drawer, MRectT<int>(0, 24, 219, 63), false, MStdFont::Default, MColor(0, 0, 0, 0));
    EXPECT_EQ(GoldenImage::Compare(bitmap, "markup_menu"), "");
}

// The background equals the fixture's text colour, so text that failed to flip would vanish into
// it. The fillalpha of 50 is hexadecimal, 80 in decimal, as the painted sentence says.
TEST_F(MSTMLGoldenTest, InvertedAndFilledBackgrounds)
{
    // Painted inverted on a background in the text colour: text is flipped, an inverted paragraph
    // turns back to the normal look, a black fill turns white.
    const MBitmap bitmap = Paint("Inverted document<center invert=1>Inverted paragraph</center><left fill=000000>"
                                 "Filled black<p fillalpha=50>Text colour at 80 of 255 <ci>and an inverted word</ci>",
                                 240, 100, true, MColor(34, 38, 46, 255));
    EXPECT_EQ(GoldenImage::Compare(bitmap, "markup_inverted"), "");
}
