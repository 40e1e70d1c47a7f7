/*
 * Exercises the grid layout from filling cells to placing controls and reporting sizes. Add puts a
 * control at the cursor, held in CurrentRow and CurrentColumn, and moves the cursor on;
 * OmitOneField skips a cell. Spans are set after Add, and a column span pushes the cursor further
 * before the next Add, so the order of these calls decides who lands where. ExecuteLayout turns
 * columns and rows into pixel rectangles and returns what is left below the grid.
 */
#include "mwindows/layouts/MLayoutGrid.h"

#include "kernel/MException.h"

#include "MLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The grid: filling in reading order, spans, column widths, rows, vertical fill and size
// requests. The test style gives a column spacing of 8 and a row spacing of 1.
//==============================================================================

namespace
{
/** "r,c" of the cell where the control starts; "-" when it is in no cell. */
std::string CellOf(const MLayoutGrid& grid, const MControl& control)
{
    for (int r = 0; r < grid.GetRowCount(); ++r)
        for (int c = 0; c < grid.Columns; ++c)
            if (grid.GetCell(r, c) == &control)
                return std::to_string(r) + "," + std::to_string(c);
    return "-";
}
} // namespace

TEST(MLayoutGridTest, ControlsFillTheCellsInReadingOrder)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 2);
    MControl& a = f.Child("a", MVector2DT<int>(1, 1));
    MControl& b = f.Child("b", MVector2DT<int>(1, 1));
    MControl& c = f.Child("c", MVector2DT<int>(1, 1));
    grid->Add(a);
    grid->Add(b);
    EXPECT_EQ(grid->GetRowCount(), 1) << "the second row comes with the third Add";
    grid->Add(c);
    EXPECT_EQ(CellOf(*grid, a), "0,0");
    EXPECT_EQ(CellOf(*grid, b), "0,1");
    EXPECT_EQ(CellOf(*grid, c), "1,0");
    EXPECT_EQ(MLayoutGrid::GetHSpan(c), 1);
    EXPECT_EQ(MLayoutGrid::GetVSpan(c), 1);

    auto* three = new MLayoutGrid(f.Owner, 3);
    MControl& d = f.Child("d", MVector2DT<int>(1, 1));
    MControl& e = f.Child("e", MVector2DT<int>(1, 1));
    three->Add(d);
    // The cursor moves over column 1 without storing anything, so e lands in column 2 and the
    // skipped cell reads as nullptr.
    three->OmitOneField();
    three->Add(e);
    EXPECT_EQ(CellOf(*three, d), "0,0");
    EXPECT_EQ(three->GetCell(0, 1), nullptr);
    EXPECT_EQ(CellOf(*three, e), "0,2");
}

TEST(MLayoutGridTest, ColumnsBelowOneCountAsOne)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 0);
    EXPECT_EQ(grid->Columns, 1);
    // The lower limit of one column holds for the constructor and for the definition; a grid of 0
    // columns would have no cell for Add to fill.
    MXmlItem element("grid");
    SetAttribute(element, "columns", "0");
    grid->LoadDefinition(element);
    EXPECT_EQ(grid->Columns, 1);
    grid->Add(f.Child("a", MVector2DT<int>(10, 10)));
    grid->Add(f.Child("b", MVector2DT<int>(10, 10)));
    EXPECT_EQ(grid->GetRowCount(), 2);
}

TEST(MLayoutGridTest, DefinitionsWithTooManyColumnsOrTooLongSpansAreRefused)
{
    // One attribute of a definition and the message it must cause. Values at the limit of 1000
    // stand beside values beyond it; for columns, 1001 checks the first one past it.
    struct Case
    {
        const char* Attribute;
        const char* Value;
        const char* Message; // empty: accepted
    };
    const Case cases[] = {
        {"columns", "2000000000", "The grid attribute \"columns\" is 2000000000; at most 1000 is supported."},
        {"columns", "1001", "The grid attribute \"columns\" is 1001; at most 1000 is supported."},
        {"columns", "1000", ""},
        {"hspan", "2000000000", "The grid attribute \"hspan\" is 2000000000; at most 1000 is supported."},
        {"hspan", "1000", ""},
        {"vspan", "70000", "The grid attribute \"vspan\" is 70000; at most 1000 is supported."},
        {"vspan", "1000", ""},
    };
    for (const Case& c : cases)
    {
        LayoutFixture f;
        auto* grid = new MLayoutGrid(f.Owner, 2);
        MControl& control = f.Child("a", MVector2DT<int>(10, 10));
        grid->Add(control);
        MXmlItem element("element");
        SetAttribute(element, c.Attribute, c.Value);
        // Columns belong to the grid's own definition, spans to the definition of a control in it,
        // so the attribute decides which loader gets the element.
        const bool isGrid = std::string(c.Attribute) == "columns";
        try
        {
            if (isGrid)
                grid->LoadDefinition(element);
            else
                grid->LoadControlDefinition(control, element);
            // Reached when loading did not throw: a case with a message fails here, and an
            // accepted one compares empty with empty. A throw in an accepted case fails in the
            // handler, where its text is compared with the empty message.
            EXPECT_STREQ(c.Message, "") << c.Attribute << " " << c.Value << " was accepted";
        }
        catch (const MException& error)
        {
            EXPECT_EQ(error.GetMessage().GetSTDString(), c.Message);
            // A refused definition leaves the grid as it was.
            EXPECT_EQ(grid->Columns, 2);
            EXPECT_EQ(grid->GetRowCount(), 1);
            EXPECT_EQ(CellOf(*grid, control), "0,0");
        }
        // The layout runs after either outcome. A span of 1000 in this grid of two columns must be
        // worked off without reaching past its cells.
        grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 199, 99));
    }
}

TEST(MLayoutGridTest, ANegativeSpanNeverWrapsAroundIntoALongOne)
{
    // Spans live in 16 bits; -2000000000 would keep 27648 of them.
    for (const char* value : {"-1", "-2000000000"})
    {
        LayoutFixture f;
        auto* grid = new MLayoutGrid(f.Owner, 3);
        MControl& control = f.Child("a", MVector2DT<int>(10, 10));
        MControl& next = f.Child("b", MVector2DT<int>(10, 10));
        grid->Add(control);
        MXmlItem element("control");
        SetAttribute(element, "hspan", value);
        SetAttribute(element, "vspan", value);
        grid->LoadControlDefinition(control, element);
        grid->Add(next);
        EXPECT_LE(MLayoutGrid::GetHSpan(control), 0) << value;
        EXPECT_LE(MLayoutGrid::GetVSpan(control), 0) << value;
        // A span of zero or less covers no further cell, so the cursor stays where Add left it, in
        // column 1.
        EXPECT_EQ(CellOf(*grid, next), "0,1") << value;
    }
}

TEST(MLayoutGridTest, ColumnSpansSkipTheCoveredCellsAndAreClampedWhenLaidOut)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 3);
    MControl& wide = f.Child("wide", MVector2DT<int>(10, 10));
    MControl& next = f.Child("next", MVector2DT<int>(10, 10));
    grid->Add(wide);
    MXmlItem element("control");
    SetAttribute(element, "hspan", "2");
    // Add has already moved the cursor one cell; loading a span of 2 moves it one more, from
    // column 1 to column 2.
    grid->LoadControlDefinition(wide, element);
    grid->Add(next);
    EXPECT_EQ(CellOf(*grid, next), "0,2");

    MControl& huge = f.Child("huge", MVector2DT<int>(10, 10), MVector2DT<int>(100, 0)); // fills its cell
    grid->Add(huge); // row 1, column 0
    SetAttribute(element, "hspan", "5");
    grid->LoadControlDefinition(huge, element);
    // Add left the cursor at row 1, column 1. Four moves from there go over (1, 2), (2, 0) and (2,
    // 1) to (2, 2): the cursor uses the full span of 5, not the clamped one.
    EXPECT_EQ(grid->CurrentRow, 2);
    EXPECT_EQ(grid->CurrentColumn, 2) << "the cursor skips four cells";
    grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 199, 99));
    // The span of 5 is cut to the three columns there are: the control reaches the grid's right
    // edge (its ratio gives its first column the free width).
    EXPECT_EQ(PlacedRect(huge), MRectT<int>(0, 11, 199, 20));
}

TEST(MLayoutGridTest, FixedAndRatioColumnsShareTheWidth)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 2);
    MControl& label = f.Child("label", MVector2DT<int>(40, 20));
    MControl& field = f.Child("field", MVector2DT<int>(0, 20), MVector2DT<int>(100, 0));
    grid->Add(label);
    grid->Add(field);
    // V = 200 - 8 - 40 = 152; edges x1 + 48, x1 + 208.
    const MRectT<int> rest = grid->ExecuteLayout(f.Owner, MRectT<int>(10, 0, 209, 99));
    // The label's column is 40 wide and the spacing 8, so the field starts at 10 + 48 = 58. The
    // second edge, 10 + 208, includes a closing spacing, which leaves 209 as the field's last
    // pixel.
    EXPECT_EQ(PlacedRect(label), MRectT<int>(10, 0, 49, 19));
    EXPECT_EQ(PlacedRect(field), MRectT<int>(58, 0, 209, 19));
    EXPECT_EQ(rest, MRectT<int>(10, 21, 209, 99));
}

TEST(MLayoutGridTest, RowsStackWithOneSpacingAndTheRestIsReturned)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 1);
    MControl& first = f.Child("first", MVector2DT<int>(100, 20), MVector2DT<int>(100, 0));
    MControl& second = f.Child("second", MVector2DT<int>(100, 30), MVector2DT<int>(100, 0));
    grid->Add(first);
    grid->Add(second);
    // Each row adds its height and one spacing, the last one too: 20 + 1 + 30 + 1 = 52 is where
    // the rest begins.
    EXPECT_EQ(grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 199)), MRectT<int>(0, 52, 99, 199));
    EXPECT_EQ(PlacedRect(first), MRectT<int>(0, 0, 99, 19));
    EXPECT_EQ(PlacedRect(second), MRectT<int>(0, 21, 99, 50));
}

TEST(MLayoutGridTest, RowSpansAndEmptyRows)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 2);
    MControl& tall = f.Child("tall", MVector2DT<int>(30, 5), MVector2DT<int>(0, 100));
    MControl& top = f.Child("top", MVector2DT<int>(30, 20));
    MControl& hidden = f.Child("hidden", MVector2DT<int>(30, 40));
    MControl& bottom = f.Child("bottom", MVector2DT<int>(30, 30));
    MControl& last = f.Child("last", MVector2DT<int>(30, 10));
    hidden.Flags.Visible = false;
    grid->Add(tall);
    MLayoutGrid::SetVSpan(tall, 2);
    grid->Add(top);
    // A row span does not move the cursor, so hidden goes to row 1, column 0, under tall. The two
    // omitted cells are (1, 1) and (2, 0), which puts bottom at (2, 1) and last at (3, 0).
    grid->Add(hidden);
    grid->OmitOneField();
    grid->OmitOneField();
    grid->Add(bottom);
    grid->Add(last);
    // Rows: 20 (top), 0 (only the hidden control: not placed, no spacing), 30 (bottom), 10.
    grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 199));
    EXPECT_EQ(PlacedRect(top), MRectT<int>(38, 0, 67, 19));
    EXPECT_EQ(PlacedRect(tall), MRectT<int>(0, 0, 29, 19)) << "rows 0 and 1; the empty row adds no height";
    // Row 2 starts at 20 + 1 = 21 as if row 1 did not exist, and the last row at 21 + 30 + 1 = 52.
    EXPECT_EQ(PlacedRect(bottom), MRectT<int>(38, 21, 67, 50));
    EXPECT_EQ(PlacedRect(last), MRectT<int>(0, 52, 29, 61));
}

TEST(MLayoutGridTest, AControlSpanningRowsGetsBothRowsAndTheSpacingBetween)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 2);
    MControl& tall = f.Child("tall", MVector2DT<int>(30, 5), MVector2DT<int>(0, 100));
    MControl& upper = f.Child("upper", MVector2DT<int>(30, 20));
    MControl& lower = f.Child("lower", MVector2DT<int>(30, 30));
    grid->Add(tall);
    MLayoutGrid::SetVSpan(tall, 2);
    grid->Add(upper);
    // Cell (1, 0) lies under tall and must be skipped by hand, or lower would go into column 0.
    grid->OmitOneField();
    grid->Add(lower);
    grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 199));
    // 20 + 1 + 30 = 51 pixels, 0 to 50; the spacing after the last spanned row is not included.
    EXPECT_EQ(PlacedRect(tall), MRectT<int>(0, 0, 29, 50));
    EXPECT_EQ(PlacedRect(lower), MRectT<int>(38, 21, 67, 50));
}

TEST(MLayoutGridTest, AControlWhoseRowHasNothingElseIsStillPlaced)
{
    // The row where the two-row control starts has no single-row control, so it has no height
    // of its own; the control still gets the rows below it.
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 2);
    MControl& tall = f.Child("tall", MVector2DT<int>(30, 5), MVector2DT<int>(0, 100));
    MControl& right = f.Child("right", MVector2DT<int>(30, 25));
    grid->Add(tall);
    MLayoutGrid::SetVSpan(tall, 2);
    grid->OmitOneField();
    grid->OmitOneField();
    grid->Add(right);
    // A new control already stands at (0, 0), the place expected below, so it is moved away first
    // to show that the layout puts it there.
    tall.Position = MVector2DT<int>(-1, -1);
    grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 199));
    EXPECT_EQ(PlacedRect(tall), MRectT<int>(0, 0, 29, 24));
    // The row without height adds no spacing either, so the second row starts at 0.
    EXPECT_EQ(PlacedRect(right), MRectT<int>(38, 0, 67, 24));
}

TEST(MLayoutGridTest, VerticalFillSharesTheHeightByRowRatios)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 1);
    grid->VerticalFill = true;
    MControl& fixed = f.Child("fixed", MVector2DT<int>(50, 20), MVector2DT<int>(0, 0));
    MControl& one = f.Child("one", MVector2DT<int>(50, 5), MVector2DT<int>(0, 100));
    MControl& two = f.Child("two", MVector2DT<int>(50, 5), MVector2DT<int>(0, 200));
    grid->Add(fixed);
    grid->Add(one);
    grid->Add(two);
    // H = 100 - 20 - 2 spacings = 78: 100 × 78 / 300 = 26, the last takes 52.
    grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 49, 99));
    // With vertical fill no spacing follows the last row, so 20 + 1 + 26 + 1 + 52 fills the 100
    // pixels exactly.
    EXPECT_EQ(PlacedRect(fixed), MRectT<int>(0, 0, 49, 19));
    EXPECT_EQ(PlacedRect(one), MRectT<int>(0, 21, 49, 46));
    EXPECT_EQ(PlacedRect(two), MRectT<int>(0, 48, 49, 99));
    EXPECT_EQ(grid->DetectResizability() & 2, 0) << "the controls here cannot grow themselves";
}

TEST(MLayoutGridTest, ReadingColumnsLaterKeepsTheControlsInReadingOrder)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 1);
    MControl& a = f.Child("a", MVector2DT<int>(10, 10));
    MControl& b = f.Child("b", MVector2DT<int>(10, 10));
    MControl& c = f.Child("c", MVector2DT<int>(10, 10));
    grid->Add(a);
    grid->Add(b);
    grid->Add(c);
    MXmlItem element("grid");
    SetAttribute(element, "columns", "2");
    // A new column count deals the controls out again: c moves from row 2 of one column to row 1
    // of two.
    grid->LoadDefinition(element);
    EXPECT_EQ(CellOf(*grid, a), "0,0");
    EXPECT_EQ(CellOf(*grid, b), "0,1");
    EXPECT_EQ(CellOf(*grid, c), "1,0");
    grid->ExecuteLayout(f.Owner, MRectT<int>(0, 0, 99, 99));
    EXPECT_EQ(PlacedRect(c), MRectT<int>(0, 11, 9, 20)) << "every control is still placed";
}

TEST(MLayoutGridTest, MinimalSizeOfAGridWithASpanningControl)
{
    LayoutFixture f;
    auto* grid = new MLayoutGrid(f.Owner, 2);
    MControl& a = f.Child("a", MVector2DT<int>(40, 20));
    MControl& b = f.Child("b", MVector2DT<int>(30, 10));
    MControl& wide = f.Child("wide", MVector2DT<int>(150, 15));
    grid->Add(a);
    grid->Add(b);
    grid->Add(wide);
    grid->SetHSpan(wide, 2, true);
    Accumulators sizes;
    sizes.MinSize(*grid, f.Owner);
    // Columns 40 and 30 grow in proportion to take the missing 150 - 70 = 80: 40 + 45, 30 + 35.
    EXPECT_EQ(sizes.InnerWidth, 85 + 65 + 8);
    // The missing 80 are shared as 80 x 40 / 70 = 45, cut down, and the other 35; the column
    // spacing of 8 is added afterwards and does not count toward the 150. The height of 37 ends
    // with a row spacing, which TrailTop reports as 1.
    EXPECT_EQ(sizes.UsedHeight, 20 + 1 + 15 + 1);
    EXPECT_EQ(sizes.InnerHeight, 0);
    EXPECT_EQ(sizes.TrailTop, 1);
}
