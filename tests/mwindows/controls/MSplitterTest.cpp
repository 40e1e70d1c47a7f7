/*
 * Checks how a splitter shares its width among columns, follows a dragged divider, and saves or
 * reads its layout as XML. Each test starts from a fixture holding a window with one splitter at
 * its origin; the layout tests then add two cells, show the window and read back column sizes and
 * cell positions. Mouse events enter through the window, so a drag passes through the window's
 * dispatch before any size changes. The expected pixels rest on one sum: the columns share the
 * splitter's width less the 10-pixel gap.
 */
#include "mwindows/controls/MSplitter.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"

#include "../core/MInteractionTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

//==============================================================================
// The splitter: sharing space among rows and columns, dragging dividers, the cursor over them,
// saved sizes and definitions. The test style's dividers are 6 pixels, as the default style's,
// so with the 2-pixel margins 10 pixels lie between two columns.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

// Pins only the two divider metrics and leaves every other one to the base style. The expected
// positions below therefore do not depend on the base style's own divider size.
class SplitterStyle : public MFontTestStyle
{
public:
    int GetMetrics(MStyleMetrics::Enum metric) override
    {
        if (metric == MStyleMetrics::VSplitterSize || metric == MStyleMetrics::HSplitterSize)
            return 6;
        return MFontTestStyle::GetMetrics(metric);
    }
};

// The member order matters. Gui must be built before Window, which refers to a window that Gui
// makes, and Style stands before Gui so that it is destroyed after it: the module is given only
// the style's address.
struct SplitterFixture
{
    // The rectangle names its last pixel, not its size, hence the - 1: a width of 410 covers the
    // pixels 0 to 409.
    explicit SplitterFixture(int width = 410, int height = 100) : Window(Gui.MakeWindow("w", MVector2DT<int>(500, 300)))
    {
        // Set before the splitter is made, so that the 6-pixel dividers are in force from the
        // start.
        Gui.Module.CurrentStyle = &Style;
        Splitter = &PlaceControl<MSplitter>(Window, {0, 0, width - 1, height - 1}, "s");
    }

    /** Two columns, one row, each cell a control of the minimal width. */
    void TwoColumns(int minimalWidth = 0)
    {
        // The count comes first, because the loop addresses the cells (0, 0) and (1, 0) of that
        // grid.
        Splitter->SetCount(MVector2DT<int>(2, 1));
        for (int i = 0; i < 2; ++i)
        {
            // The control is made as a child of the splitter and then assigned to its cell. The
            // fixture keeps a plain pointer for the checks and never deletes it.
            Cells[i] = new MControl(*Splitter, i == 0 ? "left" : "right");
            Cells[i]->MinimalClientSize = MVector2DT<int>(minimalWidth, 10);
            Splitter->SetCell(MVector2DT<int>(i, 0), Cells[i]);
        }
    }

    void Show() { MTestGUI::Show(Window); }

    // Sizes are doubles because sharing can leave fractions of a pixel. Tests that compare this
    // result exactly use whole numbers, which a double holds without rounding.
    std::vector<double> ColumnSizes() const
    {
        std::vector<double> sizes;
        for (const MSplitter::RowCol& column : Splitter->Columns)
            sizes.push_back(column.Size.Get());
        return sizes;
    }

    // The coordinates are the window's, but the splitter sits at (0, 0), so they are the
    // splitter's too. The flags say which buttons are held; the default of 0 means none, as in a
    // move after the release.
    void Send(int type, int x, int y, std::uint8_t flags = 0)
    {
        Window.EventDispatcher(MakeSystemEvent(type, MVector2DT<int>(x, y), flags));
    }

    SplitterStyle Style;
    MTestGUI Gui;
    MControl& Window;
    MSplitter* Splitter = nullptr;
    MControl* Cells[2] = {};
};

// Builds a list for DistributeSpace without any controls. The minimal sizes are read by the index
// of the sizes, so there must be at least as many of them; Resizable keeps its default until the
// caller sets it.
std::vector<MSplitter::RowCol> Entries(std::vector<double> sizes, std::vector<int> minimal)
{
    std::vector<MSplitter::RowCol> list(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        list[i].Size.Set(sizes[i]);
        list[i].MinimalSize = minimal[i];
    }
    return list;
}

std::vector<double> SizesOf(const std::vector<MSplitter::RowCol>& list)
{
    std::vector<double> sizes;
    for (const MSplitter::RowCol& entry : list)
        sizes.push_back(entry.Size.Get());
    return sizes;
}
} // namespace

//==============================================================================
// Sharing the space

TEST(MSplitterTest, TwoEqualColumnsShareTheWidthLessTheDivider)
{
    SplitterFixture fixture(410);
    fixture.TwoColumns();
    fixture.Show();
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{200, 200})) << "(410 - 10) / 2";
    EXPECT_EQ(fixture.Cells[0]->Position.X, 0);
    EXPECT_EQ(fixture.Cells[0]->Size.X, 200);
    EXPECT_EQ(fixture.Cells[1]->Position.X, 210);
    EXPECT_EQ(fixture.Cells[1]->Size.X, 200);
}

TEST(MSplitterTest, DistributeSpaceTable)
{
    // Sizes, Minimal, Resizable and Expected run in parallel, one element for each entry of the
    // list.
    struct Case
    {
        const char* Name;
        std::vector<double> Sizes;
        std::vector<int> Minimal;
        std::vector<bool> Resizable;
        int Space;
        std::vector<double> Expected;
    };
    // In the third row the small entry is lifted from 10 to 20, which makes the total 110; the
    // large one is then scaled to 90 * 100 / 110, about 81.82, and loses 1 more. In the fourth the
    // fixed entry takes 30 of 130 and leaves 100. In the fifth 10 / 3 gives 3, and the last entry
    // takes what remains, 4.
    const Case cases[] = {
        {"enlarging scales in proportion", {100, 300}, {1, 1}, {true, true}, 600, {150, 450}},
        {"below the minimal sizes both shrink alike, uncorrected", {100, 100}, {50, 50}, {true, true}, 60, {30, 30}},
        {"the correction lifts a small entry at the cost of a large one", {10, 90}, {20, 1}, {true, true}, 100, {20, 90 * 100.0 / 110 - 1}},
        {"a fixed entry keeps its minimal size", {100, 100}, {30, 1}, {false, true}, 130, {30, 100}},
        {"no resizable entry: equal integer shares from the first", {0, 0, 0}, {0, 0, 0}, {false, false, false}, 10, {3, 3, 4}},
        {"a space of 0 changes nothing", {100, 300}, {1, 1}, {true, true}, 0, {100, 300}},
    };
    // One fixture serves all rows: the splitter is only needed to call the method on, as the
    // entries come from the separate list.
    SplitterFixture fixture;
    for (const Case& c : cases)
    {
        std::vector<MSplitter::RowCol> list = Entries(c.Sizes, c.Minimal);
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i].Resizable = c.Resizable[i];
        // Changes the list in place, so the sizes must be read afterwards.
        fixture.Splitter->DistributeSpace(c.Space, list);
        const std::vector<double> sizes = SizesOf(list);
        ASSERT_EQ(sizes.size(), c.Expected.size());
        // Compared with a tolerance because a quotient such as 9000 / 110 has no exact double.
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_NEAR(sizes[i], c.Expected[i], 1e-9) << c.Name << ", entry " << i;
    }
}

TEST(MSplitterTest, EnlargingTheSplitterScalesItsColumns)
{
    SplitterFixture fixture(410);
    fixture.TwoColumns();
    fixture.Show();
    // Uneven sizes show that growth is proportional: the shared space rises from 400 to 600, so
    // 100 becomes 150 and 300 becomes 450, whereas equal shares would give 300 each. The second
    // cell then starts at 150 + 10 = 160.
    fixture.Splitter->Columns[0].Size.Set(100);
    fixture.Splitter->Columns[1].Size.Set(300);
    fixture.Splitter->Size.X = 610;
    fixture.Splitter->InitializeAllControls();
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{150, 450}));
    EXPECT_EQ(fixture.Cells[1]->Position.X, 160);
}

TEST(MSplitterTest, WithoutRowsOrColumnsThereIsNothing)
{
    SplitterFixture fixture;
    // Starts at -1 so that a result of 0 proves the method wrote both values.
    int width = -1, height = -1;
    fixture.Splitter->GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(fixture.Splitter->DetectResizability(), 0);
}

//==============================================================================
// Dividers

TEST(MSplitterTest, HitTestCountsTheMarginsAndChoosesTheCursor)
{
    SplitterFixture fixture(410);
    fixture.TwoColumns();
    fixture.Show();
    MSplitter& splitter = *fixture.Splitter;
    // The first column covers the pixels 0 to 199 and the second starts at 210, so the hits run
    // from 200 to 209, both included. The rows test each side of both edges.
    const struct
    {
        int X;
        int Column;
        MStdCursor::Enum Cursor;
    } cases[] = {{199, -1, MStdCursor::NoOpinion}, {200, 0, MStdCursor::ArrowLR}, {201, 0, MStdCursor::ArrowLR},
                 {209, 0, MStdCursor::ArrowLR}, {210, -1, MStdCursor::NoOpinion}};
    for (const auto& c : cases)
    {
        // 5 is no valid answer here, so the -1 of a miss must have been written by the call. The
        // row stays -1 throughout, since a single row has no divider below it.
        int column = 5, row = 5;
        splitter.GetSplitterIndices(c.X, 50, column, row, 0);
        EXPECT_EQ(column, c.Column) << "x " << c.X;
        EXPECT_EQ(row, -1);
        MCursor* cursor = nullptr;
        // The cursor is compared only over a divider; for the other rows just the indices count.
        if (c.Column >= 0)
        {
            EXPECT_EQ(splitter.GetCursor(MVector2DT<int>(c.X, 50), &cursor), c.Cursor) << "x " << c.X;
        }
    }
}

TEST(MSplitterTest, DraggingStopsAtBothMinimalSizes)
{
    SplitterFixture fixture(410);
    fixture.TwoColumns(60);
    fixture.Show();
    MSplitter& splitter = *fixture.Splitter;
    // One more than the cells' minimal width of 60; the limits of the drag below follow from this
    // 61.
    ASSERT_EQ(splitter.Columns[1].MinimalSize, 61);
    // The divider's area starts at 200, so a press at 203 grabs it 3 pixels in. That offset is
    // subtracted from later positions, which keeps the divider from jumping to the pointer: 253 -
    // 3 = 250.
    fixture.Send(MSystemEventType::LeftButtonDown, 203, 50, MSystemEventFlags::LeftButton);
    EXPECT_EQ(splitter.GrabbedColumn, 0);
    EXPECT_EQ(splitter.GrabOffsetX, 3);

    fixture.Send(MSystemEventType::MouseMove, 253, 50, MSystemEventFlags::LeftButton);
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{250, 150})) << "the divider follows the pointer";
    EXPECT_EQ(fixture.Cells[1]->Position.X, 260) << "the cells are laid out again";

    // The pointer asks for 397, but the neighbour must keep 61 of the 400 shared pixels, so the
    // column stops at 339.
    fixture.Send(MSystemEventType::MouseMove, 400, 50, MSystemEventFlags::LeftButton);
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{339, 61})) << "stops at the neighbour's minimal size";
    fixture.Send(MSystemEventType::MouseMove, 0, 50, MSystemEventFlags::LeftButton);
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{61, 339})) << "stops at its own minimal size";

    fixture.Send(MSystemEventType::LeftButtonUp, 0, 50);
    EXPECT_EQ(splitter.GrabbedColumn, -1);
    fixture.Send(MSystemEventType::MouseMove, 300, 50);
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{61, 339})) << "nothing moves after the release";
}

//==============================================================================
// Saved state and definitions

TEST(MSplitterTest, SavedSizesLoadBackAndMissingOnesStay)
{
    SplitterFixture fixture(410);
    fixture.TwoColumns();
    fixture.Show();
    MXmlItem saved(MStringT<60>("s"));
    fixture.Splitter->SaveState(saved);
    EXPECT_DOUBLE_EQ(saved.GetExistingAttribute("columns1").GetDouble(), 200);
    EXPECT_DOUBLE_EQ(saved.GetExistingAttribute("row0").GetDouble(), 100);

    // Spoils one size, so that the 200 found afterwards must come from the saved item.
    fixture.Splitter->Columns[1].Size.Set(77);
    fixture.Splitter->LoadState(saved);
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{200, 200})) << "a round trip";

    MXmlItem rowOnly(MStringT<60>("s"));
    rowOnly.SetAttribute("row0", MVariant(42.5));
    // NaN is a double by type yet no usable size, so loading has to skip it and keep the old 200,
    // while the valid row size in the same item is still applied.
    rowOnly.SetAttribute("columns1", MVariant(std::numeric_limits<double>::quiet_NaN()));
    fixture.Splitter->LoadState(rowOnly);
    EXPECT_DOUBLE_EQ(fixture.Splitter->Rows[0].Size.Get(), 42.5);
    EXPECT_EQ(fixture.ColumnSizes(), (std::vector<double>{200, 200})) << "no column 0, and no number for column 1";
}

TEST(MSplitterTest, DefinitionFillsTheCellsRowByRow)
{
    SplitterFixture fixture;
    auto element = ParseElement(
        R"(<window><splitter columns="2" rows="2"><control id="a"/><control id="b"/><control id="c"/></splitter></window>)");
    fixture.Window.LoadDefinition(*element);
    // The fixture has already put a splitter into this window, so the one from the definition is
    // looked up as the last child.
    auto* splitter = dynamic_cast<MSplitter*>(fixture.Window.SubControls[fixture.Window.SubControls.Count - 1]);
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->GetColumnCount(), 2);
    ASSERT_EQ(splitter->GetRowCount(), 2);
    // GetCell takes the column first, then the row: the second child lands at (1, 0) and the third
    // wraps to (0, 1). Three children for four cells leave the last one null.
    EXPECT_EQ(splitter->GetCell(0, 0).Control->ID.GetSTDString(), "a");
    EXPECT_EQ(splitter->GetCell(1, 0).Control->ID.GetSTDString(), "b");
    EXPECT_EQ(splitter->GetCell(0, 1).Control->ID.GetSTDString(), "c");
    EXPECT_EQ(splitter->GetCell(1, 1).Control, nullptr);
    EXPECT_DOUBLE_EQ(splitter->Columns[0].Size.Get(), 100) << "an unsized column takes the child's layout ratio";
}

TEST(MSplitterTest, DefinitionWithTooManyColumnsFails)
{
    SplitterFixture fixture;
    // 2000000000 still fits a 32-bit int, so the number itself reads correctly and it is the range
    // check that must refuse it.
    auto element = ParseElement(R"(<window><splitter columns="2000000000" rows="2000000000"/></window>)");
    try
    {
        fixture.Window.LoadDefinition(*element);
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(),
                  "A splitter has 0 to 256 columns and rows, not 2000000000 columns and 2000000000 rows.");
    }
}
