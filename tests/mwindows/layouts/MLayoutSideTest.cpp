/*
 * Covers what layouts share and how strips and client layouts divide a rectangle. Controls are
 * added to a layout on the fixture's owner; ExecuteLayout places them and returns the rest, while
 * MinSize adds the layout's needs to a set of accumulators. Fixed lengths and spacings come off
 * first, then ratios divide what remains in the order of placement, so a share depends on the
 * controls before it. DetectResizability passes answers of nested controls up as bits, 1 for width
 * and 2 for height. The last tests use deep nesting and sums beyond int.
 */
#include "mwindows/layouts/MLayoutSide.h"

#include "kernel/MException.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutLimits.h"

#include "MLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

//==============================================================================
// The layout base (registration, insertion, size computers) and the side and client layouts.
// The test style gives DefLayoutSpace 1, so the spacing is 1 unless Space changes it.
//==============================================================================

//==============================================================================
// Base

TEST(MLayoutTest, LayoutsRunInCreationOrderAndRegistrationSetsTheControlsLayoutFields)
{
    LayoutFixture f;
    auto* first = new MLayoutTop(f.Owner);
    auto* second = new MLayoutLeft(f.Owner);
    ASSERT_EQ(f.Owner.Layouts.Count, 2);
    EXPECT_EQ(f.Owner.Layouts[0], first);
    EXPECT_EQ(f.Owner.Layouts[1], second);

    MControl& control = f.Child("c", MVector2DT<int>(10, 10));
    control.LayoutBorder = MVector2DT<int>(7, 7);
    control.LayoutParams = 99;
    // Add applies DefaultBorder, so it has to be set before the control is added. The axes are
    // decided separately: 4 replaces the 7, and -1 keeps it.
    first->DefaultBorder = MVector2DT<int>(4, -1);
    first->Add(control);
    EXPECT_TRUE(control.Flags.InLayout);
    EXPECT_EQ(control.OwnerLayout, first);
    EXPECT_EQ(control.LayoutBorder, MVector2DT<int>(4, 7)) << "-1 leaves the control's own border";
    EXPECT_EQ(control.LayoutParams, 0) << "Add resets the space or spans a control had";

    MControl& stranger = f.Child("stranger", MVector2DT<int>(10, 10));
    // The fields are set by hand, without Add. They name first as the owner, yet second clears
    // them, so unregistering depends neither on the list nor on that pointer.
    stranger.Flags.InLayout = true;
    stranger.OwnerLayout = first;
    second->UnregisterControl(stranger);
    EXPECT_FALSE(stranger.Flags.InLayout) << "unregistering a control that is not listed still clears it";
    EXPECT_EQ(stranger.OwnerLayout, nullptr);
}

TEST(MLayoutTest, InsertPlacesTheNewControlAtTheIndexClampedToTheList)
{
    struct Case
    {
        int Index;
        std::vector<const char*> Expected;
    };
    // The indexes 5 and -3 lie outside the list of two; they are pulled to 2, the end, and to 0,
    // the front.
    for (const Case& c : {Case{0, {"c", "a", "b"}}, Case{5, {"a", "b", "c"}}, Case{-3, {"c", "a", "b"}},
                          Case{1, {"a", "c", "b"}}})
    {
        LayoutFixture f;
        auto* layout = new MLayout(f.Owner);
        layout->Add(f.Child("a", MVector2DT<int>(1, 1)));
        layout->Add(f.Child("b", MVector2DT<int>(1, 1)));
        layout->Insert(c.Index, f.Child("c", MVector2DT<int>(1, 1)));
        ASSERT_EQ(layout->Controls.Count, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(layout->Controls[i]->ID.GetSTDString(), c.Expected[i]) << "index " << c.Index;
    }
}

TEST(MLayoutTest, TheBaseLayoutPlacesNothingAndAsksForNothing)
{
    LayoutFixture f;
    auto* layout = new MLayout(f.Owner);
    layout->Add(f.Child("a", MVector2DT<int>(10, 10)));
    const MRectT<int> rect(3, 4, 50, 60);
    EXPECT_EQ(layout->ExecuteLayout(f.Owner, rect), rect);
    Accumulators sizes;
    // Starting values other than 0 tell an untouched accumulator from one that was cleared.
    sizes.UsedWidth = 5;
    sizes.InnerHeight = 7;
    sizes.MinSize(*layout, f.Owner);
    EXPECT_EQ(sizes.UsedWidth, 5);
    EXPECT_EQ(sizes.InnerHeight, 7);
    EXPECT_EQ(layout->DetectResizability(), 0);
}

TEST(MLayoutTest, SizeComputersCountCollapsedAndPlasticControls)
{
    LayoutFixture f;
    MControl& control = f.Child("c", MVector2DT<int>(40, 30), MVector2DT<int>(100, 100));
    control.MinimalSize = MVector2DT<int>(20, 10);
    control.CollapsedSize = MVector2DT<int>(60, 8);
    // The border counts on both sides of the control, hence 2 x 2 = 4 in width and 2 x 3 = 6 in
    // height below.
    control.LayoutBorderActual = MVector2DT<int>(2, 3);
    MLayout::CurrentSizeComputer current;
    MLayout::MinimalSizeComputer minimal;

    EXPECT_EQ(current.GetW(control), 40 + 4);
    EXPECT_EQ(current.GetH(control), 30 + 6);
    EXPECT_EQ(minimal.GetW(control), 20 + 4) << "with a ratio the minimal size counts";
    EXPECT_EQ(minimal.GetH(control), 10 + 6);

    control.Collapsed.Set(1);
    // Collapsing treats the axes differently: the width is max(40, 60) = 60, but the height is the
    // collapsed 8 although the control is 30 high.
    EXPECT_EQ(current.GetW(control), 60 + 4) << "the larger of width and collapsed width";
    EXPECT_EQ(current.GetH(control), 8 + 6);
    EXPECT_EQ(minimal.GetH(control), 8 + 6);
    control.Flags.Plastic = true;
    EXPECT_EQ(current.GetH(control), 0 + 6) << "a collapsed plastic control is 0 high for current sizes";

    control.Collapsed.Set(0);
    control.Flags.Plastic = false;
    control.LayoutRatio = MVector2DT<int>(0, 0);
    EXPECT_EQ(minimal.GetW(control), 40 + 4) << "without a ratio the present size counts";
}

//==============================================================================
// Side layouts

TEST(MLayoutSideTest, GoldenRectanglesOfStrips)
{
    // One strip: the rectangle left for others and where the two controls end up. The left strip
    // is as wide as its widest control, 50, plus a spacing, so the rest starts at 51; the second
    // control starts at 20 + 1 = 21.
    struct Case
    {
        const char* Name;
        MSide::Enum Side;
        MRectT<int> Returned;
        MRectT<int> First;
        MRectT<int> Second;
    };
    // Two fixed controls of 30x20 and 50x30 on (0, 0, 199, 99), spacing 1.
    const Case cases[] = {
        {"left", MSide::Left, {51, 0, 199, 99}, {0, 0, 29, 19}, {0, 21, 49, 50}},
        {"right", MSide::Right, {0, 0, 148, 99}, {150, 0, 179, 19}, {150, 21, 199, 50}},
        {"top", MSide::Top, {0, 31, 199, 99}, {0, 5, 29, 24}, {31, 0, 80, 29}},
        {"bottom", MSide::Bottom, {0, 0, 199, 68}, {0, 75, 29, 94}, {31, 70, 80, 99}},
    };
    for (const Case& c : cases)
    {
        LayoutFixture f;
        MControl& first = f.Child("first", MVector2DT<int>(30, 20));
        MControl& second = f.Child("second", MVector2DT<int>(50, 30));
        auto* layout = new MLayoutSide(f.Owner, c.Side);
        layout->Add(first);
        layout->Add(second);
        EXPECT_EQ(layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 199, 99)), c.Returned) << c.Name;
        // Across a top or bottom strip the lower control is centred, (30 - 20) / 2 = 5 from the
        // edge. In a left or right strip the narrower one stays at the strip's left edge.
        EXPECT_EQ(PlacedRect(first), c.First) << c.Name;
        EXPECT_EQ(PlacedRect(second), c.Second) << c.Name;
    }
}

// A share is the remaining length times the ratio over the remaining ratio total, cut to an
// integer. Working both out again after each control hands the lost fractions to the later ones:
// for three equal ratios 100 / 3 = 33, 67 / 2 = 33, 34 / 1 = 34.
TEST(MLayoutSideTest, RatiosShareTheLengthAndTheLastRatioControlTakesTheRemainder)
{
    struct Case
    {
        std::vector<int> Ratios;
        int Length;
        std::vector<MRectT<int>> Cells;
    };
    const Case cases[] = {
        // V = 101 - (2 - 1) = 100: 100 × 100 / 300 = 33, then 200 × 67 / 200 = 67.
        {{100, 200}, 101, {{0, 0, 49, 32}, {0, 34, 49, 100}}},
        // V = 102 - 2 = 100: 33, 33, 34.
        {{1, 1, 1}, 102, {{0, 0, 49, 32}, {0, 34, 49, 66}, {0, 68, 49, 101}}},
    };
    for (const Case& c : cases)
    {
        LayoutFixture f;
        auto* layout = new MLayoutVertical(f.Owner);
        std::vector<MControl*> controls;
        for (int ratio : c.Ratios)
        {
            controls.push_back(&f.Child("c", MVector2DT<int>(10, 10), MVector2DT<int>(100, ratio)));
            // With a minimal size of 0 the ratios alone decide the lengths.
            controls.back()->MinimalSize = MVector2DT<int>(0, 0);
            layout->Add(*controls.back());
        }
        // End coordinates are inclusive, so a length of 101 is the rectangle 0 to 100. A client
        // layout claims all of it and returns an empty rest.
        EXPECT_TRUE(layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 49, c.Length - 1)).IsEmpty());
        for (std::size_t i = 0; i < controls.size(); ++i)
            EXPECT_EQ(PlacedRect(*controls[i]), c.Cells[i]) << "control " << i << " of " << c.Ratios.size();
    }
}

// The remaining length shrinks by what a control really took, not by its share. The 20 pixels that
// capped gives up raise free from 40 to 50, but what last gives up has no later control to go to:
// 25 pixels, 97 to 121, stay empty.
TEST(MLayoutSideTest, ACappedRatioControlLeavesItsRestToTheLaterOnes)
{
    LayoutFixture f;
    auto* layout = new MLayoutVertical(f.Owner);
    MControl& capped = f.Child("capped", MVector2DT<int>(10, 20), MVector2DT<int>(100, 100));
    capped.WindowFlags.ResizableY = false; // the cap is its minimal height
    MControl& free = f.Child("free", MVector2DT<int>(10, 0), MVector2DT<int>(100, 100));
    MControl& last = f.Child("last", MVector2DT<int>(10, 25), MVector2DT<int>(100, 100));
    last.WindowFlags.ResizableY = false;
    for (MControl* control : {&capped, &free, &last})
        layout->Add(*control);
    // V = 122 - 2 = 120: capped 40 → 20; free 100 × 100 / 200 = 50; last 100 × 50 / 100 = 50 → 25.
    layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 9, 121));
    EXPECT_EQ(PlacedRect(capped), MRectT<int>(0, 0, 9, 19));
    EXPECT_EQ(PlacedRect(free), MRectT<int>(0, 21, 9, 70));
    EXPECT_EQ(PlacedRect(last), MRectT<int>(0, 72, 9, 96)) << "what no control can take stays empty at the end";
}

TEST(MLayoutSideTest, RatiosThatCancelOutGiveNoShareInsteadOfDividingByZero)
{
    LayoutFixture f;
    auto* layout = new MLayoutVertical(f.Owner);
    MControl& up = f.Child("up", MVector2DT<int>(10, 10), MVector2DT<int>(100, 100));
    // The total of 100 and -100 is 0 when the first control is reached, so there is nothing to
    // divide by. It gets no height, and the next control starts after the single spacing, at 1.
    MControl& down = f.Child("down", MVector2DT<int>(10, 10), MVector2DT<int>(100, -100));
    MControl& huge = f.Child("huge", MVector2DT<int>(10, 10), MVector2DT<int>(100, 70000));
    layout->Add(up);
    layout->Add(down);
    layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 9, 99));
    EXPECT_EQ(up.Size.Y, 0) << "the remaining ratio total is 0: no share";
    EXPECT_EQ(PlacedRect(down).Top, 1);
    auto* column = new MLayoutVertical(f.Owner);
    column->Add(huge);
    column->Add(f.Child("small", MVector2DT<int>(10, 10), MVector2DT<int>(100, 1)));
    // One spacing leaves 29999 of the 30000 units: 29999 x 70000 / 70001 is about 29998.57, cut to
    // 29998.
    column->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 9, 29999));
    EXPECT_EQ(huge.Size.Y, 29998) << "70000 x 29999 / 70001 without 32-bit overflow";
}

TEST(MLayoutSideTest, ASingleVisibleControlTakesTheWholeStripWhateverItsRatio)
{
    LayoutFixture f;
    auto* side = new MLayoutLeft(f.Owner);
    MControl& hidden = f.Child("hidden", MVector2DT<int>(80, 10));
    hidden.Flags.Visible = false;
    MControl& only = f.Child("only", MVector2DT<int>(30, 20), MVector2DT<int>(100, 100));
    side->Add(hidden);
    side->Add(only);
    // The strip is the visible control's 30 plus 1; counting the hidden one would make it 81 wide.
    EXPECT_EQ(side->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 199, 99)), MRectT<int>(31, 0, 199, 99));
    EXPECT_EQ(PlacedRect(only), MRectT<int>(0, 0, 29, 99));
    EXPECT_EQ(hidden.Position, MVector2DT<int>(0, 0)) << "an invisible control keeps its last rectangle";
}

TEST(MLayoutSideTest, InvisibleControlsTakeNoRoom)
{
    LayoutFixture f;
    MControl& a = f.Child("a", MVector2DT<int>(30, 20));
    a.Flags.Visible = false;
    auto* side = new MLayoutTop(f.Owner);
    side->Add(a);
    // A strip with nothing visible takes no spacing either, so the rectangle comes back whole.
    EXPECT_EQ(side->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 99)), MRectT<int>(0, 0, 99, 99));
    Accumulators sizes;
    sizes.MinSize(*side, f.Owner);
    EXPECT_EQ(sizes.UsedHeight, 0);

    auto* client = new MLayoutHorizontal(f.Owner);
    MControl& b = f.Child("b", MVector2DT<int>(30, 20));
    b.Flags.Visible = false;
    client->Add(b);
    EXPECT_TRUE(client->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 99)).IsEmpty())
        << "a client layout leaves nothing, also when it places nothing";
}

TEST(MLayoutSideTest, ACollapsedControlWithAVerticalRatioCountsAsFixed)
{
    LayoutFixture f;
    auto* layout = new MLayoutVertical(f.Owner);
    MControl& collapsed = f.Child("collapsed", MVector2DT<int>(10, 50), MVector2DT<int>(100, 100));
    collapsed.Collapsed.Set(1);
    collapsed.CollapsedSize = MVector2DT<int>(0, 12);
    MControl& other = f.Child("other", MVector2DT<int>(10, 10), MVector2DT<int>(100, 100));
    layout->Add(collapsed);
    layout->Add(other);
    // F = 12 + 2 spacings; V = 100 - (14 - 1) = 87.
    layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 9, 99));
    EXPECT_EQ(collapsed.Position, MVector2DT<int>(0, 0));
    // The collapsed height is read from GetCurrentSize. Its 12 pixels and one spacing put the
    // other control at 13, which leaves 13 to 99, the 87 of V.
    EXPECT_EQ(collapsed.GetCurrentSize().Y, 12);
    EXPECT_EQ(PlacedRect(other), MRectT<int>(0, 13, 9, 99));
}

TEST(MLayoutSideTest, ReverseDistributesFromTheFarEndAndAFillRemainderFirstControlTakesTheRest)
{
    LayoutFixture f;
    auto* layout = new MLayoutHorizontal(f.Owner);
    layout->Reverse = true;
    MControl& filler = f.Child("filler", MVector2DT<int>(10, 10));
    filler.Flags.FillRemainder = true;
    MControl& a = f.Child("a", MVector2DT<int>(20, 10));
    MControl& b = f.Child("b", MVector2DT<int>(30, 10));
    layout->Add(filler);
    layout->Add(a);
    layout->Add(b);
    // In a side layout this is extra space beside the control: 4 and the spacing of 1 keep 165 to
    // 169 free between a and b.
    b.LayoutParams = 4; // Add cleared it
    layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 199, 9));
    EXPECT_EQ(PlacedRect(b), MRectT<int>(170, 0, 199, 9));
    EXPECT_EQ(PlacedRect(a), MRectT<int>(145, 0, 164, 9)) << "b's space and one spacing go toward the start";
    // Reversed order places b, then a, which leaves 0 to 143 for the filler. It takes its 10
    // pixels at the start of that room, not next to a.
    EXPECT_EQ(PlacedRect(filler), MRectT<int>(0, 0, 9, 9)) << "a filler without ratio keeps its width at the left";
    EXPECT_EQ(filler.Position.X, 0);
}

TEST(MLayoutSideTest, AnUnknownSideThrowsWhenExecutedWithAControl)
{
    LayoutFixture f;
    // The value 7 gets past the constructor: the direction is looked at when the layout runs with
    // a control in it.
    auto* layout = new MLayoutSide(f.Owner, static_cast<MSide::Enum>(7));
    EXPECT_EQ(layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 9, 9)), MRectT<int>(0, 0, 9, 9))
        << "an empty layout returns its rectangle without checking";
    layout->Add(f.Child("a", MVector2DT<int>(5, 5)));
    try
    {
        layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 9, 9));
        // FAIL returns from the test at once, so the checks after the handler are skipped when
        // nothing was thrown.
        FAIL() << "no exception";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Invalid side-layout direction.");
        EXPECT_EQ(e.GetCode(), 0);
    }
    Accumulators sizes;
    EXPECT_THROW(sizes.MinSize(*layout, f.Owner), MException);
    // MinSize must throw before it adds anything; a sum of 0 shows that no half-counted need is
    // left behind.
    EXPECT_EQ(sizes.UsedWidth + sizes.UsedHeight + sizes.InnerWidth + sizes.InnerHeight, 0);
}

TEST(MLayoutSideTest, MinimalSizesOfStripsRowsAndColumns)
{
    // A kind of layout and the accumulators it has to leave for one control. The used size
    // includes the spacing, 20 + 1 = 21 for a top strip, and the length along the strip goes to
    // the inner size, 40. Strips also report the spacing as trailing; the client layouts do not.
    struct Case
    {
        const char* Name;
        int Kind; // 0 top, 1 left, 2 horizontal, 3 vertical
        Accumulators Expected;
    };
    // One control of minimal size 40x20 (ratio 100, 100), border 0, spacing 1, accumulators 0.
    const Case cases[] = {
        {"top", 0, {0, 21, 40, 0, 0, 1, 0, 0}},
        {"left", 1, {41, 0, 0, 20, 1, 0, 0, 0}},
        {"horizontal", 2, {0, 21, 40, 0, 0, 0, 0, 0}},
        {"vertical", 3, {41, 0, 0, 20, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        LayoutFixture f;
        MControl& control = f.Child("c", MVector2DT<int>(40, 20), MVector2DT<int>(100, 100));
        // The casts give the branches one type, as pointers to sibling classes have no common type
        // for the conditional operator.
        MLayout* layout = c.Kind == 0   ? static_cast<MLayout*>(new MLayoutTop(f.Owner))
                          : c.Kind == 1 ? static_cast<MLayout*>(new MLayoutLeft(f.Owner))
                          : c.Kind == 2 ? static_cast<MLayout*>(new MLayoutHorizontal(f.Owner))
                                        : static_cast<MLayout*>(new MLayoutVertical(f.Owner));
        layout->Add(control);
        Accumulators sizes;
        sizes.MinSize(*layout, f.Owner);
        const Accumulators& e = c.Expected;
        EXPECT_EQ(sizes.UsedWidth, e.UsedWidth) << c.Name;
        EXPECT_EQ(sizes.UsedHeight, e.UsedHeight) << c.Name;
        EXPECT_EQ(sizes.InnerWidth, e.InnerWidth) << c.Name;
        EXPECT_EQ(sizes.InnerHeight, e.InnerHeight) << c.Name;
        EXPECT_EQ(sizes.TrailLeft, e.TrailLeft) << c.Name;
        EXPECT_EQ(sizes.TrailTop, e.TrailTop) << c.Name;
        EXPECT_EQ(sizes.TrailRight, e.TrailRight) << c.Name;
        EXPECT_EQ(sizes.TrailBottom, e.TrailBottom) << c.Name;
    }
}

namespace
{
/** A control that can use any size it gets (an editor, a list). */
class Stretchy : public MControl
{
public:
    Stretchy(MControl& parent, const char* id, MVector2DT<int> ratio) : MControl(parent, id) { LayoutRatio = ratio; }
    // The value 3 claims both axes and leaves it to the layout and its ratios which of them get
    // through.
    std::uint8_t DetectResizability() override { return 3; }
};
} // namespace

TEST(MLayoutSideTest, ResizabilityFollowsTheRatioControlsOnTheStripsAxis)
{
    LayoutFixture f;
    auto* left = new MLayoutLeft(f.Owner);
    left->Add(*new Stretchy(f.Owner, "growing", MVector2DT<int>(100, 100)));
    EXPECT_EQ(left->DetectResizability(), 2) << "a strip never reports its cross axis";
    auto* top = new MLayoutTop(f.Owner);
    top->Add(*new Stretchy(f.Owner, "fixedWidth", MVector2DT<int>(0, 100)));
    EXPECT_EQ(top->DetectResizability(), 0) << "without a ratio along the strip nothing grows";
    auto* row = new MLayoutHorizontal(f.Owner);
    row->Add(*new Stretchy(f.Owner, "wide", MVector2DT<int>(100, 0)));
    EXPECT_EQ(row->DetectResizability(), 1);
    // 2 from the left strip, 0 from the top strip and 1 from the row combine to 3.
    EXPECT_EQ(f.Owner.DetectResizability(), 3) << "the owner combines its layouts";
}

namespace
{
/** A control that counts how often it is asked for its resizability; past a budget it stops asking further down. */
class CountedLevel : public MControl
{
public:
    CountedLevel(MControl& parent, int& visits, int budget) : MControl(parent, "level"), Visits(visits), Budget(budget)
    {
    }
    std::uint8_t DetectResizability() override
    {
        // The budget ends a walk that grows faster than the nesting, so that it fails instead of running for ages.
        if (++Visits > Budget)
            return 0;
        return MControl::DetectResizability();
    }

    // Refers to the test's counter, which the whole chain shares, so one number covers a full
    // walk.
    int& Visits;
    const int Budget;
};

/** The innermost control: it can use any size. */
class CountedLeaf final : public CountedLevel
{
public:
    using CountedLevel::CountedLevel;
    std::uint8_t DetectResizability() override
    {
        // Counts without looking at the budget, as the walk ends here anyway.
        ++Visits;
        return 3;
    }
};
} // namespace

// A nested control's answer must be fetched once and used for both axes. Asking again for the
// second axis would double the visits at each level, toward 2 to the power of 200.
TEST(MLayoutTest, ResizabilityAsksEachNestedControlOnce)
{
    // Each level holds the next in one layout; every control has ratios on both axes, which the
    // client layouts and a vertically filled grid both look at.
    constexpr int Depth = 200;
    struct Case
    {
        const char* Name;
        MLayout* (*Make)(MControl& owner);
    };
    const Case cases[] = {
        {"column", [](MControl& owner) -> MLayout* { return new MLayoutVertical(owner); }},
        {"row", [](MControl& owner) -> MLayout* { return new MLayoutHorizontal(owner); }},
        {"vertically filled grid",
         [](MControl& owner) -> MLayout* {
             auto* grid = new MLayoutGrid(owner, 1);
             grid->VerticalFill = true;
             return grid;
         }},
    };
    for (const Case& c : cases)
    {
        LayoutFixture f;
        int visits = 0;
        MControl* level = &f.Owner;
        for (int depth = 0; depth < Depth; ++depth)
        {
            // The layout belongs to the current level and holds the next control, which then
            // becomes the level to build on; the last one is the leaf. The owner itself is not
            // counted, so the 200 controls below it give 200 visits.
            MLayout* layout = c.Make(*level);
            // The budget of 2000 lies well above the 400 visits allowed below, so a walk that is
            // cut off still fails the count.
            MControl* next = depth + 1 < Depth ? new CountedLevel(*level, visits, 10 * Depth)
                                               : new CountedLeaf(*level, visits, 10 * Depth);
            layout->Add(*next);
            level = next;
        }
        EXPECT_EQ(f.Owner.DetectResizability(), 3) << c.Name << ": the innermost control's answer reaches the top";
        EXPECT_EQ(visits, Depth) << c.Name << ": every level is asked once";

        // Showing the window detects its sizes and lays it out: a walk or two, not one per path.
        visits = 0;
        f.Gui.Show(f.Owner);
        EXPECT_GE(visits, Depth) << c.Name;
        EXPECT_LE(visits, 2 * Depth) << c.Name;
    }
}

TEST(MLayoutTest, NeedsBeyondIntStopAtTheBoundInsteadOfWrappingAround)
{
    // 2,200 controls a million units high need 2.2 billion units: more than int holds.
    constexpr int Count = 2200;
    struct Case
    {
        const char* Name;
        MLayout* (*Make)(MControl& owner);
    };
    const Case cases[] = {
        {"column", [](MControl& owner) -> MLayout* { return new MLayoutVertical(owner); }},
        {"left strip", [](MControl& owner) -> MLayout* { return new MLayoutLeft(owner); }},
        {"one-column grid", [](MControl& owner) -> MLayout* { return new MLayoutGrid(owner, 1); }},
    };
    for (const Case& c : cases)
    {
        LayoutFixture f;
        MLayout* layout = c.Make(f.Owner);
        for (int i = 0; i < Count; ++i)
            layout->Add(f.Child("tall", MVector2DT<int>(10, 1'000'000)));
        Accumulators sizes;
        sizes.MinSize(*layout, f.Owner);
        // Kept near the bound, far beyond any window, instead of wrapping around to a small need.
        const int need = std::max(sizes.UsedHeight, sizes.InnerHeight);
        // The larger of the two heights is used because the strip reports its length as inner
        // height and the grid as used height. A sum that wrapped would miss the lower bound:
        // 2,200,000,000 - 4,294,967,296 is negative.
        EXPECT_GT(need, 200'000'000) << c.Name;
        EXPECT_LE(need, MLayoutLimits::MaxTotal) << c.Name;
        // Laid out, the controls run past the rectangle's end without wrapping back into it.
        layout->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 399, 299));
        const MControl& last = *layout->Controls[Count - 1];
        // A position that wrapped around would turn negative and fail here.
        EXPECT_GE(last.Position.Y, 299) << c.Name;
    }
}
