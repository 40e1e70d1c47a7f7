/*
 * Checks a scroll bar's arithmetic: which positions it allows, how far keys, wheel, arrows and
 * drags move it, and where the locator lies on the track. The last position is Maximum - PageSize
 * + 1, and moves are held between Minimum and that. SetAll and LoadState adjust the numbers they
 * receive, whereas an XML definition stores them as read, so moves must cope with numbers that do
 * not fit together. A counter attached to the bar shows which operations notify.
 */
#include "mwindows/controls/MScrollBar.h"

#include "kernel/MVariant.h"

#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class MScrollBarTest : public ::testing::Test
{
protected:
    MScrollBarTest() : Bar(*new MScrollBar(Fixture.Window, "Bar", MOrientation::Vertical, 0, 99, 0, 10)), Changes(Bar)
    {
        // Automatic sizing is off so that the bar keeps its 200 pixels, the length the locator and
        // mouse tests calculate with.
        Bar.Flags.AutoSize = false;
        Bar.Size = MVector2DT<int>(12, 200);
    }

    int Event(int type, int value = 0)
    {
        // For a wheel event the value is the delta, for the others it is the key code.
        if (type == MSystemEventType::Wheel)
            return Bar.Event(MakeWheel(value));
        return Bar.Event(MakeKey(type, value));
    }

    /** A left-button event of the default mouse handling at an offset along the bar (arrows 10 pixels long). */
    void Mouse(int type, int offset) { Bar.DefaultProcessScrollBarMouseEvent(10, MakeSystemEvent(type, MVector2DT<int>(5, offset))); }

    // Bar is created on the fixture's window and Changes attaches to Bar, so this order must be
    // kept.
    MControlFixture Fixture;
    MScrollBar& Bar;
    MChangeCounter Changes;
};

TEST_F(MScrollBarTest, SetAllKeepsPageAndPositionInsideTheRange)
{
    struct Case
    {
        int Minimum, Maximum, Position, Page;
        int ExpectedPosition, ExpectedPage;
        bool Enabled;
        const char* Edge;
    };
    // With 0 to 99 and a page of 10 the last position is 99 - 10 + 1 = 90, so 95 is pulled back to
    // it. In the last row the page of 400 shrinks to the 50 units of the range, which leaves 0 as
    // the sole position and disables the bar.
    const Case cases[] = {
        {0, 99, 95, 10, 90, 10, true, "position beyond the last page"},
        {0, 9, 0, 10, 0, 10, false, "the page shows the whole range"},
        {0, 99, 20, 0, 20, 1, true, "page 0 becomes 1"},
        {0, 99, 20, -5, 20, 1, true, "a negative page becomes 1"},
        {0, 99, -7, 10, 0, 10, true, "position before the minimum"},
        {10, 5, 3, 10, 10, 1, false, "an inverted range"},
        {0, 49, 10, 400, 0, 50, false, "a page larger than the range"},
    };
    for (const Case& c : cases)
    {
        Bar.SetAll(c.Minimum, c.Maximum, c.Position, c.Page, 0);
        EXPECT_EQ(Bar.ScrollPosition, c.ExpectedPosition) << c.Edge;
        EXPECT_EQ(Bar.PageSize, c.ExpectedPage) << c.Edge;
        EXPECT_EQ(Bar.Flags.Enabled, c.Enabled) << c.Edge;
    }
    // The last argument was 0 in all these calls, so none of the corrections above notified.
    EXPECT_EQ(Changes.Count, 0);
    Bar.SetAll(0, 99, 90, 10, 1);
    EXPECT_EQ(Changes.Count, 1) << "notified at once, even when nothing changed";
}

TEST_F(MScrollBarTest, StepIsASixteenthOfThePage)
{
    // The division is whole-numbered with a minimum of 1: 40 / 16 is 2, 31 / 16 is 1, 100 / 16 is
    // 6, and 1 / 16 would be 0 but becomes 1.
    for (const auto& [page, step] : {std::pair{40, 2}, {31, 1}, {16, 1}, {1, 1}, {100, 6}})
    {
        Bar.SetAll(0, 999, 0, page, 0);
        EXPECT_EQ(Bar.GetStep(), step) << "page " << page;
    }
}

TEST_F(MScrollBarTest, WheelMovesBySteps)
{
    // A page of 40 makes a step of 2, and 120 is one notch. A delta of 60 still moves a whole
    // step, 500 to 498, and 240 moves two, 498 to 494.
    Bar.SetAll(0, 999, 500, 40, 0);
    EXPECT_EQ(Event(MSystemEventType::Wheel, 60), 1);
    EXPECT_EQ(Bar.ScrollPosition, 498) << "less than a notch is one step back on a vertical bar";
    Event(MSystemEventType::Wheel, 240);
    EXPECT_EQ(Bar.ScrollPosition, 494) << "two notches, two steps";
    Event(MSystemEventType::Wheel, -120);
    EXPECT_EQ(Bar.ScrollPosition, 496);
    EXPECT_EQ(Changes.Count, 3);
    EXPECT_EQ(Event(MSystemEventType::Wheel, 0), 1) << "a zero delta is consumed";
    EXPECT_EQ(Bar.ScrollPosition, 496);
    EXPECT_EQ(Changes.Count, 3);

    auto& horizontal = *new MScrollBar(Fixture.Window, "H", MOrientation::Horizontal, 0, 999, 500, 40);
    EXPECT_EQ(horizontal.LayoutRatio, MVector2DT<int>(100, 0));
    // Two notches of step 2 go the other way here, 500 + 4. Changes is attached to Bar and does
    // not count this move.
    horizontal.Event(MakeWheel(240));
    EXPECT_EQ(horizontal.ScrollPosition, 504) << "a horizontal bar adds";
}

TEST_F(MScrollBarTest, KeysMoveAndNotify)
{
    // Positions run from 0 to 90. The keys build on one another, and Right is pressed while the
    // bar already stands at 90, so eight keys make seven notifications.
    Bar.SetAll(0, 99, 50, 10, 0);
    const struct
    {
        int Key;
        int Expected;
    } keys[] = {{MKeyCode::Up, 49}, {MKeyCode::Down, 50}, {MKeyCode::PageUp, 40}, {MKeyCode::PageDown, 50},
                {MKeyCode::Home, 0}, {MKeyCode::End, 90}, {MKeyCode::Right, 90}, {MKeyCode::Left, 89}};
    int changes = 0;
    for (const auto& key : keys)
    {
        const int before = Bar.ScrollPosition;
        EXPECT_EQ(Event(MSystemEventType::KeyDown, key.Key), 1);
        EXPECT_EQ(Bar.ScrollPosition, key.Expected) << "key " << key.Key;
        changes += Bar.ScrollPosition != before ? 1 : 0;
        EXPECT_EQ(Event(MSystemEventType::KeyUp, key.Key), 1) << "its release is consumed";
    }
    EXPECT_EQ(Changes.Count, changes) << "only real moves notify";
    // A key that does not scroll is left for others to handle.
    EXPECT_EQ(Event(MSystemEventType::KeyUp, 'A'), 0);
}

TEST_F(MScrollBarTest, EnsureVisibleScrollsTheLeastNeeded)
{
    Bar.SetAll(0, 99, 20, 10, 0);
    Bar.EnsureVisible(22, 28, 1);
    EXPECT_EQ(Bar.ScrollPosition, 20) << "already visible";
    // The new position is 40 - 10 = 30, so units 30 to 39 are shown: the end counts as the first
    // unit after the span.
    Bar.EnsureVisible(35, 40, 1);
    EXPECT_EQ(Bar.ScrollPosition, 30) << "the page ends at the end unit";
    Bar.EnsureVisible(5, 8, 1);
    EXPECT_EQ(Bar.ScrollPosition, 5);
    // The span has 30 units and the page 10, so it cannot fit and its start takes precedence.
    Bar.EnsureVisible(50, 80, 1);
    EXPECT_EQ(Bar.ScrollPosition, 50) << "a span longer than the page starts it";
    EXPECT_EQ(Changes.Count, 3);
}

TEST_F(MScrollBarTest, LocatorIsWidenedAroundItsCentreAndKeptOnTheTrack)
{
    // 200 pixels, arrows of 10: a track of 179 pixels.
    Bar.SetAll(0, 999, 500, 10, 0);
    // The page is 10 of 1000 units, under 2 pixels of the track, so the minimal length of 20
    // applies. Its centre is at (500 + 5) / 1000 = 0.505 of the track. Both ends are included, so
    // 20 pixels give a difference of 19.
    Bar.CalculateLocatorPosition(10, 20);
    EXPECT_EQ(Bar.LocatorEnd - Bar.LocatorStart, 19) << "widened to the minimal length";
    EXPECT_NEAR((Bar.LocatorStart + Bar.LocatorEnd) / 2.0, 10 + 179 * 0.505, 1.0) << "around its centre";

    Bar.SetAll(0, 999, 0, 10, 0);
    // The centre lies about 1 pixel into the track, so widening alone would put the start on the
    // arrow.
    Bar.CalculateLocatorPosition(10, 20);
    EXPECT_EQ(Bar.LocatorStart, 10) << "shifted to stay on the track at the start";
    EXPECT_EQ(Bar.LocatorEnd, 29);

    // 990 is the last position, 999 - 10 + 1, so the locator has to end with the track.
    Bar.SetAll(0, 999, 990, 10, 0);
    Bar.CalculateLocatorPosition(10, 20);
    EXPECT_EQ(Bar.LocatorEnd, 10 + 179) << "and at the end";
    EXPECT_EQ(Bar.LocatorStart, 10 + 179 - 19);

    // The start is 0.25 * 179 = 44.75, rounded to 45, and the end 0.75 * 179 = 134.25, rounded to
    // 134. That is longer than 20, so nothing is widened.
    Bar.SetAll(0, 99, 25, 50, 0);
    Bar.CalculateLocatorPosition(10, 20);
    EXPECT_EQ(Bar.LocatorStart, 10 + 45) << "a quarter of the track, rounded";
    EXPECT_EQ(Bar.LocatorEnd, 10 + 134);
}

TEST_F(MScrollBarTest, MouseStepsPagesAndDrags)
{
    Bar.SetAll(0, 99, 50, 10, 0);
    // Mouse handling compares offsets with the stored locator, so it has to be calculated before
    // the first click.
    Bar.CalculateLocatorPosition(10, 16);
    Mouse(MSystemEventType::LeftButtonDown, 3);
    EXPECT_EQ(Bar.ScrollPosition, 49) << "the first arrow steps back";
    // One move stays on the same pixel and one changes it; neither repeats the arrow's step while
    // the button is down.
    Mouse(MSystemEventType::MouseMove, 3);
    Mouse(MSystemEventType::MouseMove, 4);
    EXPECT_EQ(Bar.ScrollPosition, 49) << "a held button does not repeat";
    Mouse(MSystemEventType::LeftButtonUp, 3);
    Mouse(MSystemEventType::LeftButtonDown, 195);
    EXPECT_EQ(Bar.ScrollPosition, 50) << "the second arrow steps forward";
    // At position 50 the locator lies near the middle of the bar, so offset 20 is on the track
    // before it and 180 on the track after it.
    Mouse(MSystemEventType::LeftButtonDown, 20);
    EXPECT_EQ(Bar.ScrollPosition, 40) << "the track before the locator pages back";
    Mouse(MSystemEventType::LeftButtonDown, 180);
    EXPECT_EQ(Bar.ScrollPosition, 50) << "after it forward";

    Bar.CalculateLocatorPosition(10, 16);
    // Grabbing 2 pixels into the locator is remembered as the drag offset, so the locator does not
    // jump to the pointer.
    const int grab = Bar.LocatorStart + 2;
    Mouse(MSystemEventType::LeftButtonDown, grab);
    EXPECT_TRUE(Bar.Dragging);
    EXPECT_EQ(Bar.DragOffset, 2);
    // 36 pixels along the track are 36 * 100 / 180 = 20 units, which takes the position from 50 to
    // 70.
    Mouse(MSystemEventType::MouseMove, grab + 36);
    EXPECT_EQ(Bar.ScrollPosition, 50 + 36 * 100 / 180) << "the pointer moves the locator";
    Mouse(MSystemEventType::LeftButtonUp, grab + 36);
    EXPECT_FALSE(Bar.Dragging);
    EXPECT_EQ(Bar.DragOffset, -1);
    // The notified positions are 49, 50, 40, 50 and 70; held moves and button releases add none.
    EXPECT_EQ(Changes.Count, 5);

    EXPECT_EQ(Bar.DefaultGetScrollBarCursor(10, MVector2DT<int>(5, 3), nullptr), MStdCursor::Link);
    EXPECT_EQ(Bar.DefaultGetScrollBarCursor(10, MVector2DT<int>(5, Bar.LocatorStart), nullptr), MStdCursor::Move);
    // Offset 12 is just past the arrow, on the bare track before the locator.
    EXPECT_EQ(Bar.DefaultGetScrollBarCursor(10, MVector2DT<int>(5, 12), nullptr), MStdCursor::Arrow);
}

TEST_F(MScrollBarTest, SavedStateIsClampedWithoutNotifying)
{
    Bar.SetAll(0, 99, 40, 10, 0);
    MXmlItem saved;
    EXPECT_TRUE(Bar.SaveState(saved));
    EXPECT_EQ(saved.GetAttribute("pos", MStringT<60>()).GetSTDString(), "40");

    MXmlItem state;
    // With a maximum of 19 the range has 20 units, so the page of 50 becomes 20. No position is
    // given, and the current 40 is pulled back to 19 - 20 + 1 = 0. The page then covers the whole
    // range, which disables the bar.
    state.SetAttribute("mmax", MVariant(static_cast<std::int32_t>(19)));
    state.SetAttribute("pagesize", MVariant(static_cast<std::int32_t>(50)));
    Bar.LoadState(state);
    EXPECT_EQ(Bar.Minimum, 0) << "a missing key keeps the current value";
    EXPECT_EQ(Bar.PageSize, 20) << "the range's size";
    EXPECT_EQ(Bar.ScrollPosition, 0);
    EXPECT_FALSE(Bar.Flags.Enabled);
    EXPECT_EQ(Changes.Count, 0);
}

TEST(MScrollBarDefinitionTest, MovesFromNumbersAtTheEdgesOfIntStayInsideIt)
{
    // A definition stores its numbers as read, so every move starts from wherever they lie.
    constexpr int Lowest = -2147483647 - 1;
    constexpr int Highest = 2147483647;
    struct Case
    {
        const char* Definition;
        int Key;
        int Expected;
    };
    const char* const low = R"(<scrollbar position="-2147483648" mmin="-2147483648" pagesize="10"/>)";
    const char* const high = R"(<scrollbar position="2147483647" mmax="2147483647" pagesize="10"/>)";
    const char* const negativePage = R"(<scrollbar position="0" mmax="2147483647" pagesize="-10"/>)";
    // A step down from the highest int would overflow; the result is instead the last position,
    // 2147483647 - 10 + 1. With a page of -10 the same formula would exceed int, and the expected
    // end is the one a page of 1 gives.
    const Case cases[] = {
        {low, MKeyCode::Up, Lowest},           {low, MKeyCode::Left, Lowest},
        {low, MKeyCode::PageUp, Lowest},       {high, MKeyCode::Down, Highest - 9},
        {high, MKeyCode::Right, Highest - 9},  {high, MKeyCode::PageDown, Highest - 9},
        {negativePage, MKeyCode::End, Highest},
    };
    for (const Case& c : cases)
    {
        // A new window for each case, so that the bar is its first and only control.
        MControlFixture fixture;
        const std::string window = std::string("<window>") + c.Definition + "</window>";
        fixture.Window.LoadDefinition(*ValueTestSupport::ParseElement(window));
        auto& bar = dynamic_cast<MScrollBar&>(*fixture.Window.SubControls[0]);
        EXPECT_EQ(bar.Event(MakeKey(MSystemEventType::KeyDown, c.Key)), 1);
        EXPECT_EQ(bar.ScrollPosition, c.Expected) << c.Definition << " key " << c.Key;
    }

    MControlFixture fixture;
    fixture.Window.LoadDefinition(*ValueTestSupport::ParseElement(std::string("<window>") + low + "</window>"));
    auto& bar = dynamic_cast<MScrollBar&>(*fixture.Window.SubControls[0]);
    // The definition gives no size, and the mouse handling needs a length to tell the arrows from
    // the track.
    bar.Size = MVector2DT<int>(12, 200);
    bar.DefaultProcessScrollBarMouseEvent(10, MakeSystemEvent(MSystemEventType::LeftButtonDown, MVector2DT<int>(5, 3)));
    EXPECT_EQ(bar.ScrollPosition, Lowest) << "the first arrow steps back from the lowest position";
}

TEST(MScrollBarDefinitionTest, ElementIsVerticalUnlessTold)
{
    MControlFixture fixture;
    auto element = ValueTestSupport::ParseElement(
        "<window><scrollbar/><scrollbar vertical=\"0\" mmin=\"5\" mmax=\"500\" pagesize=\"700\" position=\"9\"/></window>");
    fixture.Window.LoadDefinition(*element);
    ASSERT_EQ(fixture.Window.SubControls.Count, 2);
    auto* plain = dynamic_cast<MScrollBar*>(fixture.Window.SubControls[0]);
    auto* set = dynamic_cast<MScrollBar*>(fixture.Window.SubControls[1]);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(plain->ControlType, MControlType::VScrollBar);
    // Attributes left out fall back to a vertical bar with a maximum of 100 and a page of 10.
    EXPECT_EQ(plain->Maximum, 100);
    EXPECT_EQ(plain->PageSize, 10);
    EXPECT_EQ(set->ControlType, MControlType::HScrollBar);
    EXPECT_EQ(set->LayoutRatio, MVector2DT<int>(100, 0));
    // The range 5 to 500 has 496 units, so SetAll would have reduced this page; a definition is
    // not adjusted when it is loaded.
    EXPECT_EQ(set->PageSize, 700) << "stored as read";
    EXPECT_EQ(set->ScrollPosition, 9);
}
} // namespace
