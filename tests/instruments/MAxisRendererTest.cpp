/*
 * Tests how axis labels are generated and how they are laid out along a zone. Renderers for
 * integers, percents, times and bars build items with a text, a position from 0 to 1 and a level,
 * where 0 is the coarsest. Process maps the positions through a zoom window to pixels, keeps
 * labels that fit, turns some of the others into grid lines, and tells whether the axis is usable.
 * The Place helper runs it with a fixed-width font and flattens the result to strings, so whole
 * layouts compare in one line.
 */
#include "instruments/MAxisRenderer.h"

#include "../common/MRecordingDrawer.h"
#include "../graphics/FixedAdvanceFont.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace
{
std::string TextOf(const MContent& content)
{
    return content.GetText().GetSTDString();
}

/** A drawer whose font advances 10 pixels a character with a line height of 10. */
struct Measuring
{
    FixedAdvanceFont Font{10, 8, 10};
    // Declared after Font because it points to it, so the font is destroyed last. A copy of this
    // struct would still point to the font of the original.
    MRecordingDrawer Drawer;
    Measuring() { Drawer.Font = &Font; }
};

// Holds plain copies, so it stays valid after the drawer and the result it came from are gone.
struct Placement
{
    std::string Labels;
    std::string GridLines;
    bool Usable = false;
};

/** "text@pixel[start..end]" per label, "pixel" per grid line. */
Placement Place(MAxisRendererList& renderer, MRectT<int> zone, MOrientation::Enum orientation, double windowMin,
                double windowMax, bool showLabels = true)
{
    Measuring measuring;
    MAxisRenderer::Result result;
    MAxisRenderer::Params params;
    params.ShowLabels = showLabels;
    Placement placement;
    placement.Usable = renderer.Process(measuring.Drawer, zone, orientation, result, params, windowMin, windowMax,
                                        MStdFont::Enum(-1));
    const bool horizontal = orientation == MOrientation::Horizontal;
    for (const auto& label : result.Labels)
    {
        // Both ends are inclusive: a ten-pixel label at 0 reads 0..9, and an empty one ends one
        // pixel before its start.
        const int start = horizontal ? label.Rect.Left : label.Rect.Top;
        const int end = horizontal ? label.Rect.Right : label.Rect.Bottom;
        // Pixels are cut to whole numbers, and each entry ends in a space that the expected
        // strings must contain too.
        placement.Labels += TextOf(label.Content) + "@" + std::to_string(int(label.Pixel)) + "[" +
                            std::to_string(start) + ".." + std::to_string(end) + "] ";
    }
    for (const auto& line : result.GridLines)
        placement.GridLines += std::to_string(int(line.first)) + " ";
    return placement;
}
} // namespace

TEST(MAxisRendererTest, NiceSubstepsDivideTheStep)
{
    // Each sub-step divides the one before it: 60 gives 20, then 5, then 1. A step that does not
    // split nicely repeats itself, as 13 does, and 70 stops at 7.
    const std::tuple<int, int, int, int> cases[] = {
        {5, 1, 1, 1},       {10, 2, 1, 1},    {12, 2, 1, 1},     {20, 5, 1, 1},    {25, 5, 1, 1},
        {50, 10, 2, 1},     {60, 20, 5, 1},   {100, 20, 5, 1},   {180, 60, 10, 2}, {13, 13, 13, 13},
        {70, 14, 7, 7},     {120, 24, 4, 1},  {1000, 200, 40, 8}, {30, 6, 1, 1},
    };
    for (const auto& [step, expected1, expected2, expected3] : cases)
    {
        // Starting from zero makes an output that is never written fail the comparison.
        int sub1 = 0, sub2 = 0, sub3 = 0;
        GetNiceSubsteps(step, sub1, sub2, sub3);
        EXPECT_EQ(std::make_tuple(sub1, sub2, sub3), std::make_tuple(expected1, expected2, expected3)) << "step " << step;
    }
}

TEST(MAxisRendererTest, IntegersCarryLevelsOfTheSubsteps)
{
    MAxisRendererIntegers renderer;
    renderer.Initialize(0, 100, 50);
    const auto items = renderer.GetItems();
    ASSERT_EQ(items.size(), 101u);
    for (int value = 0; value <= 100; ++value)
    {
        // A step of 50 has the sub-steps 10, 2 and 1, and a value takes the level of the largest
        // one dividing it: 50 is level 0, 30 level 1, 34 level 2, 35 level 3.
        const int expected = value % 50 == 0 ? 0 : value % 10 == 0 ? 1 : value % 2 == 0 ? 2 : 3;
        EXPECT_EQ(items[value].Level, expected) << value;
        EXPECT_EQ(TextOf(items[value].Content), std::to_string(value));
        EXPECT_DOUBLE_EQ(items[value].RangePosition, value / 100.0);
    }
    EXPECT_EQ(items[0].Content.Data().TextAlignment, MSet<char>(0x18));

    MAxisRendererPercents percents;
    percents.Initialize(-10, 10, 10);
    EXPECT_EQ(TextOf(percents.GetItems().front().Content), "-10%");
    // Initializing again replaces the earlier items, so nothing of the first 101 may remain.
    renderer.Initialize(5, 4, 1);
    EXPECT_TRUE(renderer.GetItems().empty()) << "max below min";
}

TEST(MAxisRendererTest, SingleValueRangeHasOneLabelAtTheStart)
{
    MAxisRendererIntegers integers;
    // Dividing by the range would be 0 / 0 here, and the resulting NaN would fail the comparison
    // with 0.0 below.
    integers.Initialize(7, 7, 1);
    MAxisRendererPercents percents;
    percents.Initialize(7, 7, 1);
    for (MAxisRendererList* renderer : {static_cast<MAxisRendererList*>(&integers), static_cast<MAxisRendererList*>(&percents)})
    {
        const auto items = renderer->GetItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].RangePosition, 0.0);
    }
}

TEST(MAxisRendererTest, LastOneEmptyLeavesTheEndSlotBlank)
{
    MAxisRendererIntegersLastOneEmpty renderer;
    // The range still yields 16 items; the last keeps its position and level 0 but has no text.
    // With a single value nothing is left to label, so the list is empty.
    renderer.Initialize(1, 16, 4);
    const auto items = renderer.GetItems();
    ASSERT_EQ(items.size(), 16u);
    for (int index = 0; index < 15; ++index)
        EXPECT_EQ(TextOf(items[index].Content), std::to_string(index + 1));
    EXPECT_EQ(TextOf(items.back().Content), "");
    EXPECT_EQ(items.back().RangePosition, 1.0);
    EXPECT_EQ(items.back().Level, 0);
    renderer.Initialize(3, 3, 1);
    EXPECT_TRUE(renderer.GetItems().empty());
}

TEST(MAxisRendererTest, TimeInMillisecondSteps)
{
    MAxisRendererTimeMS renderer;
    // Times are in seconds. The finest sub-step is 1 ms, so 2.5 s gives 2500 intervals and 2501
    // items, and an item's index is its time in milliseconds. The last argument is near the
    // largest double and cuts nothing off.
    renderer.Initialize(0, 2.5, 0.1, 1.7e308);
    const auto items = renderer.GetItems();
    ASSERT_EQ(items.size(), 2501u) << "sub-steps of 100 ms are 20, 5, 1";
    EXPECT_EQ(TextOf(items[0].Content), "0 s");
    EXPECT_EQ(TextOf(items[1500].Content), "1500ms");
    EXPECT_EQ(TextOf(items[2000].Content), "2 s");
    EXPECT_EQ(items[100].Level, 0);
    EXPECT_EQ(items[20].Level, 1);
    EXPECT_EQ(items[5].Level, 2);
    EXPECT_EQ(items[1].Level, 3);
    EXPECT_DOUBLE_EQ(items[2500].RangePosition, 1.0);

    // The fourth argument ends the range early: the last item is 10 s at position 1.0, although 20
    // was asked for.
    renderer.Initialize(0, 20, 5, 10);
    const auto upToEnd = renderer.GetItems();
    EXPECT_EQ(TextOf(upToEnd.back().Content), "10 s") << "long texts above 10 s";
    EXPECT_DOUBLE_EQ(upToEnd.back().RangePosition, 1.0);

    // The step is 0.1234 ms, so the second item lies below half a millisecond and reads like the
    // first.
    renderer.Initialize(0, 1, 0.0001234, 1.7e308);
    EXPECT_EQ(TextOf(renderer.GetItems()[1].Content), "0 s") << "fractional milliseconds round";

    // Counting up by zero or a negative step would never reach the end, so such steps must be
    // refused beforehand.
    for (double step : {0.0, -1.0})
    {
        renderer.Initialize(0, 1, step, 1.7e308);
        EXPECT_TRUE(renderer.GetItems().empty()) << "a step that never advances fills nothing";
    }
}

TEST(MAxisRendererTest, MusicalBarsAndBeats)
{
    MAxisRendererMusical renderer;
    // Without any initialization there are four bars of four beats plus the end, which makes 17
    // items. Item 4 starts bar 2 at 4 / 16, and the end item stays blank.
    const auto items = renderer.GetItems();
    ASSERT_EQ(items.size(), 17u);
    EXPECT_EQ(TextOf(items[0].Content), "1");
    EXPECT_EQ(TextOf(items[1].Content), "1.2");
    EXPECT_EQ(items[1].Level, 1);
    EXPECT_EQ(TextOf(items[4].Content), "2");
    EXPECT_DOUBLE_EQ(items[4].RangePosition, 0.25);
    EXPECT_EQ(TextOf(items[16].Content), "");
}

TEST(MAxisRendererTest, ProcessPlacesAndThins)
{
    MAxisRendererList list;
    list.Add(0.0, MContent("A"));
    list.Add(0.5, MContent("BB"));
    // Only one pixel behind BB in a zone 100 wide, so it cannot keep its label in any of the cases
    // below.
    list.Add(0.51, MContent("CC"));
    list.Add(1.0, MContent("D"));

    struct Case
    {
        const char* Name;
        MRectT<int> Zone;
        MOrientation::Enum Orientation;
        double Min, Max;
        bool ShowLabels;
        const char* Labels;
        const char* GridLines;
        bool Usable;
    };
    // Labels are centred on their pixel except at the ends: BB is 20 wide and spans 40..59 around
    // 50, while D is pushed back to end at 100. In the vertical case position 0 is at the bottom
    // and the extent is the line height of 10. In the narrow window, 0.5 to 0.625, position 0 maps
    // to (0 - 0.5) / 0.125 * 100 = -400; such outside labels are still returned, yet only BB lies
    // within the zone.
    const Case cases[] = {
        {"ends aligned inwards, a close label becomes a line", {0, 0, 100, 11}, MOrientation::Horizontal, 0, 1, true,
         "A@0[0..9] BB@50[40..59] D@100[91..100] ", "51 ", true},
        {"zone offset", {20, 0, 120, 11}, MOrientation::Horizontal, 0, 1, true,
         "A@20[20..29] BB@70[60..79] D@120[111..120] ", "71 ", true},
        {"vertical flips", {0, 0, 20, 100}, MOrientation::Vertical, 0, 1, true,
         "A@100[91..100] BB@50[46..55] D@0[0..9] ", "49 ", true},
        {"without labels only the gap separates", {0, 0, 100, 11}, MOrientation::Horizontal, 0, 1, false,
         "A@0[0..-1] BB@50[50..49] D@100[101..100] ", "51 ", true},
        {"a narrow window with few visible labels is unusable", {0, 0, 100, 11}, MOrientation::Horizontal, 0.5, 0.625,
         true, "A@-400[-400..-391] BB@0[-10..9] D@400[391..400] ", "8 ", false},
    };
    for (const Case& test : cases)
    {
        const Placement placement = Place(list, test.Zone, test.Orientation, test.Min, test.Max, test.ShowLabels);
        EXPECT_EQ(placement.Labels, test.Labels) << test.Name;
        EXPECT_EQ(placement.GridLines, test.GridLines) << test.Name;
        EXPECT_EQ(placement.Usable, test.Usable) << test.Name;
    }
}

TEST(MAxisRendererTest, GapWithoutLabels)
{
    // Hidden labels have no width, so only their distance counts. Two pixels from B is too close
    // and gives a grid line, three is enough.
    for (const auto& [second, collides] : {std::pair{0.52, true}, std::pair{0.53, false}})
    {
        MAxisRendererList list;
        list.Add(0.0, MContent("A"));
        list.Add(0.5, MContent("B"));
        list.Add(second, MContent("C"));
        list.Add(1.0, MContent("D"));
        const Placement placement = Place(list, {0, 0, 100, 11}, MOrientation::Horizontal, 0, 1, false);
        EXPECT_EQ(placement.GridLines.empty(), !collides) << second;
    }
}

TEST(MAxisRendererTest, ZoomBringsInFinerLevels)
{
    MAxisRendererIntegers renderer;
    renderer.Initialize(0, 100, 50);
    const Placement full = Place(renderer, {0, 0, 1000, 11}, MOrientation::Horizontal, 0, 1);
    // Ten pixels per unit leave room for the multiples of 50. The tens become lines, except 500,
    // which already has a label.
    EXPECT_EQ(full.Labels, "0@0[0..9] 50@500[490..509] 100@1000[971..1000] ");
    EXPECT_EQ(full.GridLines, "100 200 300 400 600 700 800 900 ") << "the level above the limit gets lines";

    // The window is 0.08 wide, so neighbouring integers are 125 pixels apart and 47 lands at pixel
    // 250.
    const Placement zoomed = Place(renderer, {0, 0, 1000, 11}, MOrientation::Horizontal, 0.45, 0.53);
    EXPECT_NE(zoomed.Labels.find("47@"), std::string::npos) << "level 3 once narrower than 0.1: " << zoomed.Labels;
    EXPECT_TRUE(zoomed.Usable);
}

TEST(MAxisRendererTest, EmptyListIsUnusableAndLeavesTheResult)
{
    MAxisRendererList list;
    Measuring measuring;
    MAxisRenderer::Result result;
    // A line placed beforehand shows that Process returns without clearing what the caller passed
    // in.
    result.GridLines.emplace_back(1.0, 2.0);
    MAxisRenderer::Params params;
    EXPECT_FALSE(list.Process(measuring.Drawer, {0, 0, 100, 11}, MOrientation::Horizontal, result, params, 0, 1,
                              MStdFont::Enum(-1)));
    EXPECT_EQ(result.GridLines.size(), 1u);
    EXPECT_TRUE(result.Labels.empty());
}

TEST(MAxisRendererTest, WideWindowIsAlwaysUsable)
{
    MAxisRendererList list;
    list.Add(0.0, MContent("A"));
    list.Add(1.0, MContent("B"));
    // Both labels fall outside the zone, at -300 and 200, so the answer depends on the window's
    // width alone. The limit lies between 0.19 and 0.2; 0.8 - 0.6 comes out slightly above 0.2 in
    // doubles.
    EXPECT_TRUE(Place(list, {0, 0, 100, 11}, MOrientation::Horizontal, 0.6, 0.8).Usable);
    EXPECT_FALSE(Place(list, {0, 0, 100, 11}, MOrientation::Horizontal, 0.6, 0.79).Usable);
}
