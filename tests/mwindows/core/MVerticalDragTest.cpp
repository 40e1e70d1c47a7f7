/*
 * Checks how pointer drags and wheel turns become value steps. Drag converts pixels with Units,
 * four units to a pixel at normal density, and feeds them to Move, which returns whole steps and
 * keeps what is left in DragRemainder. Because of that remainder the calls on one stepped drag
 * build on each other, and their order matters.
 */
#include "mwindows/core/MVerticalDrag.h"

#include <gtest/gtest.h>

namespace
{
int Drag(MVerticalDrag& drag, int pixels, bool command = false, bool middle = false, double dpi = 1.0)
{
    return drag.Move(MVerticalDrag::Units(pixels, dpi), command, middle);
}

TEST(MVerticalDragTest, ContinuousValuesMoveSixteenStepsPerPixel)
{
    MVerticalDrag drag;
    EXPECT_EQ(Drag(drag, 10), 160);
    // Ten pixels are 40 units; a unit is worth four steps, or one with Command or the middle
    // button.
    EXPECT_EQ(Drag(drag, 10, true), 40) << "Command";
    EXPECT_EQ(Drag(drag, 10, false, true), 40) << "middle button";
    EXPECT_EQ(Drag(drag, -3), -48) << "downwards";
    EXPECT_EQ(Drag(drag, 10, false, false, 2.0), 80) << "a double-density screen halves the units";
    EXPECT_EQ(drag.DragRemainder, 0);
}

TEST(MVerticalDragTest, FewValuesStepEveryThousandthOverN)
{
    EXPECT_EQ(MVerticalDrag::UnitsPerStepFor(0), 1);
    EXPECT_EQ(MVerticalDrag::UnitsPerStepFor(5), 200);
    EXPECT_EQ(MVerticalDrag::UnitsPerStepFor(500), 2);
    // 1000 / 501 is cut to 1, and 1000 / 1001 would be 0, so 1 is the floor.
    EXPECT_EQ(MVerticalDrag::UnitsPerStepFor(501), 1);
    EXPECT_EQ(MVerticalDrag::UnitsPerStepFor(1001), 1);

    MVerticalDrag drag;
    drag.UnitsPerStep = MVerticalDrag::UnitsPerStepFor(5);
    int steps = 0;
    for (int move = 0; move < 49; ++move)
        steps += Drag(drag, 1);
    EXPECT_EQ(steps, 0) << "49 pixels are 196 units";
    EXPECT_EQ(drag.DragRemainder, 196);
    EXPECT_EQ(Drag(drag, 1), 1) << "the remainder carries over";
    EXPECT_EQ(drag.DragRemainder, 0);
    EXPECT_EQ(Drag(drag, 100, true), 2) << "no Command factor for stepped values";
    EXPECT_EQ(Drag(drag, -51), -1);
    EXPECT_EQ(drag.DragRemainder, -4) << "the remainder keeps the sign of the drag";
}

TEST(MVerticalDragTest, CustomDistanceAndCommand)
{
    MVerticalDrag drag;
    drag.SetCustomDragPixels(12);
    // A step takes 12 x 4 = 48 units, and without Command units count four times: 3 pixels give 12
    // x 4 = 48.
    EXPECT_EQ(Drag(drag, 3), 1);
    EXPECT_EQ(Drag(drag, 11, true), 0) << "44 units of 48";
    EXPECT_EQ(Drag(drag, 1, true), 1);
    EXPECT_EQ(drag.DragRemainder, 0);
}

TEST(MVerticalDragTest, WheelStepsAndRounding)
{
    EXPECT_EQ(MVerticalDrag::WheelSteps(0), 0);
    EXPECT_EQ(MVerticalDrag::WheelSteps(30), 4);
    EXPECT_EQ(MVerticalDrag::WheelSteps(-30), -4);
    EXPECT_EQ(MVerticalDrag::WheelSteps(120), 4);
    EXPECT_EQ(MVerticalDrag::WheelSteps(-240), -8);
    // Whole notches of 120 give four steps each, so 359 / 120 = 2 makes 8; a smaller turn such as
    // 30 counts as one notch.
    EXPECT_EQ(MVerticalDrag::WheelSteps(359), 8);

    EXPECT_EQ(MVerticalDrag::Units(1, 8.0), 0) << "0.5 rounds to even";
    EXPECT_EQ(MVerticalDrag::Units(3, 8.0), 2) << "1.5 rounds to even";
    EXPECT_EQ(MVerticalDrag::Units(5, 8.0), 2) << "2.5 rounds to even";
}
} // namespace
