/*
 * Calls the editor's Paint with a drawer that records its calls, then checks the recorded text
 * instead of pixels. The fixture lays out a real window but afterwards replaces the graph area
 * with one of round size, so expected positions can be worked out by hand. Calls pile up in the
 * drawer, so a test that paints more than once resets it in between.
 */
#include "instruments/MGraphEditor.h"

#include "kernel/MException.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MGraph.h"

#include "../common/MRecordingDrawer.h"
#include "../graphics/FixedAdvanceFont.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The graph editor's painting through the recording drawer: default labels and grid, grids
// from a renderer, the guard around the axes, and an empty graph area.
//==============================================================================

namespace
{
class CountingGraph : public MGraph
{
public:
    void Paint(MGraphEditor&, MDrawer&) override { ++Paints; }
    int Paints = 0;
};

class MGraphEditorPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(500, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Gui.Show(*Window);
        // The two colours differ, so that grid lines can be picked out of the recorded calls by
        // colour.
        Editor->UnitsColor = MColor(1, 2, 3, 255);
        Editor->GridColor = MColor(200, 0, 0, 255);
        // A graph area of exactly 300 x 200 pixels.
        Editor->GraphRect = MRectT<int>(50, 10, 349, 209);
        Drawer.Font = &Font;
    }

    /** The columns (x) filled in the grid colours, in order. */
    std::string Columns(MColor color)
    {
        std::string columns;
        for (const std::string& call : Drawer.CallsOf("FillRectangle"))
        {
            int left, top, right, bottom;
            // Counts rectangles one pixel wide that span the full height of the graph, which
            // leaves out horizontal lines and labels. The check for four parsed numbers comes
            // first because the variables are unset otherwise.
            if (std::sscanf(call.c_str(), "FillRectangle (%d,%d,%d,%d)", &left, &top, &right, &bottom) == 4 &&
                left == right && top == Editor->GraphRect.Top && bottom == Editor->GraphRect.Bottom &&
                call.find(MRecordingDrawer::Text(color)) != std::string::npos)
                columns += std::to_string(left) + " ";
        }
        return columns;
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
    // Declared before the drawer that points to it, so it is destroyed after it.
    FixedAdvanceFont Font{10, 8, 10};
    MRecordingDrawer Drawer;
};

MStringT<60> Throwing(MGraphEditor*, double)
{
    throw MException("", "No unit text.", 0);
}
} // namespace

TEST_F(MGraphEditorPaintTest, DefaultXLabelsEverySpacing)
{
    // Leaves the X labels as the texts that are recorded.
    Editor->SetFlag(MGraphEditor::AxisY | MGraphEditor::GridX | MGraphEditor::GridY, false);
    Editor->Paint(Drawer);
    std::vector<std::string> boxes;
    for (const std::string& call : Drawer.CallsOf("AlignedTextOutCore"))
        boxes.push_back(call.substr(0, call.find(' ', call.find(')'))));
    const int bottom = Editor->ClientRect.Bottom;
    const std::string band = "(50,210,349," + std::to_string(bottom) + ")";
    ASSERT_EQ(boxes.size(), 6u) << Drawer.Joined();
    // The two end labels share the whole band under the graph instead of a box around their
    // position.
    EXPECT_EQ(boxes[0], "AlignedTextOutCore " + band);
    EXPECT_EQ(boxes[1], "AlignedTextOutCore " + band);
    for (int k = 1; k <= 4; ++k)
    {
        // Labels are 60 pixels apart and each box reaches 60 to both sides: for k = 1 the centre
        // is 110 and the box runs from 50 to 170. The label at k = 2 is 120 / 300 = 40%.
        const int x = 50 + 60 * k;
        EXPECT_EQ(boxes[1 + k], "AlignedTextOutCore (" + std::to_string(x - 60) + ",210," + std::to_string(x + 60) +
                                    "," + std::to_string(bottom) + ")");
    }
    EXPECT_NE(Drawer.Joined().find("\"40.0%\""), std::string::npos);
}

TEST_F(MGraphEditorPaintTest, RendererGridLeavesTheEdgesToTheAxisLines)
{
    MAxisRendererList renderer;
    renderer.Add(0.0, MContent("a"));
    renderer.Add(0.5, MContent("b"));
    renderer.Add(1.0, MContent("c"));
    Editor->AxisRendererX = &renderer;
    Editor->SetFlag(MGraphEditor::GridY, false);
    // Minor lines appear from two divisions on, in the grid colour at half alpha. Positions are
    // scaled by 299 and cut to whole pixels: 0.5 gives 50 + 149.5, so 199, and 0.25 gives 50 +
    // 74.75, so 124.
    for (const auto& [divisions, minor] : {std::pair{0, ""}, std::pair{1, ""}, std::pair{2, "124 274 "}})
    {
        Editor->GridDivisionsX = divisions;
        Drawer.Reset();
        Editor->Paint(Drawer);
        EXPECT_EQ(Columns(Editor->GridColor), "199 ") << divisions;
        EXPECT_EQ(Columns(MColor(200, 0, 0, 128)), minor) << divisions;
    }
    // Major lines are stored before minor ones and the ends are missing. This is checked before
    // the snap, which adds the ends to the list.
    EXPECT_EQ(Editor->GridPositionsX, (std::vector<double>{0.5, 0.25, 0.75}));
    EXPECT_EQ(Editor->SnapToGridX(0.1), 0.0);

    Editor->SetFlag(MGraphEditor::AxisLines, false);
    Drawer.Reset();
    Editor->Paint(Drawer);
    EXPECT_EQ(Columns(Editor->GridColor), "50 199 349 ") << "without axis lines the ends get lines too";
}

TEST_F(MGraphEditorPaintTest, DefaultGridDivisions)
{
    Editor->SetFlag(MGraphEditor::GridY, false);
    Editor->GridDivisionsX = 0;
    Editor->Paint(Drawer);
    // Joins both colours, so that neither major nor minor lines may appear.
    EXPECT_EQ(Columns(Editor->GridColor) + Columns(MColor(200, 0, 0, 128)), "") << "no divisions, no grid";

    Editor->GridDivisionsX = 1;
    Drawer.Reset();
    Editor->Paint(Drawer);
    // c = 60 / 30 = 2, total = 2 * (300 / 60) * 1 = 10 lines apart: all of them major.
    EXPECT_EQ(Columns(Editor->GridColor), "80 110 140 170 200 230 260 290 320 ");
    EXPECT_EQ(Columns(MColor(200, 0, 0, 128)), "");
}

TEST_F(MGraphEditorPaintTest, AFailingUnitTextStillLetsLayersPaint)
{
    CountingGraph layer;
    Editor->AddGraph(layer, 0);
    // Set again after AddGraph, so the painted area is known whatever adding a layer does to the
    // layout.
    Editor->GraphRect = MRectT<int>(50, 10, 349, 209);
    Editor->XUnitNameCallback = Throwing;
    // The exception from the unit text must not leave Paint, and the layers must still get their
    // turn.
    Editor->Paint(Drawer);
    EXPECT_EQ(layer.Paints, 1);
}

TEST_F(MGraphEditorPaintTest, AnEmptyGraphAreaPaintsNothing)
{
    CountingGraph layer;
    Editor->AddGraph(layer, 0);
    int before = 0;
    struct Counter : MEventTarget
    {
        int* Count;
        void On(MOnNotifyParams&) { ++*Count; }
    } counter;
    // Has to be set before the first notification, which writes through this pointer.
    counter.Count = &before;
    Editor->OnBeforePaint.Add(&counter, &Counter::On);
    Editor->GridPositionsX = {0.5};
    // The edges are inclusive, so a right edge one less than the left one means a width of zero.
    Editor->GraphRect = MRectT<int>(50, 10, 49, 209);
    Editor->Paint(Drawer);
    EXPECT_TRUE(Drawer.Calls.empty());
    EXPECT_EQ(layer.Paints, 0);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(Editor->GridPositionsX.size(), 1u) << "the last grid stays for snapping";
}
