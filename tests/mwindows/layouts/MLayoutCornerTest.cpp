/*
 * Runs the corner, border and switch layouts on small rectangles and compares the rectangles they
 * assign and return. Corner controls enter through LoadControlDefinition, whose target attribute
 * names a side or a corner; Target and MessageOf wrap that call. ExecuteLayout then places the
 * controls and returns the room left for later layouts. Rectangles include both end coordinates,
 * so (0, 0, 99, 49) is 100 by 50.
 */
#include "mwindows/layouts/MLayoutCorner.h"

#include "kernel/MException.h"

#include "MLayoutTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// Corner, occupy-border and overlay layouts.
//==============================================================================

namespace
{
void Target(MLayoutCorner& layout, MControl& control, const char* target)
{
    MXmlItem element("control");
    SetAttribute(element, "target", target);
    layout.LoadControlDefinition(control, element);
}

// Returns the text of the MException that loading throws, or an empty string when the definition
// is accepted.
std::string MessageOf(MLayoutCorner& layout, MControl& control, MXmlItem& element)
{
    try
    {
        layout.LoadControlDefinition(control, element);
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return "";
}
} // namespace

TEST(MLayoutCornerTest, AColumnOnTheRightFramesTheRest)
{
    LayoutFixture f;
    auto* corner = new MLayoutCorner(f.Owner);
    MControl& bar = f.Child("bar", MVector2DT<int>(12, 5), MVector2DT<int>(100, 100));
    Target(*corner, bar, "right");
    // R = 12 plus the column's own spacing; the column runs on (x2 - 12, y1, x2, y2).
    EXPECT_EQ(corner->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 49)), MRectT<int>(0, 0, 86, 49));
    // The bar fills 87 to 99, which is 13 pixels: its own 12 and the spacing of 1. The rest
    // therefore ends at 99 - 13 = 86.
    EXPECT_EQ(PlacedRect(bar), MRectT<int>(87, 0, 99, 49));
}

TEST(MLayoutCornerTest, ScrollBarsWithACornerKeepTheirDistanceFromIt)
{
    LayoutFixture f;
    auto* corner = new MLayoutCorner(f.Owner);
    MControl& vertical = f.Child("vertical", MVector2DT<int>(10, 10), MVector2DT<int>(0, 100));
    MControl& horizontal = f.Child("horizontal", MVector2DT<int>(10, 10), MVector2DT<int>(100, 0));
    MControl& box = f.Child("box", MVector2DT<int>(6, 6));
    Target(*corner, vertical, "right");
    Target(*corner, horizontal, "BOTTOM");
    Target(*corner, box, "Corner3");
    EXPECT_EQ(box.LayoutPlacement, MAlignment::CenterCenter);
    // Border sizes: R = 11, B = 11 (each strip's width plus its spacing); the corner's spacing is 1.
    const MRectT<int> inner = corner->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 79));
    // 99 - 11 - 1 = 87 and 79 - 11 - 1 = 67: the corner's spacing comes off in addition to each
    // border.
    EXPECT_EQ(inner, MRectT<int>(0, 0, 87, 67));
    // The two strips would cross in the square 89 to 98 by 69 to 78, and the 6 x 6 box sits 2
    // pixels inside it on each side.
    EXPECT_EQ(PlacedRect(box), MRectT<int>(91, 71, 96, 76)) << "a corner control without ratio is centred";
    EXPECT_EQ(PlacedRect(vertical), MRectT<int>(89, 0, 98, 67));
    EXPECT_EQ(PlacedRect(horizontal), MRectT<int>(0, 69, 87, 78));
}

TEST(MLayoutCornerTest, ASecondControlForOneCornerReplacesTheFirst)
{
    LayoutFixture f;
    auto* corner = new MLayoutCorner(f.Owner);
    MControl& first = f.Child("first", MVector2DT<int>(5, 5));
    MControl& second = f.Child("second", MVector2DT<int>(5, 5));
    Target(*corner, first, "corner3");
    Target(*corner, second, "corner3");
    EXPECT_EQ(corner->Corners[3], &second);
    EXPECT_FALSE(first.Flags.InLayout);
    // The replaced control must also leave Controls, or the layout would still hold two controls
    // for one corner.
    ASSERT_EQ(corner->Controls.Count, 1);
    EXPECT_EQ(corner->Controls[0], &second);
}

TEST(MLayoutCornerTest, TargetsAreCheckedAndMatchedWithoutRegardToCase)
{
    LayoutFixture f;
    auto* corner = new MLayoutCorner(f.Owner);
    MControl& control = f.Child("c", MVector2DT<int>(5, 5));
    MXmlItem missing("control");
    EXPECT_EQ(MessageOf(*corner, control, missing), "Could not find required attribute (target).");
    MXmlItem middle("control");
    SetAttribute(middle, "target", "middle");
    EXPECT_EQ(MessageOf(*corner, control, middle), "Invalid target for corner layout.");
    // The same control still takes a valid target after two refusals. The digit in the target is
    // the index into Corners.
    MXmlItem second("control");
    SetAttribute(second, "target", "Corner2");
    EXPECT_EQ(MessageOf(*corner, control, second), "");
    EXPECT_EQ(corner->Corners[2], &control);
}

TEST(MLayoutOccupyBorderTest, MarginsAreTakenOffAndNeverLeaveLessThanAPixel)
{
    LayoutFixture f;
    auto* border = new MLayoutOccupyBorder(f.Owner, 0, 0, 0, 0);
    MXmlItem element("occupyborder");
    SetAttribute(element, "x1", "5");
    SetAttribute(element, "y2", "3");
    border->LoadDefinition(element);
    EXPECT_EQ(border->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 49)), MRectT<int>(5, 0, 99, 46));
    auto* huge = new MLayoutOccupyBorder(f.Owner, 80, 40, 80, 40);
    // Taking 80 off both sides would put the right edge at 19, left of x1 = 80. It is held at x1,
    // and the bottom likewise at 40, which leaves one pixel.
    EXPECT_EQ(huge->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 49)), MRectT<int>(80, 40, 80, 40));

    Accumulators sizes;
    sizes.MinSize(*border, f.Owner);
    EXPECT_EQ(sizes.UsedWidth, 5);
    EXPECT_EQ(sizes.UsedHeight, 3);
    EXPECT_EQ(sizes.InnerHeight, 3);
    EXPECT_EQ(sizes.InnerWidth, 0);
}

TEST(MLayoutSwitchTest, TheFirstVisibleControlTakesTheWholeRectangle)
{
    LayoutFixture f;
    auto* overlay = new MLayoutSwitch(f.Owner);
    MControl& a = f.Child("a", MVector2DT<int>(40, 10), MVector2DT<int>(100, 100));
    MControl& b = f.Child("b", MVector2DT<int>(20, 30), MVector2DT<int>(100, 100));
    MControl& c = f.Child("c", MVector2DT<int>(10, 10), MVector2DT<int>(100, 100));
    for (MControl* control : {&a, &b, &c})
        overlay->Add(*control);
    a.Flags.Visible = false;
    // The hidden first control is passed over and b gets everything; the empty result means that
    // no room is left for later layouts.
    EXPECT_TRUE(overlay->ExecuteLayout(f.Owner, MRectT<int>(5, 5, 94, 44)).IsEmpty());
    EXPECT_EQ(PlacedRect(b), MRectT<int>(5, 5, 94, 44));
    EXPECT_EQ(c.Size, MVector2DT<int>(10, 10)) << "the others keep their rectangles";

    Accumulators sizes;
    sizes.MinSize(*overlay, f.Owner);
    // The largest width and height are found separately: 40 comes from the hidden a, 30 from b.
    EXPECT_EQ(sizes.InnerWidth, 40) << "room for the largest alternative, visible or not";
    EXPECT_EQ(sizes.InnerHeight, 30);

    b.Flags.Visible = false;
    c.Flags.Visible = false;
    // With nothing visible the rectangle comes back untouched, unlike the empty one above.
    EXPECT_EQ(overlay->ExecuteLayout(f.Owner, MRectT<int>(5, 5, 94, 44)), MRectT<int>(5, 5, 94, 44));
}
