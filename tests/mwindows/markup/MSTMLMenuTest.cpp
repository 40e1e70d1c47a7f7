/*
 * Checks the markup built for menu rows at three stages: the literal string that GetMenuSTML
 * returns, the item tree that Load parses from it, and the drawing calls recorded when that tree
 * is painted. The string tests pin down escaping and the optional parts, the tree tests show what
 * parsing makes of them, and the last test follows one row down to its pixels. Each loaded row has
 * a document of its own, so tags that a row leaves open affect that document alone.
 */
#include "mwindows/markup/MSTML.h"

#include "MarkupTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// Menu item markup: the exact strings, and what they lay out to.
//==============================================================================

using namespace MarkupTest;

namespace
{
const MStdIcon::Enum Save = MStdIcon::Save;
/** Callers pass -1 for a row without icon. */
const MStdIcon::Enum NoIcon = MStdIcon::Enum(-1);
}

TEST(MSTMLMenuTest, OneLineRows)
{
    EXPECT_EQ(MSTML::GetMenuSTML("Save", Save, false).GetSTDString(),
              "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
              "<center><img icon=save align=center valign=center></center></td><td valign=center><left>Save</td></tr>");
    // Without an icon the cell stays, with an empty center part, so the text starts where it does
    // in rows with one. The title is plain text and gets escaped; the bold tag is opened and not
    // closed.
    EXPECT_EQ(MSTML::GetMenuSTML("A < B & \"C\"", NoIcon, true).GetSTDString(),
              "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
              "<center></center></td><td valign=center><left><b>A &lt; B &amp; &quot;C&quot;</td></tr>");
    EXPECT_EQ(MSTML::GetMenuSTML("x", MStdIcon::Enum(MStdIcon::Count), false),
              MSTML::GetMenuSTML("x", NoIcon, false))
        << "a value that is no icon leaves the column empty";
}

TEST(MSTMLMenuTest, TwoLineRows)
{
    // The description goes in as markup, so its i tags stay tags while the title's angle brackets
    // are escaped. A bold row opens b twice and closes it once after the title, which leaves the
    // description bold too.
    EXPECT_EQ(MSTML::GetMenuSTML("Open <file>", "Reads a <i>preset</i>", MStdIcon::StepSequencer, true)
                  .GetSTDString(),
              "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
              "<center><img icon=stepsequencer align=center valign=center></center></td><td valign=center autosize=1>"
              "<left><b><b>Open &lt;file&gt;</b><p><alpha value=128>Reads a <i>preset</i></td></tr>");
}

TEST(MSTMLMenuTest, TheMarkupShowsTheTextAsItIs)
{
    auto document = Load(MSTML::GetMenuSTML("A < B & \"C\"", Save, false).GetSTDString());
    EXPECT_EQ(Dump(*document),
              "tr height=100% padding=0 border=0 borderalpha=255 cellspaces=0\n"
              "  td width=metric18 padding=3 border=0 borderalpha=255 valign=1 fillalpha=80\n"
              "    p flags=1\n"
              "      word \" \"\n"
              "        img source=1 value=36 w=0 h=0 align=1,1\n"
              "      word \"\"\n"
              "  td width=0% padding=2 border=0 borderalpha=255 valign=1\n"
              "    p\n"
              "      word \"A < B & \"C\"\"\n"
              "p\n"
              "  word \"\"\n");
}

TEST(MSTMLMenuTest, TwoLineRowsHoldABoldTitleAndADimmedDescription)
{
    // The paragraph after the row still has font 1 and alpha 128, because the markup ends neither
    // the outer b nor the alpha.
    auto document = Load(MSTML::GetMenuSTML("Title", "<cred>note</cred>", NoIcon, true).GetSTDString());
    EXPECT_EQ(Dump(*document),
              "tr height=100% padding=0 border=0 borderalpha=255 cellspaces=0\n"
              "  td width=metric18 padding=3 border=0 borderalpha=255 valign=1 fillalpha=80\n"
              "    p flags=1\n"
              "      word \"\"\n"
              "  td width=0% padding=2 border=0 borderalpha=255 valign=1 autosize\n"
              "    p\n"
              "      word \"Title\" font=1\n"
              "      word \"\" font=1\n"
              "    p\n"
              "      word \"note\" font=1 color=2 alpha=128\n"
              "      word \"\" font=1 alpha=128\n"
              "p\n"
              "  word \"\" font=1 alpha=128\n");
}

TEST(MSTMLMenuTest, TheIconColumnIsAsWideAsTheLargestIconPlusPadding)
{
    Style style;
    RecordingDrawer drawer(style);
    auto document = Load(MSTML::GetMenuSTML("Save", Save, false).GetSTDString());
    // The rectangle is 200 x 24, right and bottom edge included. The icon starts at y = (24 - 16)
    // / 2 = 4; the text, a line of 10 with padding 2 on both sides, at (24 - 14) / 2 + 2 = 7.
    document->Paint(drawer, MRectT<int>(0, 0, 199, 23), false, MStdFont::Default, MColor(0, 0, 0, 0));
    // The icon cell: MaxStdIconSizeX 16 + 2 x 3, shaded at 80 of 255; the icon centred in
    // it; the text cell takes the rest, its text left-aligned and centred vertically.
    EXPECT_EQ(drawer.Take(),
              "FillRectangleGradient (0,0,21,11) #FFFFFF50 #EFEFEF50 2 AlphaBlend\n"
              "FillRectangleGradient (0,12,21,23) #EFEFEF50 #FFFFFF50 2 AlphaBlend\n"
              "BitBltImage (3,4,18,19) mask 16x16 (0,0) #FFFFFFFF AlphaBlend\n"
              "AlphaMask (24,7,33,14) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"
              "AlphaMask (34,7,43,14) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"
              "AlphaMask (44,7,53,14) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n"
              "AlphaMask (54,7,63,14) mask 10x8 (0,0) #FFFFFFFF AlphaBlend\n");
}
