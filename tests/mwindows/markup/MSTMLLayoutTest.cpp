/*
 * Checks the layout arithmetic of markup documents by numbers instead of pictures: wrapping,
 * stacking, the search for a width, and the division of a row among its cells. A test loads
 * markup, builds a state from the document and the recording drawer, then either measures items at
 * a trial width or prepares them at a final size. Measuring reports a height and a used width,
 * while preparing leaves the final sizes in the items. Round character and line sizes let the
 * expected numbers be worked out by hand.
 */
#include "mwindows/markup/MSTML.h"

#include "MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

//==============================================================================
// Layout numbers with the test style: every character 10 pixels wide, lines 10 pixels high
// (large fonts 18), icons 16 x 16, standard units unchanged.
//==============================================================================

using namespace MarkupTest;

namespace
{
class MSTMLLayoutTest : public ::testing::Test
{
protected:
    MSTMLState StateOf(MSTML& document) { return State(document, Drawer); }

    /** The height and used width of the document's items at a width, as GetWidth sums them. */
    int HeightAt(MSTML& document, int width, int* usedWidth = nullptr)
    {
        MSTMLState state = StateOf(document);
        int height = 0;
        int widest = 0;
        for (MSTMLItem* item : document.Items)
        {
            // Reset for each item, so the widest is taken over separate results; heights add up
            // because items are stacked.
            int used = 0;
            height += item->ComputeMinimalHeight(state, width, used);
            widest = std::max(widest, used);
        }
        if (usedWidth != nullptr)
            *usedWidth = widest;
        return height;
    }

    // The cast is unchecked: the document must not be empty and its markup must begin with a row.
    MSTMLTableRow& FirstRow(MSTML& document) { return *static_cast<MSTMLTableRow*>(document.Items[0]); }

    // Declared before the drawer, which is built from it; members are initialized in declaration
    // order.
    Style TestStyle;
    RecordingDrawer Drawer{TestStyle};
};
}

TEST_F(MSTMLLayoutTest, ParagraphsWrapAtBlanks)
{
    // "aaa bbb ccc " (the markup's end gives the last blank): 120 pixels on one line.
    auto document = Load("aaa bbb ccc");
    MSTMLItem& paragraph = *document->Items[0];
    MSTMLState state = StateOf(*document);
    struct Case
    {
        int Width;
        int Height;
        int Used;
    };
    // The last line keeps the width of its final blank; a word wider than the line is cut.
    const Case cases[] = {
        {INT_MAX, 10, 120}, {120, 10, 120}, {110, 10, 110}, {109, 20, 70},
        {70, 20, 70},       {69, 30, 40},   {30, 30, 30},   {29, 60, 20},
    };
    // At 109 pixels the lines are "aaa bbb" and "ccc ": height 20, and the wider line is 70 pixels
    // without its trailing blank. At 29 pixels two characters fit, so each three-letter word is
    // cut into two lines, giving 6 lines and a height of 60.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Width);
        int used = -1;
        EXPECT_EQ(paragraph.ComputeMinimalHeight(state, c.Width, used), c.Height);
        EXPECT_EQ(used, c.Used);
    }
    EXPECT_EQ(paragraph.ComputeTotallyMinimalWidth(state), 30);
    EXPECT_EQ(paragraph.ComputeTotallyMinimalHeight(state), 10);
    EXPECT_TRUE(paragraph.IsPlastic());
    EXPECT_EQ(paragraph.Prepare(state, MVector2DT<int>(80, 5)), 20) << "the lines' height, whatever the height given";
    EXPECT_EQ(paragraph.Height, 20);
}

TEST_F(MSTMLLayoutTest, EmptyParagraphsAreOneLineOfTheirFirstWordsFont)
{
    // The empty paragraphs: the second, and two whose first word is in large1.
    auto document = Load("a<p><p>b<p><l1><p>");
    MSTMLState state = StateOf(*document);
    // Stops the test on a wrong count, since the loop indexes five items. The large font stays on
    // across the last paragraph break, so the last two are both 18 high.
    ASSERT_EQ(document->Items.Count, 5);
    const int expected[] = {10, 10, 10, 18, 18};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(document->Items[i]->Prepare(state, MVector2DT<int>(100, 100)), expected[i]);
        int used = -1;
        EXPECT_EQ(document->Items[i]->ComputeMinimalHeight(state, 100, used), expected[i]);
    }
}

TEST_F(MSTMLLayoutTest, SingleLineParagraphsDoNotWrap)
{
    auto document = Load("aaa bbb ccc", true);
    MSTMLItem& paragraph = *document->Items[0];
    MSTMLState state = StateOf(*document);
    EXPECT_FALSE(paragraph.IsPlastic());
    EXPECT_FALSE(document->IsPlastic());
    EXPECT_EQ(paragraph.ComputeTotallyMinimalWidth(state), 120) << "the whole line";
    int used = 0;
    EXPECT_EQ(paragraph.ComputeMinimalHeight(state, 40, used), 10);
}

TEST_F(MSTMLLayoutTest, ContainersStackTheirChildren)
{
    auto document = Load("a<p>b<p>c");
    MSTMLState state = StateOf(*document);
    // Three lines of 10 need 30 pixels, but preparing reports no more than the 25 available. The
    // minimal height checked below still gives the full 30.
    EXPECT_EQ(document->Prepare(state, MVector2DT<int>(100, 25)), 25) << "limited to the height given";
    for (MSTMLItem* item : document->Items)
        EXPECT_EQ(item->Height, 10) << "children keep their own heights";
    EXPECT_EQ(document->ComputeTotallyMinimalHeight(state), 30);
    EXPECT_TRUE(document->IsPlastic());

    MSTML empty;
    MSTMLState emptyState = StateOf(empty);
    EXPECT_EQ(empty.Prepare(emptyState, MVector2DT<int>(100, 100)), 0);
    EXPECT_FALSE(empty.IsPlastic());
    EXPECT_EQ(empty.GetWidth(Drawer, 100, MStdFont::Normal), 0);
}

TEST_F(MSTMLLayoutTest, GetWidthFindsTheNarrowestWidthForAHeight)
{
    auto document = Load("aaa bbb ccc");
    // These follow the wrapping numbers: 110 pixels is the least width for one line and 70 for
    // two, so a height of 19 still needs the one-line width.
    EXPECT_EQ(document->GetWidth(Drawer, 10, MStdFont::Normal), 110);
    EXPECT_EQ(document->GetWidth(Drawer, 19, MStdFont::Normal), 110);
    EXPECT_EQ(document->GetWidth(Drawer, 20, MStdFont::Normal), 70);
    EXPECT_EQ(document->GetWidth(Drawer, 30, MStdFont::Normal), 31) << "the narrowest part itself is never tried";
    EXPECT_EQ(document->GetWidth(Drawer, 5, MStdFont::Normal), 120) << "no width fits: the natural width";

    // Against a search of every width between the narrowest part and the natural width.
    auto help = Load("Plug-ins <b>install</b> here.<p>A second paragraph, <i>longer</i> than the first one.<hline>"
                     "<tr><td width=30%>left cell</td><td>right cell text</td></tr>");
    MSTMLState state = StateOf(*help);
    int natural = 0;
    // INT_MAX means no limit, so the used width that comes back is the natural width of the widest
    // item.
    HeightAt(*help, INT_MAX, &natural);
    for (int height = 0; height <= 160; height += 7)
    {
        SCOPED_TRACE(height);
        const int width = help->GetWidth(Drawer, height, MStdFont::Normal);
        int narrowest = natural;
        for (int w = help->ComputeTotallyMinimalWidth(state); w < natural; ++w)
            if (HeightAt(*help, w) <= height)
            {
                narrowest = w;
                break;
            }
        EXPECT_LE(width - narrowest, 1) << "the search may stop one pixel above the narrowest width";
        EXPECT_LE(narrowest - width, 0);
        // At the natural width the height may still exceed the limit, as at height 0, so the fit
        // is checked for narrower results alone.
        if (width < natural)
        {
            EXPECT_LE(HeightAt(*help, width), height);
        }
    }
}

TEST_F(MSTMLLayoutTest, HlineIsThirteenPixelsHighByDefault)
{
    auto document = Load("<hline><hline size=3 vspace=2>");
    MSTMLState state = StateOf(*document);
    EXPECT_EQ(document->Items[0]->Prepare(state, MVector2DT<int>(200, 100)), 13);
    // The line's size plus the space above and below: 3 + 2 x 2 = 7.
    EXPECT_EQ(document->Items[1]->Prepare(state, MVector2DT<int>(200, 100)), 7);
    int used = 0;
    EXPECT_EQ(document->Items[0]->ComputeMinimalHeight(state, 200, used), 13);
    EXPECT_EQ(used, 13) << "the natural width, 2 x 6 + 1";
    EXPECT_FALSE(document->Items[0]->IsPlastic());
}

TEST_F(MSTMLLayoutTest, ObjectsTakeRequestedHeightsInUnitsAndMetricsButNotPercentages)
{
    // With a scale of 2 the 12 units become 24 pixels, while the metric's 16 is used unscaled. A
    // percentage or 0 falls back to a height of 1.
    TestStyle.Scale = 2;
    auto document = Load("<rectangle height=12><rectangle height=MaxStdIconSizeX><rectangle height=50%>"
                         "<rectangle height=0>");
    MSTMLState state = StateOf(*document);
    const int expected[] = {24, 16, 1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(document->Items[i]->Prepare(state, MVector2DT<int>(100, 100)), expected[i]) << i;
    int used = 0;
    EXPECT_EQ(document->Items[0]->ComputeMinimalHeight(state, 100, used), 1) << "measuring ignores requested sizes";
}

TEST_F(MSTMLLayoutTest, CellsShareTheRowByPercentages)
{
    struct Case
    {
        const char* Name;
        const char* Markup;
        int Width;
        std::vector<int> Widths;
    };
    // Percentages apply to the width left after row padding, border, spacing and fixed cells;
    // cells without a width share what is left of 100 percent. With three cells in 200 pixels, 2 x
    // 4 pixels of spacing leave 192, and 33, 33 and 34 percent of that round down to 63, 63 and
    // 65, so the row ends one pixel early. With two cells of 60 percent, the share of 100 - 120 is
    // held at 0.
    const Case cases[] = {
        {"two cells without width share 200 pixels", "<tr><td>a</td><td>b</td></tr>", 200, {100, 100}},
        {"a fixed cell of 24 units and padding 2, then the rest", "<tr><td width=24>a</td><td>b</td></tr>", 200,
         {28, 172}},
        {"a cell of 100 percent leaves a share of 0", "<tr><td width=100%>a</td><td>b</td></tr>", 200, {200, 0}},
        {"three shared cells with 4 pixels between: 33, 33, 34 percent of 300", "<tr cellspaces=4><td>a</td><td>b</td>"
                                                                                  "<td>c</td></tr>",
         308, {99, 99, 102}},
        {"rounded down, the last cell may end before the row's edge", "<tr cellspaces=4><td>a</td><td>b</td><td>c</td>"
                                                                        "</tr>",
         200, {63, 63, 65}},
        {"a metric width plus padding", "<tr><td width=MaxStdIconSizeX>a</td><td>b</td></tr>", 100, {20, 80}},
        {"row padding and border come off first", "<tr padding=3 border=1><td>a</td><td width=25%>b</td></tr>", 108,
         {75, 25}},
        {"percentages over 100 leave sharing cells 0, not less",
         "<tr><td width=60%>a</td><td width=60%>b</td><td>c</td></tr>", 200, {120, 120, 0}},
        {"an autosize cell of a 16-pixel icon with padding 3 is 28 pixels wide",
         "<tr><td autosize=1 padding=3><img icon=save></td><td>x</td></tr>", 200, {28, 172}},
        {"a bullet's icon cell is autosized and the text takes the rest", "<li size=1>text</li>", 200, {24, 176}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto document = Load(c.Markup);
        MSTMLState state = StateOf(*document);
        MSTMLTableRow& row = FirstRow(*document);
        // Preparing assigns ComputedWidth, so it must come before the widths are read.
        row.Prepare(state, MVector2DT<int>(c.Width, 100));
        std::vector<int> widths;
        for (MSTMLTableCell* cell : row.Cells)
            widths.push_back(cell->ComputedWidth);
        EXPECT_EQ(widths, c.Widths);
    }
}

TEST_F(MSTMLLayoutTest, SharesAreFixedByTheFirstMeasurement)
{
    auto document = Load("<tr><td width=50%>a</td><td>b</td><td>c</td></tr>");
    MSTMLState state = StateOf(*document);
    MSTMLTableRow& row = FirstRow(*document);
    // Measuring writes the shares into the cells: the 50 percent left by the first cell is split
    // into 25 and 25.
    row.GetConstantWidthCellSum(state);
    EXPECT_EQ(row.Cells[1]->CellWidth.Value, 25);
    EXPECT_EQ(row.Cells[2]->CellWidth.Value, 25);
    // Worked out again, the shares would now be 45 each. They stay at 25, so a changed percentage
    // does not reach cells that already have their share.
    row.Cells[0]->CellWidth.Value = 10;
    row.Prepare(state, MVector2DT<int>(100, 100));
    EXPECT_EQ(row.Cells[1]->ComputedWidth, 25) << "the shares stay";
}

TEST_F(MSTMLLayoutTest, RowHeightsAndMeasurement)
{
    auto document = Load("<tr padding=2><td>x</td><td width=50%>two word</td></tr>"
                         "<tr height=30><td>x</td></tr>"
                         "<tr height=100% padding=2><td valign=center>x</td></tr>");
    MSTMLState state = StateOf(*document);
    // At 104 pixels the row's padding leaves 100, so the second cell is 50 wide and 46 inside.
    // "two word" needs 80 and wraps: 20 for two lines, 4 for the cell and 4 for the row make 28.
    MSTMLItem& plain = *document->Items[0];
    MSTMLItem& fixed = *document->Items[1];
    MSTMLItem& full = *document->Items[2];

    // 2 x e_row + the tallest cell: "two word" wraps in 50 - 4 pixels into two lines.
    EXPECT_EQ(plain.Prepare(state, MVector2DT<int>(104, 300)), 4 + 24);
    int used = 0;
    EXPECT_EQ(plain.ComputeMinimalHeight(state, 104, used), 28);
    // Both cells hold 50 percent (the first its share): the row needs twice the wider
    // cell's used width, "word" and the cell's padding.
    EXPECT_EQ(used, 4 + 2 * (40 + 4));
    EXPECT_EQ(plain.ComputeTotallyMinimalWidth(state), 4 + 2 * (40 + 4));
    // The minimum counts the text as one line, though it wraps above: 10 + 4 in the cell, then 4
    // for the row.
    EXPECT_EQ(plain.ComputeTotallyMinimalHeight(state), 4 + 14);

    EXPECT_EQ(fixed.ComputeMinimalHeight(state, 500, used), 30) << "a fixed height whatever the content";
    EXPECT_EQ(used, fixed.ComputeTotallyMinimalWidth(state));
    EXPECT_EQ(fixed.ComputeTotallyMinimalHeight(state), 30);
    EXPECT_EQ(fixed.Prepare(state, MVector2DT<int>(100, 20)), 20) << "limited to the height given";

    EXPECT_EQ(full.Prepare(state, MVector2DT<int>(200, 300)), 300);
}

TEST_F(MSTMLLayoutTest, DeeplyNestedAutosizeCellsMeasureInBoundedTime)
{
    // Each level measures an autosized cell twice; rows nest at most eight deep.
    std::string markup;
    // The cells are left unclosed, so each row opens inside the cell before it. If every level
    // doubled the work, 40 levels would mean about 2^40 measurements, so returning at all is the
    // main check.
    for (int i = 0; i < 40; ++i)
        markup += "<tr><td autosize=1>level";
    auto document = Load(markup);
    EXPECT_GT(document->GetWidth(Drawer, 50, MStdFont::Normal), 0);
}

TEST_F(MSTMLLayoutTest, NestedAutosizedCellsAreMeasuredWithoutLimitOncePerPass)
{
    // A row measures an autosized cell without width limit, then at the width that gives it; the
    // first measurement is kept for the pass. Measured anew at every level, nested autosized
    // cells doubled the work per level. Measuring work is counted in conversions of the cells'
    // paddings, which every measuring of a cell asks for.
    class CountingDrawer : public RecordingDrawer
    {
    public:
        using RecordingDrawer::RecordingDrawer;
        int ConvertStandardX(int value) override
        {
            ++Conversions;
            return RecordingDrawer::ConvertStandardX(value);
        }
        long long Conversions = 0;
    };
    // Each depth gets a new document and a new drawer, so no kept measurement or count carries
    // over. Finding the width and painting are both counted.
    const auto conversions = [this](int depth) {
        std::string markup;
        for (int i = 0; i < depth; ++i)
            markup += "<tr><td autosize=1>";
        markup += "deep";
        auto document = Load(markup);
        CountingDrawer drawer(TestStyle);
        document->GetWidth(drawer, 1000, MStdFont::Normal);
        document->Paint(drawer, MRectT<int>(0, 0, 299, 99), false, MStdFont::Normal, MColor(0, 0, 0, 0));
        return drawer.Conversions;
    };
    const long long four = conversions(4);
    const long long eight = conversions(8);
    // Work in step with the depth about doubles from 4 to 8 levels, while doubling per level would
    // multiply it by about 2^4 = 16; the factor 4 lies between the two. Both depths keep within
    // the limit of eight nested rows.
    EXPECT_LT(eight, 4 * four) << "twice the depth asks for " << eight << " conversions, against " << four;
}
